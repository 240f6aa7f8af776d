#!/bin/sh
# SPDX-License-Identifier: MIT
# Fills the current network namespace (which must be a fresh one, never the
# machine's own) with PAIRS veth pairs: 2*PAIRS interfaces, each pair on an
# IPv4 /24 of its own, the first of each pair with a global IPv6 /64, a
# route beyond each pair and a default route.
#   populate.sh PAIRS
set -eu
pairs=${1:-500}
batch=$(mktemp)
trap 'rm -f "$batch"' EXIT
echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode
i=0
while [ "$i" -lt "$pairs" ]; do
  hi=$((i / 250)); lo=$((i % 250))
  echo "link add name a$i type veth peer name b$i"
  echo "link set a$i up"
  echo "link set b$i up"
  echo "addr add 10.$hi.$lo.1/24 dev a$i"
  echo "addr add 10.$hi.$lo.2/24 dev b$i"
  echo "addr add 2001:db8:$i::1/64 dev a$i nodad"
  echo "route add 172.16.$lo.$hi/32 via 10.$hi.$lo.2 dev a$i"
  i=$((i + 1))
done > "$batch"
echo "route add default via 10.0.0.2 dev a0" >> "$batch"
ip link set lo up
ip -batch "$batch"
