#!/bin/sh
# SPDX-License-Identifier: MIT
# `tarnwick-cli list` at one size against `ip -j addr show`, and against
# another build of tarnwick-cli when one is given, in a fresh network
# namespace of its own (never the machine's own).
#   list_sizes.sh path/to/tarnwick-cli PAIRS [path/to/other/tarnwick-cli]
set -eu
cli=$(realpath "$1")
pairs=$2
other=${3:+$(realpath "$3")}
here=$(dirname "$(realpath "$0")")
if [ "${TARNWICK_IN_NETNS:-}" != 1 ]; then
  export TARNWICK_IN_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net "$0" "$cli" "$pairs" ${other:+"$other"}
  fi
  exec unshare --user --map-root-user --net "$0" "$cli" "$pairs" ${other:+"$other"}
fi
"$here/populate.sh" "$pairs" >/dev/null
sleep 3  # the kernel settles the new addresses (IPv6 above all) first
echo "== $(ip -o link show | wc -l) interfaces"
hyperfine -N --warmup 5 --min-runs 30 --style basic \
  "$cli list" ${other:+"$other list"} "ip -j addr show"
