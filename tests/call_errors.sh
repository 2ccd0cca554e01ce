#!/usr/bin/env bash
# Each row of the POSIX table of calls (calls_posix.h) gives every error that the ERRORS section of
# its call's manual page gives (Debian's manpages-dev), so that a row that loses one fails here:
# call_sweep fails each call with its row's errors, and would not miss it. A row may give more,
# as fcntl's gives EOPNOTSUPP, which some network file systems give.
# Skipped where the manual pages are missing, but failed where CI is set.
# First, FIXTURE, a table whose open row has lost EINTR, must fail with that.
# Usage: call_errors.sh TABLE FIXTURE [MANUALS], MANUALS being /usr/share/man unless given.
set -euo pipefail
table=$1 fixture=$2 manuals=${3:-/usr/share/man}

# The manual page of the call $1, its text, following a page that stands for another (.so).
page_of() {
  local file text
  for file in "$manuals/man2/$1.2.gz" "$manuals/man3/$1.3.gz"; do
    [[ -e $file ]] || continue
    text=$(zcat "$file")
    if [[ $text == .so\ * ]]; then
      file=$manuals/${text#.so }.gz
      [[ -e $file ]] || return 1
      text=$(zcat "$file")
    fi
    printf '%s\n' "$text"
    return 0
  done
  return 1
}

# The errors that the page's ERRORS section names, one a line: each E... of its headings.
documented() {
  sed -n '/^\.SH ERRORS/,/^\.SH /p' <<<"$1" | grep -E '^\.B[IR]? ' | grep -oE '\bE[A-Z0-9]{2,}\b' |
    sort -u
}

# Says what each row of the table $1 lacks; fails where one lacks anything, or has no page.
check() {
  local text rows name array given page wanted missing failures=0
  text=$(tr '\n' ' ' <"$1")
  rows=$(grep -oE 'system_function +[A-Za-z0-9_]+ *\{ *"[A-Za-z0-9_]+" *, *&(::)?[A-Za-z0-9_]+ *, *[A-Za-z0-9_]+ *\}' <<<"$text" |
    sed -E 's/.*\{ *"([A-Za-z0-9_]+)".*, *([A-Za-z0-9_]+) *\}$/\1 \2/')
  if [[ -z $rows ]]; then
    echo "call_errors: $1 has no rows" && return 1
  fi
  while read -r name array; do
    given=$(grep -oE "system_code +$array *\[\] *= *\{[^}]*\}" <<<"$text" | sed 's/^[^{]*//' |
      grep -oE '\bE[A-Z0-9]+\b' | sort -u || true)
    if [[ -z $given ]]; then
      echo "call_errors: $name: its row's errors, $array, are not in $1"
      failures=$((failures + 1)) && continue
    fi
    if ! page=$(page_of "$name"); then
      echo "call_errors: $name: no manual page in $manuals/man2 or man3"
      failures=$((failures + 1)) && continue
    fi
    wanted=$(documented "$page")
    missing=$(comm -23 <(echo "$wanted") <(echo "$given") | tr '\n' ' ')
    if [[ -n $missing ]]; then
      echo "call_errors: $name: its row lacks ${missing% }, which its manual page gives"
      failures=$((failures + 1))
    fi
  done <<<"$rows"
  echo "call_errors: $(wc -l <<<"$rows") rows, $failures lacking"
  ((failures == 0))
}

if [[ ! -e $manuals/man2/open.2.gz ]]; then
  if [[ -z ${CI:-} ]]; then
    echo "skipped: no manual pages of system calls in $manuals/man2: install manpages-dev"
    exit 0
  fi
  echo "call_errors: no manual pages of system calls in $manuals/man2: install manpages-dev"
  exit 1
fi
fixture_said=$(check "$fixture") && fixture_passed=yes || fixture_passed=no
printf '%s\n' "$fixture_said" | sed 's/^/fixture: /'
expected="call_errors: open: its row lacks EINTR, which its manual page gives"
if [[ $fixture_passed == yes || $fixture_said != *"$expected"* ]]; then
  echo "call_errors: the fixture $fixture did not fail with: $expected"
  exit 1
fi
check "$table"
