#!/usr/bin/env bash
# Plays a run's surroundings at each of its system calls in turn, with strace, and checks what the
# program promises. Native Linux builds only: strace must see the program's own calls, which an
# emulator hides.
#
# 1. Each call from the program's first on (its look at descriptor 0, after the C library's
#    start-up) fails, one at a time, with each of a few errno values:
#    - a read, a write or the wait for the lock that is interrupted (EINTR) is tried again, and
#      the run succeeds;
#    - exit status 0 only with the answer alone in output.txt and nothing on standard error;
#    - otherwise status 1 and exactly one line on standard error that names the file and gives the
#      system's reason for the failed call, and output.txt as the failed call leaves it: the
#      earlier answer up to the cut (the cut itself included), empty from there to the last look
#      at output.txt's name after the write, the answer only when the closing failed, which must
#      fail the run;
#    - input.txt unchanged.
# 2. After each call, the run is paused while another program renames a new file over
#    output.txt, as editors save: up to the last look at the name, the run writes its answer into
#    the new file; after that look, the new file is another program's later write and stays.
#    Either way the run succeeds.
# Usage: fault_sweep.sh PROGRAM, or the program that REPDIGIT_PROGRAM names (packaging/check runs
# the packaged one so). Exits 77, which the test takes as skipped, without strace.
set -euo pipefail

program=$(realpath "${REPDIGIT_PROGRAM:-$1}")
if ! command -v strace >/dev/null; then
  echo "fault_sweep: skipped: strace is not installed (apt-get install strace)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=12  # with no line end after it, so that the program reads twice
earlier=$'an earlier answer\r\n'
answer=$'4 3\r\n'
theirs=$'what another program wrote\r\n'
declare -A reason=(
  [EIO]="Input/output error"
  [ENOSPC]="No space left on device"
  [EINTR]="Interrupted system call"
  [ENOMEM]="Cannot allocate memory"
  [EACCES]="Permission denied"
  [EAGAIN]="Resource temporarily unavailable"
)

fresh() {
  rm -rf "$work/run"
  mkdir "$work/run"
  printf '%s' "$input" >"$work/run/input.txt"
  printf '%s' "$earlier" >"$work/run/output.txt"
}

# Sets the variable named $2 to the contents of file $1, trailing line ends and all.
contents() {
  local text
  text=$(cat "$1" && echo .)
  printf -v "$2" '%s' "${text%.}"
}

# One run without faults, traced: the program's calls, one a line, without strace's notes on
# signals and exits.
fresh
if ! (cd "$work/run" && strace -qq -o "$work/trace" "$program"); then
  echo "fault_sweep: skipped: strace cannot trace here"
  exit 77
fi
grep -E '^[a-z0-9_]+\(' "$work/trace" >"$work/calls" || true
mapfile -t lines <"$work/calls"

# Sets the variable named $1 to the index (from 0) of the first call matching $2, or of the last
# with "last" as $3. A step that the clean trace lacks fails the sweep, naming it: the run is not
# the one that the sweep knows.
step() {
  local -n index=$1
  local found
  if [[ ${3:-} == last ]]; then
    found=$(grep -nE "$2" "$work/calls" | tail -n 1 | cut -d: -f1 || true)
  else
    found=$(grep -nE -m1 "$2" "$work/calls" | cut -d: -f1 || true)
  fi
  if [[ ! $found =~ ^[1-9][0-9]*$ ]]; then
    echo "fault_sweep: the step '$1' (a call matching '$2') is missing from the trace:" >&2
    cat "$work/calls" >&2
    exit 1
  fi
  # shellcheck disable=SC2034 # a name reference: this sets the caller's variable
  index=$((found - 1))
}
# Sets the variable named $1 to the descriptor that the call at index $2 returned.
descriptor() {
  local -n fd=$1
  fd=$(sed -nE "$(($2 + 1))s/.*\) = ([0-9]+)\$/\1/p" "$work/calls")
  if [[ ! $fd =~ ^[0-9]+$ ]]; then
    echo "fault_sweep: no descriptor returned by ${lines[$2]}" >&2
    exit 1
  fi
}

# Set by step and descriptor.
first=0 open_input=0 open_output=0 in_fd=0 out_fd=0 lock=0 look=0 cut_at=0 read=0 write=0
last_look=0 close_output=0
step first '^fcntl\(0, F_GETFD\)'
step open_input '^open[a-z]*\(.*"input\.txt"'
step open_output '^open[a-z]*\(.*"output\.txt"'
descriptor in_fd "$open_input"
descriptor out_fd "$open_output"
# The calls that are tried again when interrupted, each as the trace shows it.
reads="^read\($in_fd,"
writes="^write\($out_fd,"
locks="^fcntl\($out_fd, F_SETLKW"
step lock "$locks"
step look 'stat[a-z0-9]*\(.*"output\.txt"'
step cut_at "^ftruncate\($out_fd,"
step read "$reads"
step write "$writes"
step last_look '"output\.txt"' last
step close_output "^close\($out_fd\)" last

# The order that the promises rest on: output.txt is cut only once it is locked and its name
# checked, and input.txt is read only after the cut; the name is looked at again after the write.
order=(
  "open input.txt:$open_input"
  "open output.txt:$open_output"
  "lock output.txt:$lock"
  "look at the name:$look"
  "cut output.txt:$cut_at"
  "read input.txt:$read"
  "write output.txt:$write"
  "look at the name again:$last_look"
  "close output.txt:$close_output"
)
for ((j = 1; j < ${#order[@]}; ++j)); do
  if ((${order[j - 1]##*:} >= ${order[j]##*:})); then
    echo "fault_sweep: BROKEN PROMISE: '${order[j - 1]%:*}' (call ${order[j - 1]##*:}) does not come before '${order[j]%:*}' (call ${order[j]##*:}):"
    cat "$work/calls"
    exit 1
  fi
done

# Every call from the first on as "index name K": the Kth call of that name in the whole run.
declare -A seen=()
targets=()
for i in "${!lines[@]}"; do
  name=${lines[$i]%%(*}
  seen[$name]=$((${seen[$name]:-0} + 1))
  if ((i >= first)) && [[ $name != exit_group ]]; then targets+=("$i $name ${seen[$name]}"); fi
done

runs=0
broken=0
out="" in="" left=""  # set by contents and left_after
complain() {
  echo "BROKEN PROMISE: $1: $2"
  echo "  status $status, output.txt $(printf '%q' "$out"), standard error: $(printf '%q' "$(cat "$work/err")")"
  broken=$((broken + 1))
}

# Sets the variable named $2 to what a run that failed at call $1 leaves in output.txt. An
# input.txt that cannot be opened is reported only after the cut, as a missing one is.
left_after() {
  if (($1 <= cut_at && $1 != open_input)); then
    printf -v "$2" '%s' "$earlier"
  elif (($1 <= last_look)); then
    printf -v "$2" '%s' ""
  else
    printf -v "$2" '%s' "$answer"
  fi
}

# A call that is tried again when interrupted: a read of input.txt, a write of output.txt, or the
# wait for its lock.
retried() {
  [[ ${lines[$1]} =~ $reads || ${lines[$1]} =~ $writes || ${lines[$1]} =~ $locks ]]
}

for target in "${targets[@]}"; do
  read -r i name k <<<"$target"
  for errno in "${!reason[@]}"; do
    fresh
    status=0
    (cd "$work/run" &&
      strace -qq -o /dev/null -e trace="$name" -e inject="$name:error=$errno:when=$k" \
        "$program" 2>"$work/err") || status=$?
    runs=$((runs + 1))
    call="${lines[$i]%%)*}) failed with $errno"
    contents "$work/run/output.txt" out
    contents "$work/run/input.txt" in
    lines_of_error=$(wc -l <"$work/err")
    message=$(head -n 1 "$work/err")

    if [[ $in != "$input" ]]; then
      complain "$call" "input.txt changed"
    elif [[ $errno == EINTR ]] && retried "$i" && ((status != 0)); then
      complain "$call" "an interrupted call that is tried again failed the run"
    elif ((i == close_output && status != 1)); then
      complain "$call" "a failed close of output.txt must fail the run"
    elif ((status == 0)); then
      [[ $out == "$answer" && $lines_of_error == 0 ]] ||
        complain "$call" "success without the answer alone"
    elif ((status != 1)); then
      complain "$call" "an exit status other than 0 or 1"
    elif [[ $lines_of_error != 1 || ! $message =~ ^repdigit:\ (input\.txt|output\.txt|/dev/null):\ (.*)$ ]]; then
      complain "$call" "not one line naming the file"
    elif [[ ${BASH_REMATCH[2]} != "${reason[$errno]}" ]]; then
      complain "$call" "not the system's reason"
    elif left_after "$i" left && [[ $out != "$left" ]]; then
      complain "$call" "output.txt should hold $(printf '%q' "$left")"
    fi
    if [[ -n ${FAULT_SWEEP_VERBOSE:-} ]]; then
      echo "$call: status $status, output $(printf '%q' "$out"), ${message:-no message}"
    fi
  done
done
faulted=$runs

# Paused after call $1 (strace holds it for a second, and notes the pause in the trace at once),
# while output.txt is replaced.
for target in "${targets[@]}"; do
  read -r i name k <<<"$target"
  ((i < close_output)) || continue  # once output.txt is closed, there is nothing to see
  fresh
  printf '%s' "$theirs" >"$work/new.txt"
  rm -f "$work/paused"
  (cd "$work/run" &&
    exec strace -qq -o "$work/paused" -e trace="$name" \
      -e inject="$name:delay_exit=1000000:when=$k" "$program" 2>"$work/err") &
  tracer=$!
  for ((tries = 0; tries < 100; ++tries)); do
    grep -q 'DELAYED' "$work/paused" 2>/dev/null && break
    sleep 0.01
  done
  mv "$work/new.txt" "$work/run/output.txt"
  status=0
  wait "$tracer" || status=$?
  runs=$((runs + 1))
  contents "$work/run/output.txt" out
  call="output.txt replaced after ${lines[$i]%%)*})"
  expected=$answer
  ((i < last_look)) || expected=$theirs
  if ((tries == 100)); then
    complain "$call" "the run never paused there"
  elif ((status != 0)) || [[ -s $work/err ]]; then
    complain "$call" "the run failed"
  elif [[ $out != "$expected" ]]; then
    complain "$call" "output.txt should hold $(printf '%q' "$expected")"
  fi
done

echo "fault_sweep: ${#targets[@]} calls, ${#reason[@]} errors each, $faulted runs; $((runs - faulted)) runs replaced output.txt; $broken broken promises"
((broken == 0))
