#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process comparison: `tarnwick-cli list` and `list --json` against
# `ip -j addr show`, at 10, 100 and 1,000 interfaces, each size in a fresh
# network namespace of its own (never the machine's own): lo, 4, 49 and 499
# veth pairs, and one bridge without ports. `tarnwick-cli --version` is the
# program's start-up alone. With OTHER, another build of tarnwick-cli runs
# beside it in the same namespace (before and after a change).
#   compare_cli.sh path/to/tarnwick-cli [RUNS [JSON-DIR [path/to/OTHER]]]
# With JSON-DIR (may be ""), hyperfine's results go to
# JSON-DIR/interfaces-N.json too (medians are steadier than means on a busy
# machine).
set -eu
cli=$(realpath "$1")
runs=${2:-300}
out=${3:-}
other=${4:+$(realpath "$4")}
here=$(dirname "$(realpath "$0")")
if [ "${TARNWICK_PAIRS:-}" = "" ]; then
  for pairs in 4 49 499; do
    if [ "$(id -u)" -eq 0 ]; then
      TARNWICK_PAIRS=$pairs unshare --net "$0" "$cli" "$runs" "$out" ${other:+"$other"}
    else
      TARNWICK_PAIRS=$pairs unshare --user --map-root-user --net "$0" "$cli" "$runs" "$out" \
        ${other:+"$other"}
    fi
  done
  exit 0
fi
"$here/populate.sh" "$TARNWICK_PAIRS" >/dev/null
ip link add extra0 type bridge
ip link set extra0 up
ip addr add 192.168.250.1/24 dev extra0
sleep 3  # the kernel settles the new addresses (IPv6 above all) first
interfaces=$(ip -o link show | wc -l)
echo "== $interfaces interfaces, $("$cli" list --json | grep -o '"status"' | wc -l) networks"
set -- --warmup 20 --runs "$runs" --style basic
[ -n "$out" ] && set -- "$@" --export-json "$out/interfaces-$interfaces.json"
if [ -n "$other" ]; then
  set -- "$@" "$other list" "$other list --json"
fi
hyperfine -N "$@" \
  "$cli list" "$cli list --json" "ip -j addr show" "$cli --version"
