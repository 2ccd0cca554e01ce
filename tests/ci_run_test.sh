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
# none); its output in $work/out.
run() {
  : >"$STUB_LOG" && : >"$STUB_LOG.failed"
  STUB_FAIL=$1 PATH=$work/bin:$PATH bash "$tree/.ci/run" >"$work/out" 2>&1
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
mapfile -t platforms < <(cut -d ' ' -f 1 "$STUB_ANSWERS/-P_cmake-platforms.cmake")
expected=("tools/lint " "packaging/check --all" "packaging/reproduce --all")
for preset in default "${platforms[@]}" sanitize fuzz bench exhaustive; do
  expected+=("cmake --workflow --preset $preset")
done
for call in "${expected[@]}"; do
  if ! grep -qxF -- "$call" "$STUB_LOG"; then
    echo "ci_run_test: .ci/run never ran: $call" && failed=1
  fi
done
last=$(tail -n 1 "$work/out")
if ! [[ $last =~ ^==\ \.ci/run:\ all\ steps\ passed\ in\ [0-9]+\ s$ ]]; then
  echo "ci_run_test: .ci/run did not end with its total: $last" && failed=1
fi
echo "passing every call: .ci/run passed, having made ${#calls[@]} calls"

declare -A seen=()
for call in "${calls[@]}"; do
  seen[$call]=$((${seen[$call]:-0} + 1))
  if run "${seen[$call]} $call"; then
    echo "ci_run_test: .ci/run passed with call ${seen[$call]} of $call failing" && failed=1
  elif ! grep -qxF "stub: failing call ${seen[$call]} of: $call" "$STUB_LOG.failed"; then
    echo "ci_run_test: .ci/run never made call ${seen[$call]} of $call, which it made passing" && failed=1
  elif grep -q 'all steps passed' "$work/out"; then
    echo "ci_run_test: .ci/run said all steps passed with call ${seen[$call]} of $call failing" && failed=1
  fi
done
((failed == 0)) && echo "failing any call: .ci/run failed"
exit $failed
