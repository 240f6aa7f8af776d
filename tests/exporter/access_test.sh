#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tarnwick-exporter-access gives the user its ACL entry on a real,
# root-owned directory and takes it back; a link or another user's
# directory at the name is left alone, and so is what a link leads to.
#   access_test.sh SCRIPT
set -uo pipefail
script=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root (it sets ACLs on root's directories)"; exit 77; }
command -v setfacl >/dev/null || { echo "skipped: setfacl (Debian package acl) is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
entry() { getfacl -cp "$1" 2>/dev/null | grep -c '^user:nobody:rwx$'; }

# name, how the textfile directory is made, status of grant, whether the
# real directory ends with the entry, whether the victim does.
while IFS='|' read -r name make status granted victimGranted; do
  rm -rf "$scratch/case"
  mkdir -p "$scratch/case/parent" "$scratch/case/victim"
  dir=$scratch/case/parent/node-exporter
  (cd "$scratch/case" && eval "$make")
  out=$("$script" grant "$dir" nobody 2>&1)
  got=$?
  [ "$got" -eq "$status" ] || fail "$name: grant exited $got, not $status: $out"
  [ "$(entry "$dir")" = "$granted" ] || fail "$name: entry on the directory: $(getfacl -cp "$dir" 2>&1)"
  [ "$(entry "$scratch/case/victim")" = "$victimGranted" ] || fail "$name: the link's target got the entry"
  if [ "$granted" = 1 ]; then
    "$script" revoke "$dir" nobody || fail "$name: revoke exited $?"
    [ "$(entry "$dir")" = 0 ] || fail "$name: the entry stays after revoke"
  fi
done <<'CASES'
root's directory|mkdir parent/node-exporter|0|1|0
a link to another directory|ln -s ../victim parent/node-exporter|1|0|0
another user's directory|mkdir parent/node-exporter && chown nobody parent/node-exporter|1|0|0
no directory|true|0|0|0
CASES

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
