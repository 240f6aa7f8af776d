#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tarnwick-exporter.service as built: systemd-analyze verify finds nothing to
# say (its ExecStart pointed at the built program, which is not installed
# here), and systemd-analyze security rates its exposure at most 1.5.
#   service_test.sh UNIT TARNWICK_CLI
set -uo pipefail
unit=$1
cli=$2
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

bindir=$(sed -n 's|^ExecStart=\(/[^ ]*\)/tarnwick-cli .*|\1|p' "$unit")
[ -n "$bindir" ] || fail "no ExecStart=.../tarnwick-cli in $unit"
sed "s|$bindir/tarnwick-cli|$cli|" "$unit" >"$scratch/tarnwick-exporter.service"
out=$(systemd-analyze verify --man=no "$scratch/tarnwick-exporter.service" 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify (status $status): $out"

out=$(systemd-analyze security --offline=yes "$unit" 2>&1)
exposure=$(sed -n 's/.*Overall exposure level for tarnwick-exporter.service: \([0-9.]*\).*/\1/p' <<<"$out")
if [ -z "$exposure" ]; then
  fail "systemd-analyze security gave no exposure: $out"
elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }'; then
  fail "exposure $exposure, more than 1.5:"$'\n'"$(grep '✗' <<<"$out")"
else
  echo "exposure $exposure"
fi

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
