#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each manual page renders without a warning, and tarnwick-cli(1) names
# every long option that the program's help lists.
#   man_pages_test.sh TARNWICK_CLI PAGE...
set -uo pipefail
cli=$1
shift
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: groff: $warnings"
  if command -v man >/dev/null; then
    warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: man: $warnings"
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH $section\$" "$page" || fail "$page: no section $section"
  done
done

for page in "$@"; do
  [ "$(basename "$page")" = tarnwick-cli.1 ] || continue
  for command in "" list record watch; do
    help=$("$cli" help $command) || fail "tarnwick-cli help $command exited $?"
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
      grep -q -- "${option//-/\\\\-}" "$page" || fail "$page does not name $option (help $command)"
    done
  done
done

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
