#!/usr/bin/env bash
# Fails each system call that a run of PROGRAM makes after the C library's start-up, one call at
# a time and with each of a few errno values (strace's fault injection), and checks on every
# outcome what the program promises:
#  - exit status 0 only with the right answer in output.txt and nothing on standard error;
#  - otherwise status 1 and exactly one line on standard error that names the file and gives the
#    system's reason for the failed call; output.txt is then the earlier answer, empty, or (when
#    only its closing failed) the answer;
#  - input.txt unchanged.
# Usage: fault_sweep.sh PROGRAM. Exits 77, which the test takes as skipped, without strace.
set -euo pipefail

program=$(realpath "$1")
if ! command -v strace >/dev/null; then
  echo "fault_sweep: skipped: strace is not installed (apt-get install strace)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=12  # with no line end after it, so that the program reads twice
earlier=$'an earlier answer\r\n'
answer=$'4 3\r\n'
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

# One run without faults, traced: the name of each call, in order.
fresh
if ! (cd "$work/run" && strace -qq -o "$work/trace" "$program"); then
  echo "fault_sweep: skipped: strace cannot trace here"
  exit 77
fi
# The calls alone, without strace's notes on signals and exits, so that both lists below count
# the same lines.
grep -E '^[a-z0-9_]+\(' "$work/trace" >"$work/calls"
mapfile -t calls < <(sed -E 's/^([a-z0-9_]+)\(.*/\1/' "$work/calls")
# The program's own work begins with its look at descriptor 0.
first=$(grep -nm1 '^fcntl(0, F_GETFD)' "$work/calls" | cut -d: -f1)
[[ -n $first ]] || { echo "fault_sweep: no fcntl(0, F_GETFD) in the trace"; exit 1; }

# Every call from there on as "name K": the Kth call of that name in the whole run.
declare -A seen=()
targets=()
for i in "${!calls[@]}"; do
  name=${calls[$i]}
  seen[$name]=$((${seen[$name]:-0} + 1))
  if ((i + 1 >= first)) && [[ $name != exit_group ]]; then targets+=("$name ${seen[$name]}"); fi
done

runs=0
broken=0
complain() {
  echo "BROKEN PROMISE: $1 failed with $2 (status $3): $4"
  echo "  standard error: $(od -An -c "$work/err" | tr -s ' ' | head -c 300)"
  broken=$((broken + 1))
}
for target in "${targets[@]}"; do
  read -r name k <<<"$target"
  for errno in "${!reason[@]}"; do
    fresh
    status=0
    (cd "$work/run" &&
      strace -qq -o "$work/faulted" -e trace="$name" -e inject="$name:error=$errno:when=$k" \
        "$program" 2>"$work/err") || status=$?
    runs=$((runs + 1))
    call="$name #$k"
    out=$(cat "$work/run/output.txt"; echo .)
    out=${out%.}
    in=$(cat "$work/run/input.txt"; echo .)
    in=${in%.}
    lines=$(wc -l <"$work/err")
    message=$(head -n 1 "$work/err")

    if [[ $in != "$input" ]]; then
      complain "$call" "$errno" "$status" "input.txt changed"
    elif ((status == 0)); then
      [[ $out == "$answer" && $lines == 0 ]] ||
        complain "$call" "$errno" "$status" "success without the answer alone"
    elif ((status != 1)); then
      complain "$call" "$errno" "$status" "an exit status other than 0 or 1"
    elif [[ $lines != 1 || ! $message =~ ^repdigit:\ (input\.txt|output\.txt|/dev/null):\ (.*)$ ]]; then
      complain "$call" "$errno" "$status" "not one line naming the file"
    elif [[ ${BASH_REMATCH[2]} != "${reason[$errno]}" ]]; then
      complain "$call" "$errno" "$status" "not the system's reason"
    elif [[ $out != "$earlier" && $out != "" && $out != "$answer" ]]; then
      complain "$call" "$errno" "$status" "output.txt holds something else"
    fi
    if [[ -n ${FAULT_SWEEP_VERBOSE:-} ]]; then
      echo "$call $errno: status $status, output $(printf '%q' "$out"), ${message:-no message}"
    fi
  done
done

echo "fault_sweep: ${#targets[@]} calls, ${#reason[@]} errors each: $runs runs, $broken broken promises"
((broken == 0))
