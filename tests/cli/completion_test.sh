#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers the commands, and for each command the long
# options that its help lists.
#   completion_test.sh TARNWICK_CLI COMPLETION_FILE
set -uo pipefail
cli=$1
# shellcheck source=/dev/null
source "$2"
failed=0

# What the completion offers for a command line typed so far, sorted, on
# one line.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  # Split as bash does by default: at blanks, and "=" a word of its own.
  read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tarnwick_cli tarnwick-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

expect() {
  local got
  got=$(offered "$1")
  [ "$got" = "$2" ] || { echo "FAIL: '$1': offered '$got', expected '$2'"; failed=1; }
}

# Long options in a help text, sorted, on one line.
long_options() { grep -o -- '--[a-z][a-z-]*' | sort -u | paste -sd' '; }

[ "$(complete -p tarnwick-cli)" = "complete -F _tarnwick_cli tarnwick-cli" ] ||
  { echo "FAIL: not registered for tarnwick-cli"; failed=1; }
expect "tarnwick-cli " "help list record watch"
expect "tarnwick-cli w" "watch"
expect "tarnwick-cli list -f " "json prometheus table"
expect "tarnwick-cli list --format=p" "prometheus"
expect "tarnwick-cli watch -f " "json prometheus text"
expect "tarnwick-cli help " "list record watch"
for command in list record watch; do
  expect "tarnwick-cli $command --" "$("$cli" help "$command" | grep -v -- '--version' | long_options)"
done
expect "tarnwick-cli -n x list --" "$("$cli" help list | grep -v -- '--version' | long_options)"

[ $failed -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $failed
