#!/bin/sh
# SPDX-License-Identifier: MIT
# Fills the current network namespace (which must be a fresh one, never the
# machine's own) as a router with a full table: three links (the uplink u0,
# a veth whose peer u0p is its gateway 10.0.0.2, and two LANs (ifb devices) l1, l2),
# a default via the uplink and ROUTES /24 routes through it (from 11.0.0.0
# on), added by `ip -batch`.
#   populate_router.sh ROUTES
set -eu
routes=${1:-900000}
batch=$(mktemp)
trap 'rm -f "$batch"' EXIT
ip link set lo up
ip link add name u0 type veth peer name u0p
ip link add name l1 type ifb
ip link add name l2 type ifb
for link in u0 u0p l1 l2; do ip link set "$link" up; done
ip addr add 10.0.0.1/24 dev u0
ip addr add 10.0.0.2/24 dev u0p
ip addr add 192.168.1.1/24 dev l1
ip addr add 192.168.2.1/24 dev l2
ip route add default via 10.0.0.2 dev u0
awk -v n="$routes" 'BEGIN {
  for (i = 0; i < n; i++) {
    a = 11 + int(i / 65536); b = int(i / 256) % 256; c = i % 256
    printf "route add %d.%d.%d.0/24 via 10.0.0.2 dev u0\n", a, b, c
  }
}' > "$batch"
ip -batch "$batch"
