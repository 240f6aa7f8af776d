#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process comparison: `tarnwick-cli list` against `ip -j addr show`
# in a fresh network namespace of 1,000 interfaces (never the machine's own).
#   compare_cli.sh path/to/tarnwick-cli [PAIRS]
set -eu
cli=$(realpath "$1")
pairs=${2:-500}
here=$(dirname "$(realpath "$0")")
if [ "${TARNWICK_IN_NETNS:-}" != 1 ]; then
  export TARNWICK_IN_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net "$0" "$@"
  fi
  exec unshare --user --map-root-user --net "$0" "$@"
fi
"$here/populate.sh" "$pairs"
"$cli" list | head -3
hyperfine -N --warmup 5 --min-runs 100 \
  "$cli list" "ip -j addr show" "ip -j route show table all"
