#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The unit's paths follow the prefix given at install time: `cmake --install
# --prefix /usr` puts it where systemd reads units for /usr, running
# /usr/bin/tarnwick-cli; another prefix gives its own paths.
#   install_prefix_test.sh BUILD_DIR
set -uo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

while IFS='|' read -r prefix unit bindir libexec; do
  rm -rf "$scratch/root"
  out=$(DESTDIR="$scratch/root" cmake --install "$build" --prefix "$prefix" 2>&1) ||
    { fail "cmake --install --prefix $prefix: $out"; continue; }
  file=$scratch/root$unit/tarnwick-exporter.service
  [ -f "$file" ] || { fail "--prefix $prefix: no $unit/tarnwick-exporter.service"; continue; }
  grep -qx "ExecStart=$bindir/tarnwick-cli --no-probe watch .*" "$file" ||
    fail "--prefix $prefix: $(grep '^ExecStart=' "$file")"
  grep -q "($libexec/tarnwick/tarnwick-exporter-access; README)" "$file" ||
    fail "--prefix $prefix: the unit does not name $libexec/tarnwick/tarnwick-exporter-access"
  [ -x "$scratch/root$libexec/tarnwick/tarnwick-exporter-access" ] ||
    fail "--prefix $prefix: no $libexec/tarnwick/tarnwick-exporter-access"
  [ -x "$scratch/root$bindir/tarnwick-cli" ] || fail "--prefix $prefix: no $bindir/tarnwick-cli"
done <<'CASES'
/usr|/usr/lib/systemd/system|/usr/bin|/usr/libexec
/usr/local|/usr/local/lib/systemd/system|/usr/local/bin|/usr/local/libexec
/opt/tarnwick|/opt/tarnwick/lib/systemd/system|/opt/tarnwick/bin|/opt/tarnwick/libexec
CASES

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
