#!/usr/bin/env bash
# Walks tests/check_modes.txt, the list of every check's modes, each with a fixture that must fail
# it (and with what message) and a clean run that must pass it; and fails where a check or mode
# has no row there. The checks are every script and CMake script of the tree's own (.ci/, bench/,
# packaging/, tools/, tests/ but its fixtures); a script's modes are the words of its top-level
# `case $1` (`""` is its whole run, written -), and a script without one has its whole run alone.
# Before the list itself, the walk is shown to fail a list with a row left out, and a row whose
# fixture passes or fails for another reason.
#   tests/check_modes.sh [--rows-only] [KEY=VALUE...]
# Each row's @KEY@ is replaced by the value given here (@work@ is a folder of the row's own); a
# row that names a key not given is skipped, and named. --rows-only (a build for another platform)
# runs only the rows that name a key given, and does not look for missing rows.
set -euo pipefail
cd "$(dirname "$0")/.."
list=tests/check_modes.txt
rows_only=false
if [[ ${1:-} == --rows-only ]]; then rows_only=true && shift; fi
declare -A keys=()
for pair; do
  [[ $pair == *=* ]] || { echo "usage: tests/check_modes.sh [--rows-only] [KEY=VALUE...]" >&2 && exit 2; }
  keys[${pair%%=*}]=${pair#*=}
done
# Where a tool that the rows start is missing the walk is skipped (77), but in CI, which installs
# them all.
for tool in clang-format clang-tidy cppcheck shellcheck mandoc; do
  if ! command -v "$tool" >/dev/null; then
    echo "check_modes: no $tool"
    if [[ -v CI ]]; then exit 1; else exit 77; fi
  fi
done

# The rows' folders: in the folder that the key folder names (clang-tidy reads the .clang-tidy
# above its file, so a fixture of it must be inside the tree), or a temporary one.
if [[ -v keys[folder] ]]; then
  work=${keys[folder]}
  rm -rf "$work" && mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# A copy of the file $1 with the sed script $2 applied, written to $3, which fails where the script
# changes nothing: a fixture made so must not silently become the clean file as its source moves.
# shellcheck disable=SC2317 # called by the rows' commands
mutant() {
  sed -e "$2" "$1" >"$3"
  if cmp -s "$1" "$3"; then echo "check_modes: the sed script $2 changes nothing in $1" >&2 && return 1; fi
  [[ ! -x $1 ]] || chmod +x "$3"
}
export -f mutant

# The list's rows, one a line as "LINE|CHECK|MODE|EXPECT|COMMAND", of the list file $1.
rows() {
  awk '
    /^[[:space:]]*(#|$)/ { next }
    {
      n = split($0, f, / \| /)
      if (n < 3) { print "check_modes: " FILENAME ":" FNR ": not a row: " $0 > "/dev/stderr"; exit 1 }
      command = f[4]
      for (i = 5; i <= n; i++) command = command " | " f[i]
      for (i = 1; i <= 3; i++) gsub(/^[[:space:]]+|[[:space:]]+$/, "", f[i])
      print FNR "|" f[1] "|" f[2] "|" f[3] "|" command
    }' "$1"
}

# The checks, one a line.
checks() {
  git ls-files .ci bench packaging tools tests | while read -r file; do
    [[ $file == tests/fixtures/* ]] && continue
    if [[ $file == *.cmake ]]; then echo "$file" && continue; fi
    IFS= read -r first <"$file" || true
    [[ $first == '#!'* ]] && echo "$file"
  done
}

# The modes of the check $1, one a line: - for its whole run.
modes_of() {
  [[ $1 == *.cmake ]] && { echo - && return; }
  awk '
    /^case "?\$\{?1(:-)?\}?"? in/ { inside = 1; dispatch = 1; next }
    inside && /^esac/ { inside = 0; next }
    inside && /^  [^ ]/ {
      arm = $0
      sub(/^  /, "", arm)
      sub(/\).*/, "", arm)
      n = split(arm, words, /[[:space:]]*\|[[:space:]]*/)
      for (i = 1; i <= n; i++) {
        if (words[i] == "\"\"") print "-"
        else if (words[i] != "*") { gsub(/"/, "", words[i]); print words[i] }
      }
    }
    END { if (!dispatch) print "-" }' "$1" | sort -u
}

# Fails, saying why, where a check's mode in the list file $1 lacks a row that fails a fixture and
# one that passes (or one that says it has nothing to check, mode * for all of a check's), or
# where a row names a check or mode that is not there.
complete() {
  local line check mode expect command problems=0
  declare -A failing=() passing=() nothing=() known=()
  while IFS='|' read -r line check mode expect command; do
    case $expect in
      fails:*) failing["$check $mode"]=1 ;;
      passes) passing["$check $mode"]=1 ;;
      none:*) nothing["$check $mode"]=1 ;;
      *) echo "check_modes: $check $mode: a row expects fails: MESSAGE, passes or none: REASON, not: $expect" && problems=1 ;;
    esac
  done < <(rows "$1")
  while read -r check; do
    known["$check *"]=1
    while read -r mode; do
      known["$check $mode"]=1
      [[ -v nothing["$check $mode"] || -v nothing["$check *"] ]] && continue
      if [[ ! -v failing["$check $mode"] ]]; then
        echo "check_modes: $check $mode has no row with a fixture that fails it in $list" && problems=1
      fi
      if [[ ! -v passing["$check $mode"] ]]; then
        echo "check_modes: $check $mode has no row that passes it in $list" && problems=1
      fi
    done < <(modes_of "$check")
  done < <(checks)
  for check in "${!failing[@]}" "${!passing[@]}" "${!nothing[@]}"; do
    [[ -v known["$check"] ]] || { echo "check_modes: $list has a row for $check, which is no check or mode of one" && problems=1; }
  done
  return $problems
}

# Runs the row's command $2 in the folder $3, from the top of the tree: fails, saying why, where the
# expectation $1 (fails: MESSAGE, or passes) does not hold.
run_row() {
  local expect=$1 command=$2 folder=$3 out status=0
  mkdir -p "$folder"
  out=$(bash -c "set -euo pipefail; $command" 2>&1 </dev/null) || status=$?
  case $expect in
    passes)
      ((status == 0)) && return
      printf '%s\n' "$out" && echo "check_modes: failed ($status), where it must pass: $command"
      ;;
    fails:*)
      local message=${expect#fails:}
      message=${message# }
      if ((status == 0)); then
        printf '%s\n' "$out" && echo "check_modes: passed, where it must fail with \"$message\": $command"
      elif [[ $out != *"$message"* ]]; then
        printf '%s\n' "$out" && echo "check_modes: failed ($status), but not with \"$message\": $command"
      else
        return 0
      fi
      ;;
  esac
  return 1
}

# The walk's own faults first: a list with a row left out, a fixture that passes, one that fails
# for another reason and a clean run that fails must each be caught.
all_rows=$(rows "$list")
if ! $rows_only; then
  # A row that fails a fixture, the only one of its mode, left out.
  while IFS='|' read -r line check mode _; do
    sed "${line}d" "$list" >"$work/short.txt"
    if out=$(complete "$work/short.txt"); then
      echo "check_modes: the walk passed $list without its line $line" && exit 1
    elif [[ $out != *"$check $mode has no row with a fixture that fails it"* ]]; then
      printf '%s\n' "$out" && echo "check_modes: without line $line of $list, the walk did not name $check $mode" && exit 1
    fi
  done < <(grep '|fails:' <<<"$all_rows" | awk -F '|' '{ n[$2 " " $3]++; row[$2 " " $3] = $0 } END { for (m in n) if (n[m] == 1) { print row[m]; exit } }')
fi
for wrong in "fails: a finding|true" "fails: a finding|echo another && false" "passes|false"; do
  if run_row "${wrong%%|*}" "${wrong#*|}" "$work/self" >/dev/null; then
    echo "check_modes: the walk let through a row that expects ${wrong%%|*} of: ${wrong#*|}" && exit 1
  fi
done

failed=0
if ! $rows_only; then complete "$list" || failed=1; fi
ran=0
skipped=()
while IFS='|' read -r line check mode expect command; do
  [[ $expect == none:* ]] && continue
  # Its keys given, or it is skipped.
  missing="" named=false
  for key in $(grep -oE '@[a-z_0-9]+@' <<<"$command" | tr -d @ | sort -u); do
    [[ $key == work ]] && continue
    named=true
    [[ -v keys[$key] ]] || missing+=" $key"
  done
  if [[ -n $missing ]] || { $rows_only && ! $named; }; then
    [[ -z $missing ]] || skipped+=("$check $mode ($expect), without${missing}")
    continue
  fi
  folder=$work/row$line
  command=${command//@work@/$folder}
  for key in "${!keys[@]}"; do command=${command//@$key@/${keys[$key]}}; done
  if run_row "$expect" "$command" "$folder"; then
    echo "$check $mode: $expect"
    ran=$((ran + 1))
  else
    echo "check_modes: $check $mode: the row above did not hold (its folder: $folder)" && failed=1
    continue
  fi
  rm -rf "$folder"
done <<<"$all_rows"
for row in "${skipped[@]}"; do echo "skipped: $row"; done
((failed == 0)) && echo "check_modes: $ran rows held, every check's mode has its rows"
exit $failed
