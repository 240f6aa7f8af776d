#!/bin/sh
# SPDX-License-Identifier: MIT
# Fills the current network namespace (which must be a fresh one, never the
# machine's own) with PAIRS veth pairs: 2*PAIRS interfaces, each pair on an
# IPv4 /24 of its own, the first of each pair with a global IPv6 /64, a
# route beyond each pair and a default route. With more than 100 pairs, as
# a router or VPN client has them: 50 policy rules (48 by source, each to a
# table with a default of its own, and wg-quick's two) and 100 nexthop
# objects (99 on a2..a100, each with a route, and a group of two).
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
if [ "$pairs" -gt 100 ]; then
  i=1
  while [ "$i" -le 48 ]; do
    echo "route add default via 10.0.$((i + 1)).2 dev a$((i + 1)) table $((1000 + i))"
    echo "rule add from 172.31.$i.0/24 table $((1000 + i)) pref $((1000 + i))"
    i=$((i + 1))
  done >> "$batch"
  {
    echo "route add default dev a0 table 51820"
    echo "rule add not fwmark 0xca6c table 51820 pref 32000"
    echo "rule add table main suppress_prefixlength 0 pref 31999"
  } >> "$batch"
  i=1
  while [ "$i" -le 99 ]; do
    hi=$(((i + 1) / 250)); lo=$(((i + 1) % 250))
    echo "nexthop add id $i via 10.$hi.$lo.2 dev a$((i + 1))"
    echo "route add 172.20.$i.0/24 nhid $i"
    i=$((i + 1))
  done >> "$batch"
  echo "nexthop add id 100 group 1/2" >> "$batch"
  echo "route add 172.21.0.0/16 nhid 100" >> "$batch"
fi
ip link set lo up
ip -batch "$batch"
