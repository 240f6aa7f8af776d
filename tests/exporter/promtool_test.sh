#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# promtool finds nothing to say about the metrics (the listing's, with odd
# and repeated names, and the watch's file with its counters), and the alert
# rules fire when their tests say and not otherwise.
#   promtool_test.sh TARNWICK_CLI RULES_DIR
set -uo pipefail
cli=$1
rules=$2
command -v promtool >/dev/null || { echo "skipped: promtool (Debian package prometheus) is not installed"; exit 77; }
scratch=$(mktemp -d)
watch=
trap '[ -n "$watch" ] && kill "$watch" 2>/dev/null; rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A snapshot with a name that repeats, one that needs escapes and one absent.
cat >"$scratch/snap.json" <<JSON
{"format": "tarnwick-snapshot", "version": 1, "results": [
 {"name": "10.0.0.0/24", "comment": null, "context": null, "queryString": null, "blob": null},
 {"name": "10.0.0.0/24", "comment": null, "context": null, "queryString": null, "blob": null},
 {"name": "say \"hi\"\\\\\n", "comment": null, "context": null, "queryString": null, "blob": null},
 {"name": null, "comment": null, "context": null, "queryString": null, "blob": null}]}
JSON
"$cli" list --format=prometheus --replay "$scratch/snap.json" >"$scratch/list.prom" ||
  fail "list --format=prometheus: status $?"
grep -q 'occurrence="2"' "$scratch/list.prom" || fail "no occurrence label:"$'\n'"$(cat "$scratch/list.prom")"
out=$(promtool check metrics <"$scratch/list.prom" 2>&1) || fail "promtool check metrics (list): $out"
[ -z "$out" ] || fail "promtool check metrics (list): $out"

# The watch's file at start, in a network namespace of its own.
if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
if "${netns[@]}" true 2>/dev/null; then
  "${netns[@]}" "$cli" watch --format=prometheus --output "$scratch/watch.prom" 2>"$scratch/err" &
  watch=$!
  for _ in $(seq 100); do [ -s "$scratch/watch.prom" ] && break; sleep 0.1; done
  grep -q '^tarnwick_changes_total 0$' "$scratch/watch.prom" ||
    fail "the watch's file: $(cat "$scratch/watch.prom" "$scratch/err")"
  out=$(promtool check metrics <"$scratch/watch.prom" 2>&1) || fail "promtool check metrics (watch): $out"
  [ -z "$out" ] || fail "promtool check metrics (watch): $out"
else
  echo "the watch's file not checked: no network namespace can be made here"
fi

out=$(cd "$rules" && promtool check rules tarnwick-alerts.yml 2>&1) || fail "promtool check rules: $out"
out=$(cd "$rules" && promtool test rules tarnwick-alerts.test.yml 2>&1) || fail "promtool test rules: $out"

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
