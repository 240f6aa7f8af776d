#!/bin/sh
# SPDX-License-Identifier: MIT
# What keeping the --output file costs the watch: `tarnwick-cli watch`
# printing text and `watch --format=prometheus --output FILE` (and
# --format=json) side by side in one fresh network namespace (never the
# machine's own) of some 1,000 networks, through the same CHANGES changes (an
# address that comes and goes on a dummy link, each change awaited by every
# watch); CPU per change of each process from /proc (utime + stime, after
# its start), and the difference to the text watch: the file's cost.
#   watch_output.sh path/to/tarnwick-cli [CHANGES [PAIRS]]
set -eu
cli=$(realpath "$1")
changes=${2:-60}
here=$(dirname "$(realpath "$0")")
if [ "${TARNWICK_PAIRS:-}" = "" ]; then
  if [ "$(id -u)" -eq 0 ]; then netns="unshare --net"; else netns="unshare --user --map-root-user --net"; fi
  TARNWICK_PAIRS=${3:-1000} exec $netns "$0" "$cli" "$changes"
fi
"$here/populate.sh" "$TARNWICK_PAIRS" >/dev/null
ip link add d0 type veth peer name d1
ip link set d1 up
ip link set d0 up
sleep 3  # the kernel settles the new addresses (IPv6 above all) first
dir=$(mktemp -d)
pids=
trap 'kill $pids 2>/dev/null; rm -rf "$dir"' EXIT
networks=$("$cli" --no-probe list --json | grep -o '"status"' | wc -l)
echo "== $(ip -o link show | wc -l) interfaces, $networks networks, $changes changes"

"$cli" --no-probe watch >"$dir/text.out" 2>/dev/null & text=$!
"$cli" --no-probe watch -f prometheus -o "$dir/t.prom" 2>/dev/null & prom=$!
"$cli" --no-probe watch -f json -o "$dir/t.json" 2>/dev/null & json=$!
pids="$text $prom $json"

ticks=$(getconf CLK_TCK)
cpu() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"; }
seen_text() { wc -l <"$dir/text.out"; }
seen_prom() { sed -n 's/^tarnwick_changes_total //p' "$dir/t.prom" 2>/dev/null || echo 0; }
json_mtime() { stat -c %Y.%y "$dir/t.json" 2>/dev/null || echo none; }

# Each watch has listed once and is waiting: toggle until both report, as
# from outside there is no telling when a request is registered.
for _ in $(seq 200); do [ -s "$dir/t.prom" ] && [ -s "$dir/t.json" ] && break; sleep 0.05; done
toggle() { ip addr del 192.168.251.1/24 dev d0 2>/dev/null || ip addr add 192.168.251.1/24 dev d0; }
until [ "$(seen_text)" -ge 1 ] && [ "$(seen_prom)" -ge 1 ]; do toggle; sleep 0.3; done
sleep 1
base_text=$(seen_text); base_prom=$(seen_prom)
start_text=$(cpu $text); start_prom=$(cpu $prom); start_json=$(cpu $json)
i=0
while [ $i -lt "$changes" ]; do
  i=$((i + 1))
  before=$(json_mtime)
  toggle
  for _ in $(seq 1000); do
    [ "$(seen_text)" -ge $((base_text + i)) ] && [ "$(seen_prom)" -ge $((base_prom + i)) ] &&
      [ "$(json_mtime)" != "$before" ] && break
    sleep 0.01
  done
done
sleep 0.5
end_text=$(cpu $text); end_prom=$(cpu $prom); end_json=$(cpu $json)
done_text=$(($(seen_text) - base_text)); done_prom=$(($(seen_prom) - base_prom))
echo "changes reported: text $done_text, prometheus file $done_prom (of $changes)"
awk -v n="$changes" -v t0="$start_text" -v t1="$end_text" -v p0="$start_prom" -v p1="$end_prom" \
    -v j0="$start_json" -v j1="$end_json" -v size="$(wc -c <"$dir/t.prom")" -v jsize="$(wc -c <"$dir/t.json")" 'BEGIN {
  t = (t1 - t0) * 1000 / n; p = (p1 - p0) * 1000 / n; j = (j1 - j0) * 1000 / n
  printf "CPU per change: text %.2f ms; prometheus file %.2f ms (%d bytes), +%.2f ms; json file %.2f ms (%d bytes), +%.2f ms\n",
         t, p, size, p - t, j, jsize, j - t
}'
