#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process comparison: `tarnwick-cli list` against `ip -j addr show`,
# each size in a fresh network namespace of its own (never the machine's
# own): 2, 50 and 500 veth pairs, which with lo are 5, 101 and 1,001
# interfaces. `tarnwick-cli --version` is the program's start-up alone.
#   compare_cli.sh path/to/tarnwick-cli [RUNS [JSON-DIR]]
# With JSON-DIR, hyperfine's results go to JSON-DIR/interfaces-N.json too
# (medians are steadier than means on a busy machine).
set -eu
cli=$(realpath "$1")
runs=${2:-300}
out=${3:-}
here=$(dirname "$(realpath "$0")")
if [ "${TARNWICK_PAIRS:-}" = "" ]; then
  for pairs in 2 50 500; do
    if [ "$(id -u)" -eq 0 ]; then
      TARNWICK_PAIRS=$pairs unshare --net "$0" "$cli" "$runs" "$out"
    else
      TARNWICK_PAIRS=$pairs unshare --user --map-root-user --net "$0" "$cli" "$runs" "$out"
    fi
  done
  exit 0
fi
"$here/populate.sh" "$TARNWICK_PAIRS" >/dev/null
sleep 3  # the kernel settles the new addresses (IPv6 above all) first
interfaces=$(ip -o link show | wc -l)
echo "== $interfaces interfaces, $("$cli" list --json | grep -o '"status"' | wc -l) networks"
set -- --warmup 20 --runs "$runs" --style basic
[ -n "$out" ] && set -- "$@" --export-json "$out/interfaces-$interfaces.json"
hyperfine -N "$@" \
  "$cli list" "$cli list --json" "ip -j addr show" "$cli --version"
