#!/bin/sh
# SPDX-License-Identifier: MIT
# Connectivity checks at NETWORKS networks (default 100), each in a
# namespace of this script's own (never the machine's network): veth links
# to one router namespace whose server answers 204 at once and whose
# dnsmasq answers the check's name, each link with a default route.
#   [NETWORKS=N] run.sh path/to/tarnwick-cli [RUNS [SECONDS]]
# Prints: `list` with checking on against off and against the same checks
# made by curl, one process per interface, all in parallel, the name
# resolved by each (hyperfine); the CPU of an idle watch over SECONDS
# (default 60) with checking on (interval 10 s), per check, and off; the
# peak memory of both watches. SECONDS=0 skips the watches.
set -eu
cli=$(realpath "$1")
runs=${2:-100}
seconds=${3:-60}
here=$(dirname "$(realpath "$0")")
networks=${NETWORKS:-100}
if [ "${TARNWICK_BENCH_INSIDE:-}" = "" ]; then
  exec env TARNWICK_BENCH_INSIDE=1 unshare --net --mount "$0" "$@"
fi
# Named namespaces in a /run of our own.
mount --make-rprivate /
mount -t tmpfs none /run
ip link set lo up
ip netns add router
ip -n router link set lo up
ip -n router addr add 192.0.2.80/32 dev lo
i=1
while [ $i -le $networks ]; do
  a=$((i / 250)); b=$((i % 250))
  ip link add "u$i" type veth peer name "d$i" netns router
  ip addr add "10.$a.$b.2/24" dev "u$i"
  ip link set "u$i" up
  ip -n router addr add "10.$a.$b.1/24" dev "d$i"
  ip -n router link set "d$i" up
  ip route add default via "10.$a.$b.1" dev "u$i" metric "$i"
  i=$((i + 1))
done
ip netns exec router /usr/bin/python3 "$here/fast_answer.py" 192.0.2.80 80 >"/run/server.out" &
server=$!
until grep -q ready /run/server.out 2>/dev/null; do sleep 0.1; done
# The check's name, answered by the router's name server, which every link
# reaches by its default route; this namespace's resolv.conf names it.
ip -n router addr add 192.0.2.53/32 dev lo
ip netns exec router dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
  --listen-address=192.0.2.53 --bind-interfaces --user=root --pid-file= \
  --address=/check.bench.test/192.0.2.80 --local=/bench.test/ &
dns=$!
printf 'nameserver 192.0.2.53\n' >/run/resolv.conf
mount --bind /run/resolv.conf "$(realpath /etc/resolv.conf)"
until ip netns exec router ss -Hlun 'sport = :53' | grep -q .; do sleep 0.1; done
sleep 2  # the kernel settles the new links' addresses first
conf=/run/xdg/tarnwick
mkdir -p "$conf"
printf '[connectivity]\nuri = http://check.bench.test/204\ninterval = 10\ntimeout = 5\n' >"$conf/tarnwick.conf"
export XDG_CONFIG_HOME=/run/xdg
echo "== $networks networks; checks answered: $("$cli" list --json | grep -o '"reachability":"full"' | wc -l)"
# The same checks by curl: one process per interface, all at once, each
# resolving the name itself.
{
  echo '#!/bin/sh'
  i=1
  while [ $i -le $networks ]; do
    echo "curl -s -o /dev/null --max-time 5 --interface u$i http://check.bench.test/204 &"
    i=$((i + 1))
  done
  echo wait
} >/run/curls.sh
chmod +x /run/curls.sh
hyperfine -N --warmup 5 --runs "$runs" --style basic \
  "$cli --no-probe list" "$cli list" "/run/curls.sh"
[ "$seconds" -gt 0 ] || { kill "$server" "$dns"; exit 0; }

# An idle watch: its CPU (user + system, from /proc) and peak memory.
watch_figures() {  # label, options
  "$cli" $2 watch >/dev/null 2>&1 &
  pid=$!
  sleep 2  # the first listing and the first checks
  start=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  end=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  ticks=$(getconf CLK_TCK)
  ms=$(( (end - start) * 1000 / ticks ))
  checks=$(( networks * seconds / 10 ))
  if [ "$1" = on ]; then
    echo "watch, checking on:  ${ms} ms CPU in ${seconds} s, ~$checks checks:" \
         "$(awk -v m="$ms" -v c="$checks" 'BEGIN {printf "%.3f", m / c}') ms per check;" \
         "peak RSS ${peak} kB"
  else
    echo "watch, checking off: ${ms} ms CPU in ${seconds} s; peak RSS ${peak} kB"
  fi
}
watch_figures off --no-probe
watch_figures on ""
kill "$server" "$dns"
