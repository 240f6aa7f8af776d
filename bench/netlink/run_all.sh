#!/bin/sh
# SPDX-License-Identifier: MIT
# Every netlink benchmark in one run, each in fresh network namespaces of
# its own: change latency against `ip monitor` at 5, 100, 1,000 and 4,000
# interfaces; the whole watch at 1,000 and 4,000 with 50 policy rules and
# 100 nexthop objects (populate.sh; toggles 60 ms apart, CPU per change,
# per no-op burst and idle, peak memory); the watch's CPU
# per change with an --output file against printing text at 1,000
# networks; `tarnwick-cli list` at 1,000 and 10,000 interfaces against
# `ip -j addr show` (and against another build when one is given).
#   run_all.sh BUILD_DIR [OTHER_TARNWICK_CLI]
set -eu
build=$(realpath "$1")
other=${2:-}
here=$(dirname "$(realpath "$0")")
for pairs in 2 50 500 2000; do
  "$build/bench/netlink/netlink_change_latency" 300 "$pairs" 2
done
for pairs in 500 2000; do
  # (without the watch's own debug output, a line per notification)
  "$build/bench/netlink/netlink_watch_bench" "$pairs" 20 60 30 2>&1 | grep -v "debug: IO Complete"
done
"$here/watch_output.sh" "$build/tools/tarnwick-cli/tarnwick-cli" 200 1000
for pairs in 500 5000; do
  "$here/list_sizes.sh" "$build/tools/tarnwick-cli/tarnwick-cli" "$pairs" $other
done
