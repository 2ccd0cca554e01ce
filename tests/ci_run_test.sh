#!/usr/bin/env bash
# .ci/run, copied into a tree where every tool that it starts is tests/fixtures/ci/stub.sh: run
# once with every call passing, it must pass, run each check with its arguments and print its
# total; run again failing each of its calls in turn (named by what it runs, since .ci/run starts
# some side by side), it must fail. RUN and SIDE_BY_SIDE name another .ci/run and
# packaging/side_by_side.sh, a fixture with a fault planted; --once runs .ci/run once alone, with
# the call CALL failing (none where empty), and fails where it fails.
#   tests/ci_run_test.sh [--once CALL] CMAKE [RUN [SIDE_BY_SIDE]]
set -euo pipefail
cd "$(dirname "$0")/.."
once=false
if [[ ${1:-} == --once ]]; then once=true once_failing=$2 && shift 2; fi
usage="usage: tests/ci_run_test.sh [--once CALL] CMAKE [RUN [SIDE_BY_SIDE]]"
cmake=${1:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/.ci" "$tree/cmake" "$tree/tools" "$tree/packaging" "$work/bin"
cp "${2:-.ci/run}" "$tree/.ci/run"
cp "${3:-packaging/side_by_side.sh}" "$tree/packaging/side_by_side.sh"
cp cmake/platforms.cmake "$tree/cmake/"
cp CMakePresets.json "$tree/"
stub=$PWD/tests/fixtures/ci/stub.sh
for tool in tools/lint packaging/check packaging/reproduce; do ln -s "$stub" "$tree/$tool"; done
for tool in apt-get dpkg dpkg-architecture cmake chrt; do ln -s "$stub" "$work/bin/$tool"; done
export STUB_TREE=$tree STUB_LOG=$work/calls STUB_ANSWERS=$work/answers
# What the real cmake answers to the two questions that .ci/run asks it, asked once.
mkdir "$STUB_ANSWERS"
for question in "-P cmake/platforms.cmake" "-D WHAT=clang -P cmake/platforms.cmake"; do
  # shellcheck disable=SC2086 # the question is its words
  "$cmake" $question >"$STUB_ANSWERS/$(echo "$question" | tr ' /' '_-')"
done

# .ci/run with the call that $1 names failing ("N CALL", the Nth call whose line is CALL; empty:
# none), and the call that $2 names (a line) sleeping until it is ended; its output in $work/out.
# CTEST_PARALLEL_LEVEL is .ci/run's to set. Every process of the run has STUB_RUN, its own mark, in
# its environment.
runs=0
run() {
  : >"$STUB_LOG" && : >"$STUB_LOG.failed" && : >"$STUB_LOG.env" && rm -f "$STUB_LOG.sleeper"
  runs=$((runs + 1))
  env -u CTEST_PARALLEL_LEVEL STUB_RUN="$work/run$runs" STUB_FAIL="$1" STUB_SLEEP="${2:-}" \
    PATH="$work/bin:$PATH" bash "$tree/.ci/run" >"$work/out" 2>&1
}

# The processes of the last run still there once it has ended, one PID a line: found by the mark in
# their environment, so that one is found at any point of its start (a PID that it wrote itself
# could come after the check).
left_running() {
  grep -lzxF "STUB_RUN=$work/run$runs" /proc/[0-9]*/environ 2>/dev/null | cut -d / -f 3 || true
}

if $once; then
  status=0
  run "$once_failing" || status=$?
  cat "$work/out"
  exit $status
fi

failed=0
if ! run ""; then
  cat "$work/out"
  echo "ci_run_test: .ci/run failed with every tool passing" && exit 1
fi
mapfile -t calls <"$STUB_LOG"

# What .ci/run must call, and nothing else but the installs: each check, every workflow preset that
# CMakePresets.json lists (read here, so that a preset added is a call expected), and the
# exhaustive workflow through chrt. The installs' own calls (apt-get, dpkg, and what they ask
# cmake and dpkg-architecture) are the stub's to answer, not checked here.
expected=("tools/lint " "packaging/check --all" "packaging/reproduce --all")
expected+=("chrt --idle 0 env CTEST_PARALLEL_LEVEL=1 cmake --workflow --preset exhaustive")
cat >"$work/workflows.cmake" <<'EOF'
file(READ ${PRESETS} presets)
string(JSON count LENGTH "${presets}" workflowPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" workflowPresets ${i} name)
  message("${name}")
endforeach()
EOF
workflows=$("$cmake" -D PRESETS=CMakePresets.json -P "$work/workflows.cmake" 2>&1)
while read -r preset; do expected+=("cmake --workflow --preset $preset"); done <<<"$workflows"
printf '%s\n' "${expected[@]}" >"$work/expected"
installs='^(apt-get|dpkg) |^dpkg-architecture -a [a-z0-9]+ -qDEB_HOST_GNU_TYPE$|^cmake (-D WHAT=clang )?-P cmake/platforms\.cmake$'
for call in "${expected[@]}"; do
  if ! grep -qxF -- "$call" "$STUB_LOG"; then
    echo "ci_run_test: .ci/run never ran: $call" && failed=1
  fi
done
for call in "${calls[@]}"; do
  if [[ ! $call =~ $installs ]] && ! grep -qxF -- "$call" "$work/expected"; then
    echo "ci_run_test: .ci/run ran what ci_run_test does not expect: $call" && failed=1
  fi
done

# Each call's surroundings, as the stub logged them: the exhaustive workflow at the lowest priority,
# one test at a time, in a process group of its own (which an early stop ends whole); every other
# call with CTEST_PARALLEL_LEVEL one a processor, at the run's own priority.
processors=$(nproc)
while IFS='|' read -r call level priority group; do
  if [[ $call == "cmake --workflow --preset exhaustive" ]]; then
    [[ $level == CTEST_PARALLEL_LEVEL=1 ]] ||
      { echo "ci_run_test: the exhaustive workflow ran with $level, not 1" && failed=1; }
    [[ $priority == "priority=--idle 0" ]] ||
      { echo "ci_run_test: the exhaustive workflow ran with $priority, not chrt's --idle 0" && failed=1; }
    [[ $group == group=own ]] ||
      { echo "ci_run_test: the exhaustive workflow ran in .ci/run's process group, not in one of its own" && failed=1; }
  else
    [[ $level == "CTEST_PARALLEL_LEVEL=$processors" ]] ||
      { echo "ci_run_test: $call ran with $level, not $processors" && failed=1; }
    [[ $priority == priority= ]] || { echo "ci_run_test: $call ran with $priority" && failed=1; }
  fi
done <"$STUB_LOG.env"
last=$(tail -n 1 "$work/out")
if ! [[ $last =~ ^==\ \.ci/run:\ all\ steps\ passed\ in\ [0-9]+\ s$ ]]; then
  echo "ci_run_test: .ci/run did not end with its total: $last" && failed=1
fi
# A fault found already is not tried against every call: one that leaves the exhaustive workflow
# outside a process group of its own would hold each failing run until its sleeper's end.
((failed == 0)) || exit 1
echo "passing every call: .ci/run passed, having made ${#calls[@]} calls"

# Every call made, failed in turn, with the exhaustive workflow asleep where it has begun by then:
# .ci/run must fail, and leave no job of its running.
sleeper="cmake --workflow --preset exhaustive"
declare -A seen=()
tried=0 slept=0
for call in "${calls[@]}"; do
  seen[$call]=$((${seen[$call]:-0} + 1))
  failing="${seen[$call]} $call"
  if run "$failing" "$sleeper"; then
    echo "ci_run_test: .ci/run passed with call $failing failing" && failed=1
  elif ! grep -qxF "stub: failing call ${seen[$call]} of: $call" "$STUB_LOG.failed"; then
    echo "ci_run_test: .ci/run never made call $failing, which it made passing" && failed=1
  elif grep -q 'all steps passed' "$work/out"; then
    echo "ci_run_test: .ci/run said all steps passed with call $failing failing" && failed=1
  fi
  [[ -s $STUB_LOG.sleeper ]] && slept=$((slept + 1))
  # .ci/run has waited for what it ended: what is still there, it left running.
  mapfile -t left < <(left_running)
  if ((${#left[@]} > 0)); then
    echo "ci_run_test: with call $failing failing, .ci/run left its exhaustive workflow running: ${left[*]}" && failed=1
    kill "${left[@]}" 2>/dev/null || true
  fi
  tried=$((tried + 1))
done
# Each call of the passing run was failed once.
if ((tried != ${#calls[@]})); then
  echo "ci_run_test: failed $tried calls of the ${#calls[@]} that .ci/run made" && failed=1
fi
if ((slept == 0)); then
  echo "ci_run_test: the exhaustive workflow slept in no run that failed a call after it began" && failed=1
fi
((failed == 0)) && echo "failing any call: .ci/run failed and left nothing running"
exit $failed
