#!/usr/bin/env bash
# The Windows program under wine, in surroundings that only the Unix side of wine can make, and
# that a Windows program cannot: symbolic links, named pipes, another drive letter for one file,
# and a Unix program that relinks input.txt while a run waits for the lock.
# Also another Windows program that holds a file open, as spreadsheet programs do.
# Usage: wine_surroundings.sh PROGRAM SEAM_PROGRAM HOLDER WRONG_PROGRAM, in the wine prefix that
# WINEPREFIX names. PROGRAM is the program under test (REPDIGIT_PROGRAM names another, such as a
# packaged one); SEAM_PROGRAM is the test build's, whose call log shows when a run waits for its
# lock; HOLDER is tests/hold_file.cpp's program; WRONG_PROGRAM, tests/fixtures/wrong_answer.cpp's,
# answers every N with 1 1, and this script run on it must fail, on its answers; it is also given
# in PROGRAM's place while the cases run on PROGRAM as REPDIGIT_PROGRAM, so that a case that runs
# the build's program rather than the one under test fails.
set -euo pipefail

program=$(realpath "${REPDIGIT_PROGRAM:-$1}")
seam_program=$(realpath "$2")
hold_file=$(realpath "$3")
wrong_program=$(realpath "$4")
: "${WINEPREFIX:?the wine prefix of the tests}"
export WINEDEBUG=-all
work=$(mktemp -d)
keep="$WINEPREFIX/drive_c/repdigit-keep-$$.txt"
cleanup() {
  rm -rf "$work" "$keep"
  # A lock holder still waiting for its end of input.
  if [[ -n ${holder:-} ]]; then kill "$holder" 2>/dev/null || true; fi
  if [[ -n ${windows_holder:-} ]]; then kill "$windows_holder" 2>/dev/null || true; fi
}
trap cleanup EXIT
failures=0
cases=0
same_file_message="repdigit: output.txt: is the same file as input.txt"

# A fresh folder for case $1, entered.
case_folder() {
  current=$1
  cases=$((cases + 1))
  mkdir "$work/$1"
  cd "$work/$1"
}
# Runs the program under test here with a deadline; sets status and message.
run() {
  status=0
  timeout 30 wine "$program" 2>"$work/err" || status=$?
  message=$(tr -d '\r' <"$work/err")
}
# The system's own words for the Windows error CODE, as a run must say them, read from the system
# through the holder: one line, without its line end and final period; "Windows error CODE" where
# the system has none.
words() {  # words CODE
  local text
  text=$(wine "$hold_file" --words "$1" | tr '\r\n' '  ')
  text=${text%"${text##*[! ]}"}
  text=${text%.}
  printf '%s\n' "${text:-Windows error $1}"
}
no_such_file=$(words 2)  # ERROR_FILE_NOT_FOUND

expect() {  # expect WHAT ACTUAL EXPECTED
  if [[ $2 != "$3" ]]; then
    echo "wine_surroundings: $current: $1 is $(printf '%q' "$2"), not $(printf '%q' "$3")"
    failures=$((failures + 1))
  fi
}
# Says how many cases ran and how many checks failed, and fails where any did.
finish() {
  echo "wine_surroundings: $cases cases, $failures failed checks"
  ((failures == 0))
}
# Waits, 30 seconds at most, until the last call in the seam's log $1 is the wait for the lock.
wait_for_the_lock() {
  for ((tries = 0; tries < 3000; ++tries)); do
    [[ $(tail -n 1 "$1" 2>/dev/null) == "LockFileEx output.txt" ]] && return
    sleep 0.01
  done
}

# The test build's runs that pause after a call, for the cases that act while a run waits.
paused=$work/paused
paused_windows="Z:${paused//\//\\}"
# The number of calls of the test build's run here.
count_calls() {
  REPDIGIT_CALL_LOG=$work/counted timeout 30 wine "$seam_program" 2>/dev/null || true
  wc -l <"$work/counted"
}
# Starts the test build's run here, to pause after the calls $1 ("N" or "N,M").
start_paused() {
  rm -f "$paused"
  REPDIGIT_PAUSE_AFTER="$1:$paused_windows" timeout 60 wine "$seam_program" 2>"$work/paused_err" &
  paused_run=$!
}
# Waits, 30 seconds at most, until the run has paused, and says whether it has ("paused after call
# N" or "ended").
wait_for_pause() {
  local tries
  for ((tries = 0; tries < 3000; ++tries)); do
    [[ -e $paused ]] && echo "paused after call $1" && return
    kill -0 "$paused_run" 2>/dev/null || break
    sleep 0.01
  done
  echo ended
}
finish_paused() {
  status=0
  wait "$paused_run" || status=$?
  message=$(tr -d '\r' <"$work/paused_err")
}

# Starts the Windows holder on FILE with ACCESS, SHARE and an OFFSET to lock, if given, and waits
# until it holds the file; `release` ends it.
hold() {
  mkfifo "$work/holder_input"
  wine "$hold_file" "$@" <"$work/holder_input" >"$work/holder_output" 2>&1 &
  windows_holder=$!
  exec 5>"$work/holder_input"
  for ((tries = 0; tries < 3000; ++tries)); do
    [[ -s $work/holder_output ]] && break
    kill -0 "$windows_holder" 2>/dev/null || break
    sleep 0.01
  done
  expect "what the holder says" "$(tr -d '\r' <"$work/holder_output")" held
}
release() {
  exec 5>&-
  wait "$windows_holder" || true
  windows_holder=""
  rm -f "$work/holder_input" "$work/holder_output"
}

# This script on a program that answers every N with 1 1 fails, and on that program's answers,
# so that it runs the program that REPDIGIT_PROGRAM names and counts what fails. Its own checks of
# the surroundings that it makes fail where those cannot be made. Then the cases run on the program
# under test as REPDIGIT_PROGRAM, with the wrong program given in place of the build's, so that a
# case that ran the build's program rather than the one under test fails. A run with
# REPDIGIT_PROGRAM given is such a run, or packaging/check's on a packaged program, with a script
# that the build's own run has shown so.
if [[ -z ${REPDIGIT_PROGRAM:-} ]]; then
  # Its first case shows it: the rest, which the run below makes, would only take their time again.
  if said=$(REPDIGIT_PROGRAM=$wrong_program WINE_SURROUNDINGS_FIRST_CASE_ONLY=1 \
    bash "${BASH_SOURCE[0]}" "$@" 2>&1); then
    printf '%s\n' "$said"
    echo "wine_surroundings passed $wrong_program, which answers every N with 1 1"
    exit 1
  fi
  if [[ $said != *"wine_surroundings: drive_letters: the exit status is 0, not 1"* ]]; then
    printf '%s\n' "$said"
    echo "wine_surroundings failed on $wrong_program, but not on its answers"
    exit 1
  fi
  echo "wine_surroundings on $wrong_program: $(tail -n 1 <<<"$said")"

  # Each of these surroundings cannot be made, and the check of it must say so: a holder of a file
  # that is not there, a second lock on the byte that a holder locks, and a pause after a call that
  # the run never makes.
  setup_fails() {  # setup_fails FUNCTION MESSAGE...: FUNCTION must fail its checks, with each MESSAGE
    local said message
    said=$(
      failures=0
      "$1"
      echo "failed checks: $failures"
    )
    for message in "${@:2}"; do
      if [[ $said != *"$message"* || $said == *"failed checks: 0" ]]; then
        printf '%s\n' "$said"
        echo "wine_surroundings: its check of the surroundings that $1 makes did not fail with: $message"
        exit 1
      fi
    done
    echo "wine_surroundings: $1 fails its checks, as it must"
  }
  # shellcheck disable=SC2317 # called by setup_fails
  holder_of_a_missing_file() {
    case_folder holder_of_a_missing_file
    hold missing.txt r -
    release
  }
  setup_fails holder_of_a_missing_file \
    "what the holder says is $(printf '%q' "hold_file: missing.txt: error 2"), not held"
  # shellcheck disable=SC2317 # called by setup_fails
  byte_locked_twice() {
    case_folder byte_locked_twice
    printf 'old\r\n' >output.txt
    hold output.txt rw rwd $((1 << 40))
    status=0
    timeout 30 wine "$hold_file" output.txt rw rwd $((1 << 40)) </dev/null >"$work/second" 2>&1 ||
      status=$?
    release
    expect "the second holder's exit status" "$status" 0
    expect "what the second holder says" "$(tr -d '\r' <"$work/second")" held
  }
  setup_fails byte_locked_twice "the second holder's exit status is 1, not 0" \
    "what the second holder says is $(printf '%q' "hold_file: output.txt: lock: error 33"), not held"
  # shellcheck disable=SC2317 # called by setup_fails
  pause_after_the_end() {
    case_folder pause_after_the_end
    printf '12\n' >input.txt
    start_paused 100000
    expect "the run" "$(wait_for_pause 100000)" "paused after call 100000"
    finish_paused
  }
  setup_fails pause_after_the_end "the run is ended, not $(printf '%q' "paused after call 100000")"

  REPDIGIT_PROGRAM=$program bash "${BASH_SOURCE[0]}" "$wrong_program" "$2" "$3" "$4"
  exit
fi

# One file under two drive letters: wine gives it the serial number of each, and one index.
case_folder drive_letters
printf '12\n' >input.txt
ln input.txt "$keep"
ln -s "$keep" output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "$same_file_message"
expect "input.txt" "$(cat input.txt)" 12

if [[ -n ${WINE_SURROUNDINGS_FIRST_CASE_ONLY:-} ]]; then
  finish
  exit
fi

# A named pipe under both names, either of them the pipe and the other a link to it, and nothing
# else on the pipe: refused at once, rather than opened to be read and written by the run itself.
for pipe in input.txt output.txt; do
  for link in symbolic hard; do
    case_folder "pipe_under_both_names_${pipe%.txt}_$link"
    other=input.txt
    [[ $pipe == output.txt ]] || other=output.txt
    mkfifo "$pipe"
    if [[ $link == symbolic ]]; then ln -s "$pipe" "$other"; else ln "$pipe" "$other"; fi
    run
    expect "the exit status" "$status" 1
    expect "the message" "$message" "$same_file_message"
  done
done

# output.txt a symbolic link to /dev/full, a device that no Windows program can make: every write
# to it fails for want of space, which the run says in the system's words for it.
case_folder output_on_a_full_device
printf '12\n' >input.txt
ln -s /dev/full output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: output.txt: $(words 112)"  # ERROR_DISK_FULL

# A loop of symbolic links: said as POSIX systems say it, and output.txt left as it is.
case_folder link_loop
ln -s loop2 loop1
ln -s loop1 loop2
ln -s loop1 input.txt
printf 'old\r\n' >output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: input.txt: $(words 1921)"  # ERROR_CANT_RESOLVE_FILENAME
expect "output.txt" "$(cat output.txt)" $'old\r'

# A path through a file as if it were a folder leads to no file, so output.txt is emptied.
case_folder through_a_file
printf '12' >afile
ln -s afile/input.txt input.txt
printf 'old\r\n' >output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: input.txt: $(words 267)"  # ERROR_DIRECTORY
expect "output.txt" "$(cat output.txt)" ""

# output.txt a link to an input.txt that is not there: the missing input is reported, and no file
# is made through the link.
case_folder link_to_a_missing_input
ln -s input.txt output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: $(winepath -w "$PWD")\\input.txt: $no_such_file"
expect "whether input.txt was made" "$([[ -e input.txt ]] && echo made || echo not made)" "not made"

# input.txt a link to an output.txt that is not there: the missing input is reported, and
# output.txt, where input.txt would lead, is not made.
case_folder input_a_link_to_a_missing_output
ln -s output.txt input.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: $(winepath -w "$PWD")\\input.txt: $no_such_file"
expect "whether output.txt was made" "$([[ -e output.txt ]] && echo made || echo not made)" "not made"

# No input, and output.txt a link to a file that is not there: the link's target is not made.
case_folder missing_input_and_output_a_link_to_a_missing_file
ln -s answer.txt output.txt
run
expect "the exit status" "$status" 1
expect "whether answer.txt was made" "$([[ -e answer.txt ]] && echo made || echo not made)" "not made"

# input.txt a folder, which is no input, and output.txt a link to a missing file: the folder is
# reported, and the link's target is not made.
case_folder input_a_folder_and_output_a_link_to_a_missing_file
mkdir input.txt
ln -s answer.txt output.txt
run
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: input.txt: Is a directory"
expect "whether answer.txt was made" "$([[ -e answer.txt ]] && echo made || echo not made)" "not made"

# The program removes no name. Each of these runs of the test build is paused after each of its
# calls in turn while a Unix program acts, and every file that held data must keep it.
users="the user's own data"
missing_message() { echo "repdigit: $(winepath -w "$PWD")\\input.txt: $no_such_file"; }

# The number of the call after which the test build's run here has first looked up input.txt's
# name, once it has opened it.
first_look() {
  REPDIGIT_CALL_LOG=$work/looks timeout 30 wine "$seam_program" 2>/dev/null || true
  grep -m 1 -nx 'CloseHandle input.txt' "$work/looks" | cut -d: -f1
}

# input.txt deleted by a Unix program once the run has opened it and looked at its name: the run
# reports the missing input rather than answer what no name holds, and empties output.txt.
case_folder input_deleted_before_the_cut
printf '12\n' >input.txt
first_look=$(first_look)
printf 'old\r\n' >output.txt
start_paused "$first_look"
expect "the run" "$(wait_for_pause "$first_look")" "paused after call $first_look"
rm input.txt
rm -f "$paused"
finish_paused
expect "the exit status" "$status" 1
expect "the message" "$message" "$(missing_message)"
expect "output.txt" "$(cat output.txt)" ""

# input.txt made a folder by a Unix program once the run has opened it and looked at its name: the
# run reads it anew, and says that it is a folder, rather than answer what no name holds.
case_folder input_a_folder_after_a_look
printf '12\n' >input.txt
look=$(first_look)
printf 'old\r\n' >output.txt
start_paused "$look"
expect "the run" "$(wait_for_pause "$look")" "paused after call $look"
rm input.txt
mkdir input.txt
rm -f "$paused"
finish_paused
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: input.txt: Is a directory"
expect "output.txt" "$(cat output.txt)" ""

# While a run is paused after any of its calls, a Unix program saves output.txt anew and writes 7
# into input.txt in place, and another run answers it: the last answer in output.txt is 7's, since
# the paused run reads input.txt anew wherever it opens output.txt anew.
case_folder written_in_place_and_answered
printf '12' >input.txt
calls=$(count_calls)
for ((i = 1; i <= calls; ++i)); do
  printf '12' >input.txt
  printf 'old\r\n' >output.txt
  start_paused "$i"
  expect "the run" "$(wait_for_pause "$i")" "paused after call $i"
  printf 'saved\r\n' >"$work/saved.txt"
  mv "$work/saved.txt" output.txt
  printf '7\n' >input.txt
  run
  expect "the other run's exit status, written after call $i" "$status" 0
  rm -f "$paused"
  finish_paused
  expect "the exit status, written after call $i" "$status" 0
  expect "output.txt, written after call $i" "$(od -An -c output.txt | tr -s ' ')" " 7 1 \\r \\n"
done

# input.txt a link to a missing output.txt; a file of the user's renamed onto output.txt while the
# run is paused keeps what it holds.
case_folder renamed_onto_the_output_of_a_linked_input
ln -s output.txt input.txt
calls=$(count_calls)
for ((i = 1; i <= calls; ++i)); do
  rm -f output.txt
  printf '%s\n' "$users" >"$work/users.txt"
  start_paused "$i"
  expect "the run" "$(wait_for_pause "$i")" "paused after call $i"
  mv "$work/users.txt" output.txt
  rm -f "$paused"
  finish_paused
  expect "the exit status after call $i" "$status" 1
  expect "output.txt after call $i" "$(cat output.txt)" "$users"
  expect "input.txt after call $i" "$(readlink input.txt)" output.txt
done

# input.txt a link to a missing output.txt, and each call of the run failed in turn: the run
# fails, and makes nothing.
case_folder every_failed_call_of_a_linked_input
ln -s output.txt input.txt
calls=$(count_calls)
for ((i = 1; i <= calls; ++i)); do
  for error in 5 112; do  # ERROR_ACCESS_DENIED, ERROR_DISK_FULL
    status=0
    REPDIGIT_FAIL_CALL=$i:$error timeout 30 wine "$seam_program" 2>/dev/null || status=$?
    expect "the exit status, call $i failed with $error" "$status" 1
    expect "whether output.txt was made, call $i failed with $error" \
      "$([[ -e output.txt ]] && echo made || echo not made)" "not made"
  done
done

# input.txt a link to a missing output.txt, and while the run is paused another run answers a new
# input.txt: that answer stays, and the paused run reads the new input too or reports the input
# that it found missing.
case_folder another_runs_answer_to_a_new_input
ln -s output.txt input.txt
calls=$(count_calls)
for ((i = 1; i <= calls; ++i)); do
  rm -f output.txt input.txt
  ln -s output.txt input.txt
  start_paused "$i"
  expect "the run" "$(wait_for_pause "$i")" "paused after call $i"
  rm input.txt
  printf '12\n' >input.txt
  run
  expect "the other run's exit status after call $i" "$status" 0
  rm -f "$paused"
  finish_paused
  expect "output.txt after call $i" "$(od -An -c output.txt | tr -s ' ')" " 4 3 \\r \\n"
  if [[ $status != 0 ]]; then
    expect "the message after call $i" "$message" "$(missing_message)"
  fi
done

# Starts the test build's run here on 12, paused after call $1, and then saves input.txt anew as 7,
# as a Unix editor does.
save_anew_after() {
  printf '12\n' >input.txt
  printf 'old\r\n' >output.txt
  start_paused "$1"
  expect "the run" "$(wait_for_pause "$1")" "paused after call $1"
  printf '7\n' >"$work/new.txt"
  mv "$work/new.txt" input.txt
}

# input.txt saved anew by a Unix program, and answered by another run, while a run is paused after
# any of its calls up to its lock: the last answer in output.txt is the new input's.
case_folder saved_anew_and_answered
printf '12\n' >input.txt
REPDIGIT_CALL_LOG=$work/clean timeout 30 wine "$seam_program" 2>/dev/null
up_to_the_lock=$(grep -m 1 -nx 'LockFileEx output.txt' "$work/clean" | cut -d: -f1)
for ((i = 1; i <= up_to_the_lock; ++i)); do
  save_anew_after "$i"
  # The other run answers first, but where the paused run holds the lock, which it waits for.
  (timeout 30 wine "$program" 2>/dev/null) &
  other=$!
  if ((i < up_to_the_lock)); then
    wait "$other" || expect "the other run's exit status, saved after call $i" "$?" 0
  fi
  rm -f "$paused"
  finish_paused
  expect "the exit status, saved after call $i" "$status" 0
  if ((i == up_to_the_lock)); then
    wait "$other" || expect "the other run's exit status, saved after call $i" "$?" 0
  fi
  expect "output.txt, saved after call $i" "$(od -An -c output.txt | tr -s ' ')" " 7 1 \\r \\n"
done

# input.txt saved anew by a Unix program while a run is paused after any of its calls up to its
# write, and no other run: the run answers the new input, since it looks at both names once its
# answer is written.
case_folder saved_anew_up_to_the_write
printf '12\n' >input.txt
REPDIGIT_CALL_LOG=$work/written timeout 30 wine "$seam_program" 2>/dev/null
up_to_the_write=$(grep -m 1 -nx 'WriteFile output.txt' "$work/written" | cut -d: -f1)
for ((i = 1; i <= up_to_the_write; ++i)); do
  save_anew_after "$i"
  rm -f "$paused"
  finish_paused
  expect "the exit status, saved after call $i" "$status" 0
  expect "output.txt, saved after call $i" "$(od -An -c output.txt | tr -s ' ')" " 7 1 \\r \\n"
done

# input.txt deleted once the run has opened it, and output.txt made a link to its name: the run
# makes input.txt through the link, refuses it, and leaves it; a file that the user saves as
# input.txt after a later call keeps what it holds.
case_folder saved_over_the_file_that_the_run_made
printf '12\n' >input.txt
REPDIGIT_CALL_LOG=$work/opens timeout 30 wine "$seam_program" 2>/dev/null
# The open of input.txt: its first CreateFileW.
opened=$(grep -m 1 -nx 'CreateFileW input.txt' "$work/opens" | cut -d: -f1)
rm output.txt
start_paused "$opened"
expect "the run" "$(wait_for_pause "$opened")" "paused after call $opened"
rm input.txt
ln -s input.txt output.txt
rm -f "$paused"
finish_paused
expect "the exit status" "$status" 1
expect "the message" "$message" "$same_file_message"
expect "input.txt" "$(cat input.txt)" ""
for ((i = opened + 1; i <= opened + 7; ++i)); do
  rm -f input.txt output.txt
  printf '12\n' >input.txt
  printf '%s\n' "$users" >"$work/users.txt"
  start_paused "$opened,$i"
  expect "the run" "$(wait_for_pause "$opened")" "paused after call $opened"
  rm input.txt
  ln -s input.txt output.txt
  rm -f "$paused"
  # The refusal's calls, and any after them: a run that has ended leaves the user's file as it is.
  [[ $(wait_for_pause "$i") == ended ]] || :
  mv "$work/users.txt" input.txt
  rm -f "$paused"
  finish_paused
  expect "the exit status, saved after call $i" "$status" 1
  expect "input.txt, saved after call $i" "$(cat input.txt)" "$users"
done

# The usage written into a pipe whose reader has gone: the reason is the system's for it.
case_folder help_into_a_pipe_without_a_reader
status=0
perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; close $w; exec @ARGV' \
  timeout 30 wine "$program" --help 2>"$work/err" || status=$?
expect "the exit status" "$status" 1
expect "the message" "$(tr -d '\r' <"$work/err")" "repdigit: standard output: $(words 233)"  # ERROR_PIPE_NOT_CONNECTED

# Standard error a terminal, which wine makes a console: the message goes to the console as text
# (WriteConsoleW, as the seam's log shows), and its line ends in CR LF, as the terminal shows once
# told to add no CR of its own.
case_folder error_on_a_console
printf -v command 'stty -onlcr cols 1000 && timeout 30 wine %q' "$program"
status=0
timeout 60 script -qec "$command" /dev/null </dev/null >"$work/console" 2>&1 || status=$?
expect "the exit status" "$status" 1
# What the terminal got, without its escape sequences; the dot keeps the line end. The terminal
# is wide, so that the console does not wrap the line.
expect "what the console shows" "$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console" && echo .)" \
  "repdigit: $(winepath -w "$PWD")\\input.txt: $no_such_file"$'\r\n.'
printf -v command 'stty -onlcr && REPDIGIT_CALL_LOG=%q timeout 30 wine %q' "$work/console_calls" \
  "$seam_program"
timeout 60 script -qec "$command" /dev/null </dev/null >/dev/null 2>&1 || true
expect "the calls that wrote to the console" \
  "$(grep -c '^WriteConsoleW standard error' "$work/console_calls" || true)" 1

# While a run waits for the lock that a Unix program holds, input.txt is made a symbolic link to
# output.txt: the run looks at input.txt's name again once it has the lock, and refuses.
case_folder linked_during_the_wait
printf '12\n' >input.txt
printf '77\r\n' >output.txt
mkfifo holder_input
perl -MFcntl -e '
  # Holds an fcntl write lock on the whole of the file until its standard input ends.
  open(my $fh, "+<", $ARGV[0]) or die "open: $!";
  my $whole = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
  fcntl($fh, F_SETLK, $whole) or die "lock: $!";
  $| = 1; print "locked\n"; <STDIN>;' output.txt <holder_input >holder_output &
holder=$!
exec 4>holder_input
for ((tries = 0; tries < 3000; ++tries)); do
  [[ -s holder_output ]] && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.01
done
expect "what the lock holder says" "$(cat holder_output)" locked
(
  exec 4>&-
  REPDIGIT_CALL_LOG=$work/calls timeout 30 wine "$seam_program" 2>"$work/err"
) &
waiting=$!
# The run waits once its last call is the lock's.
wait_for_the_lock "$work/calls"
expect "the run's last call before the relink" "$(tail -n 1 "$work/calls" 2>/dev/null)" "LockFileEx output.txt"
ln -sf output.txt input.txt
exec 4>&-
wait "$holder" || true
holder=""
status=0
wait "$waiting" || status=$?
message=$(tr -d '\r' <"$work/err")
expect "the exit status" "$status" 1
expect "the message" "$message" "$same_file_message"
expect "output.txt" "$(od -An -c output.txt | tr -s ' ')" " 7 7 \\r \\n"

# Where a file system gives no file index, which the test build plays by reading every index as 0,
# the full paths tell that output.txt, a symbolic link to input.txt, is input.txt's file.
case_folder same_file_without_indexes
printf '12\n' >input.txt
ln -s input.txt output.txt
status=0
REPDIGIT_INDEX_ZERO=1 timeout 30 wine "$seam_program" 2>"$work/err" || status=$?
message=$(tr -d '\r' <"$work/err")
expect "the exit status" "$status" 1
expect "the message" "$message" "$same_file_message"
expect "input.txt" "$(cat input.txt)" 12

# output.txt a named pipe that a Unix program reads: it gets the answer, as on Linux.
case_folder output_a_pipe_with_a_reader
printf '12\n' >input.txt
mkfifo output.txt
# The reader's open and the test's own for writing wait for each other; the test's keeps the pipe
# open until the run has it.
od -An -c <output.txt >"$work/read" &
reader=$!
exec 6>output.txt
run 6>&-
exec 6>&-
wait "$reader" || true
expect "the exit status" "$status" 0
expect "the message" "$message" ""
expect "what the reader got" "$(tr -s ' ' <"$work/read")" " 4 3 \\r \\n"

busy=$(words 32)  # ERROR_SHARING_VIOLATION

# input.txt held open without sharing reading, as a spreadsheet program holds it for reading, or
# another for deleting: the run says so in the system's words for it, rather than "Permission
# denied", and empties output.txt, as for any input.txt that cannot be opened.
for held in "r -" "d d"; do
  case_folder "input_held_without_sharing_${held// /_}"
  printf '12\n' >input.txt
  printf 'old\r\n' >output.txt
  # shellcheck disable=SC2086 # the access and the sharing, two words
  hold input.txt $held
  run
  release
  expect "the exit status" "$status" 1
  expect "the message" "$message" "repdigit: input.txt: $busy"
  expect "output.txt" "$(cat output.txt)" ""
done

# output.txt held open for deleting, shared only for deleting: the run says so, and leaves it as it
# is.
case_folder output_held_for_deleting
printf '12\n' >input.txt
printf 'old\r\n' >output.txt
hold output.txt d d
run
release
expect "the exit status" "$status" 1
expect "the message" "$message" "repdigit: output.txt: $busy"
expect "output.txt" "$(cat output.txt)" $'old\r'

# A Windows program's lock on one byte far from the start, at 2^40: the run's lock covers the
# whole file, so it waits, and goes on once that lock is let go of.
case_folder locked_far_from_the_start
printf '12\n' >input.txt
printf 'old\r\n' >output.txt
hold output.txt rw rwd $((1 << 40))
(
  exec 5>&-
  REPDIGIT_CALL_LOG=$work/calls_far timeout 30 wine "$seam_program" 2>"$work/err"
) &
waiting=$!
wait_for_the_lock "$work/calls_far"
# Still waiting a second later: a run that took no notice of that lock has ended by then.
for ((tries = 0; tries < 100; ++tries)); do
  kill -0 "$waiting" 2>/dev/null || break
  sleep 0.01
done
expect "whether the run waited" "$(kill -0 "$waiting" 2>/dev/null && echo waited || echo ended)" waited
expect "output.txt while the lock is held" "$(cat output.txt)" $'old\r'
release
status=0
wait "$waiting" || status=$?
expect "the exit status" "$status" 0
expect "output.txt" "$(od -An -c output.txt | tr -s ' ')" " 4 3 \\r \\n"

finish
