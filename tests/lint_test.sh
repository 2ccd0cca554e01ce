#!/usr/bin/env bash
# tools/lint's modes and its whole run.
#   tests/lint_test.sh modes FOLDER: each of --shellcheck, --tidy and --cppcheck, as the whole run
#     runs it, fails its fixture in tests/fixtures/lint/ (copied into FOLDER, with a compile
#     database of its own) for the finding that the fixture holds; and --tidy, with the tests' own
#     settings, a fault after a test's first assertion;
#   tests/lint_test.sh readings FOLDER: tools/lint_readings.cmake keeps both entries of a source
#     that reads a define that they differ by, or that they compile with other flags, and one of a
#     source that reads none of it;
#   tests/lint_test.sh jobs: the whole run's jobs format every source, shellcheck every script (an
#     executable, or a file named *.sh), clang-tidy every C++ source and cppcheck every build.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0

modes() {
  local folder=$1 mode finding arguments out
  rm -rf "$folder" && mkdir -p "$folder"
  # clang-tidy reads .clang-tidy from the folders above the file: FOLDER is inside the tree.
  for file in tidy_finding cppcheck_finding; do
    cp "tests/fixtures/lint/$file.cpp.txt" "$folder/$file.cpp"
  done
  mkdir "$folder/tidy" "$folder/cppcheck"
  for mode in tidy cppcheck; do
    printf '[{"directory": "%s", "file": "%s/%s_finding.cpp", "command": "c++ -std=c++20 -c %s_finding.cpp"}]\n' \
      "$folder" "$folder" "$mode" "$mode" >"$folder/$mode/compile_commands.json"
  done
  # A test's fault after its first assertion, read with the tests' own clang-tidy settings.
  mkdir "$folder/tests"
  cp tests/.clang-tidy "$folder/tests/.clang-tidy"
  cp tests/fixtures/lint/after_an_assertion.cpp.txt "$folder/tests/after_an_assertion.cpp"
  printf '[{"directory": "%s", "file": "%s/after_an_assertion.cpp", "command": "c++ -std=c++20 -isystem /usr/src/googletest/googletest/include -c after_an_assertion.cpp"}]\n' \
    "$folder/tests" "$folder/tests" >"$folder/tests/compile_commands.json"
  while read -r mode finding arguments; do
    read -ra arguments <<<"${arguments//FOLDER/$folder}"
    if out=$(tools/lint "--$mode" "${arguments[@]}" 2>&1); then
      printf '%s\n' "$out"
      echo "lint_test: tools/lint --$mode passed its fixture, which holds $finding" && failed=1
    elif [[ $out != *"$finding"* ]]; then
      printf '%s\n' "$out"
      echo "lint_test: tools/lint --$mode failed, but not for $finding" && failed=1
    else
      echo "tools/lint --$mode fails its fixture for $finding"
    fi
  done <<'CASES'
shellcheck SC2086 tests/fixtures/lint/unquoted.sh.txt
shellcheck early_reader.sh.txt:6: tests/fixtures/lint/early_reader.sh.txt
tidy performance-unnecessary-copy-initialization FOLDER/tidy FOLDER/tidy_finding.cpp
tidy clang-analyzer-core.NullDereference FOLDER/tests FOLDER/tests/after_an_assertion.cpp
cppcheck arrayIndexOutOfBounds FOLDER/cppcheck FOLDER/cppcheck_finding.cpp
CASES
}

readings() {
  local folder=$1 entry file flags entries=() kept
  rm -rf "$folder" && mkdir -p "$folder/db" "$folder/out"
  printf '#ifdef SEAM\nint seam();\n#endif\n' >"$folder/reads.cpp"
  printf 'int plain();\n' >"$folder/ignores.cpp"
  for entry in "reads.cpp -DSEAM" "reads.cpp" "ignores.cpp -DSEAM" "ignores.cpp" "ignores.cpp -Wall"; do
    read -r file flags <<<"$entry"
    entries+=("$(printf '{"directory": "%s", "command": "c++ %s -o %s.o -c %s", "file": "%s/%s"}' \
      "$folder" "${flags:-}" "$file" "$file" "$folder" "$file")")
  done
  (IFS=, && echo "[${entries[*]}]") >"$folder/db/compile_commands.json"
  cmake -D DB="$folder/db" -D OUT="$folder/out" -P tools/lint_readings.cmake
  kept=$(sed -n 's|.*"file" : ".*/\(.*\)".*|\1|p' "$folder/out/compile_commands.json" | sort | uniq -c |
    awk '{ printf "%s %s, ", $1, $2 }')
  if [[ $kept != "2 ignores.cpp, 2 reads.cpp, " ]]; then
    echo "lint_test: of reads.cpp twice and ignores.cpp three times, tools/lint_readings.cmake kept $kept"
    failed=1
  else
    echo "tools/lint_readings.cmake keeps a source's readings and drops its repeats"
  fi
}

# Fails where the job list lacks a job "$1 ... $2 ..." (a mode, then the file among its arguments).
has_job() {
  grep -qE -- "^$1( | .* )$2( |$)" "$jobs" || { echo "lint_test: the whole run does not run $1 on $2" && failed=1; }
}

jobs() {
  local file build
  jobs=$(mktemp)
  tools/lint --jobs >"$jobs"
  while read -r file; do has_job --format "$file"; done < <(git ls-files '*.cpp' '*.h' '*.c')
  while read -r file; do has_job --tidy "[^ ]+ $file"; done < <(git ls-files '*.cpp')
  while read -r file; do has_job --shellcheck "$file"; done < <(
    git ls-files -s | awk '$1 == "100755" { print $4 }'
    git ls-files '*.sh')
  for build in build build-bench build-fuzz build-exhaustive build-windows; do
    grep -qE -- "^--cppcheck $build( |$)" "$jobs" || { echo "lint_test: the whole run does not cppcheck $build" && failed=1; }
  done
  ((failed == 1)) || echo "the whole run formats every source, shellchecks every script, tidies every C++ source and cppchecks every build"
  rm "$jobs"
}

# Where a tool is missing the test is skipped (77), but in CI, which installs them all.
for tool in clang-format clang-tidy cppcheck shellcheck; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint_test: no $tool"
    if [[ -v CI ]]; then exit 1; else exit 77; fi
  fi
done
case ${1:-} in
  modes) modes "${2:?usage: tests/lint_test.sh modes FOLDER}" ;;
  readings) readings "${2:?usage: tests/lint_test.sh readings FOLDER}" ;;
  jobs) jobs ;;
  *) echo "usage: tests/lint_test.sh modes FOLDER | readings FOLDER | jobs" >&2 && exit 2 ;;
esac
exit $failed
