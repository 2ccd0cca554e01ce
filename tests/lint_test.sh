#!/usr/bin/env bash
# tools/lint's whole run, and the fixtures of its modes (tests/check_modes.txt runs each mode on
# its fixture).
#   tests/lint_test.sh fixture FOLDER NAME [SED]: writes tests/fixtures/lint/NAME.cpp.txt into
#     FOLDER, with a compile database of its own, the sed script SED applied to it where given;
#   tests/lint_test.sh readings FOLDER: tools/lint_readings.cmake keeps both entries of a source
#     that reads a define that they differ by, or that they compile with other flags, and one of a
#     source that reads none of it;
#   tests/lint_test.sh jobs [JOBS]: the whole run's jobs (or the list JOBS, a fixture) format every
#     source, shellcheck every script (an executable, or a file named *.sh), clang-tidy every C++
#     source and cppcheck every build.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0

# Writes the fixture tests/fixtures/lint/$2.cpp.txt into the folder $1 (inside the tree, whose
# .clang-tidy clang-tidy reads), with the sed script $3 applied where given, and a compile database
# of it alone in FOLDER/db (cppcheck leaves out the files in its database's folder);
# after_an_assertion, a test's, with the tests' own clang-tidy settings.
fixture() {
  local folder=$1 name=$2 edit=${3:-} flags=""
  mkdir -p "$folder/db"
  sed -e "${edit:-p;d}" "tests/fixtures/lint/$name.cpp.txt" >"$folder/$name.cpp"
  if [[ -n $edit ]] && cmp -s "tests/fixtures/lint/$name.cpp.txt" "$folder/$name.cpp"; then
    echo "lint_test: the sed script $edit changes nothing in $name" && exit 1
  fi
  if [[ $name == after_an_assertion ]]; then
    cp tests/.clang-tidy "$folder/.clang-tidy"
    flags="-isystem /usr/src/googletest/googletest/include "
  fi
  printf '[{"directory": "%s", "file": "%s/%s.cpp", "command": "c++ -std=c++20 %s-c %s.cpp"}]\n' \
    "$folder" "$folder" "$name" "$flags" "$name" >"$folder/db/compile_commands.json"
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
  cmake -D DB="$folder/db" -D OUT="$folder/out" -P "${LINT_READINGS:-tools/lint_readings.cmake}"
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
  if [[ -n $1 ]]; then cp "$1" "$jobs"; else tools/lint --jobs >"$jobs"; fi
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
  fixture) fixture "${2:?usage: tests/lint_test.sh fixture FOLDER NAME [SED]}" "${3:?usage: tests/lint_test.sh fixture FOLDER NAME [SED]}" "${4:-}" ;;
  readings) readings "${2:?usage: tests/lint_test.sh readings FOLDER}" ;;
  jobs) jobs "${2:-}" ;;
  *) echo "usage: tests/lint_test.sh fixture FOLDER NAME [SED] | readings FOLDER | jobs [JOBS]" >&2 && exit 2 ;;
esac
exit $failed
