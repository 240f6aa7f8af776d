#!/bin/sh
# SPDX-License-Identifier: MIT
# The watch at router and big-node scale, side by side with `ip monitor` on
# the same events (netlink_watch_scale, each host in a fresh network
# namespace of its own): 1,000 interfaces; 10,000 interfaces with some
# 55,000 routes; a router with ROUTES routes and 3 links. Prints each
# measurement, then the ratios the goals are stated in.
#   scale.sh BUILD_DIR [CHANGES_PER_KIND [ROUTES]]
set -eu
build=$(realpath "$1")
per_kind=${2:-250}
routes=${3:-900000}
bench=$build/bench/netlink/netlink_watch_scale
cli=$build/tools/tarnwick-cli/tarnwick-cli
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" "$cli" pairs 499 "$per_kind" | tee -a "$out"
"$bench" "$cli" pairs 4999 "$per_kind" | tee -a "$out"
"$bench" "$cli" router "$routes" "$per_kind" | tee -a "$out"
# The settle time the latency goal allows for: the change monitor's quiet time.
settle=5
awk -v settle="$settle" '
  $1 == "result" && $4 == "cpu" {
    cpu[$2, $3] = $5; lat[$2, $3] = $7; kinds[$3] = 1
    if ($14 == "request") req[$2, $3] = $15
  }
  $1 == "result" && $3 == "rss" { rss0[$2] = $5; rss1[$2] = $7; n[$2] = $9 }
  $1 == "result" && $3 == "list" { list = $5; show = $7 }
  $1 == "result" && ($3 == "uplink-address-lost" || $3 == "uplink-down") { up[$3] = $5 / $7 }
  $1 == "result" { host[$2] = 1 }
  END {
    small = "1000-interfaces"; big = "10000-interfaces"
    print "== ratios"
    for (k in kinds) {
      if ((small, k) in cpu && (big, k) in cpu && cpu[small, k] > 0)
        printf "  %-22s CPU per change 1,000 -> 10,000 interfaces: %.1fx (goal <= 10); at 10,000: %.2f ms (goal <= 5)\n",
               k, cpu[big, k] / cpu[small, k], cpu[big, k]
      if ((big, k) in lat && lat[big, k] >= 0)
        printf "  %-22s latency median at 10,000: %.2f ms (goal <= settle %d + 3 ms); the kernel took %.2f ms to answer the change\n",
               k, lat[big, k], settle, req[big, k]
    }
    for (h in rss0)
      printf "  %-22s RSS after %d changes: %+.1f%% of the start (goal within 10%%)\n", h, n[h], 100 * (rss1[h] - rss0[h]) / rss0[h]
    for (h in host) if (h ~ /^router/) {
      for (k in kinds) if ((h, k) in cpu && k ~ /route|default/)
        printf "  %-22s on the router: %.3f ms CPU (goal <= 1)\n", k, cpu[h, k]
      for (k in up) printf "  %-22s on the router: %.2fx ip route show table all dev u0 (goal <= 1.2)\n", k, up[k]
      if (show > 0) printf "  list on the router: %.2fx ip route show (goal <= 0.5)\n", list / show
    }
  }' "$out"
