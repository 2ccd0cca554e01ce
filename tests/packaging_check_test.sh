#!/usr/bin/env bash
# packaging/check's checks, each on a fixture made to fail it (tests/fixtures/packaging/), in the
# folder FOLDER:
#   messages FOLDER: a manual whose first message the README does not list fails --messages, and
#     the whole run, in a copy of the tree that holds it; the tree's own manual passes;
#   windows FOLDER: a Windows program that needs libstdc++-6.dll fails --linked-alone, and the same
#     program linked statically passes (skipped, 77, without mingw-w64's g++, but in CI);
#   suites FOLDER RUN_TEST WRONG RIGHT: given a build whose end-to-end suite is RUN_TEST's table of
#     answers, --suites fails the program WRONG, on its answers, and passes RIGHT.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${2:?usage: tests/packaging_check_test.sh messages|windows|suites FOLDER ...}
rm -rf "$folder" && mkdir -p "$folder"

# Runs packaging/check ($2...), which must fail, and with a message that holds $1.
must_fail() {
  local expected=$1 out
  shift
  if out=$("$@" 2>&1); then
    printf '%s\n' "$out"
    echo "packaging_check_test: $* passed" && exit 1
  elif [[ $out != *"$expected"* ]]; then
    printf '%s\n' "$out"
    echo "packaging_check_test: $* failed, but not with: $expected" && exit 1
  fi
  echo "$* fails: $expected"
}

case $1 in
  messages)
    mkdir -p "$folder/tree/doc" "$folder/tree/packaging" "$folder/tree/cmake"
    cp packaging/check "$folder/tree/packaging/"
    cp CMakeLists.txt CMakePresets.json README.md "$folder/tree/"
    cp cmake/platforms.cmake "$folder/tree/cmake/"
    awk '/^\.Sh DIAGNOSTICS/ { seen = 1 }
      seen && !done && /^repdigit: / { $0 = $0 " (drifted)"; done = 1 }
      { print }' doc/repdigit.1.in >"$folder/tree/doc/repdigit.1.in"
    packaging/check --messages doc/repdigit.1.in README.md
    must_fail "messages differ" packaging/check --messages "$folder/tree/doc/repdigit.1.in" README.md
    must_fail "messages differ" "$folder/tree/packaging/check"
    ;;
  windows)
    cxx=i686-w64-mingw32-g++-posix
    if ! command -v "$cxx" >/dev/null; then
      echo "packaging_check_test: no $cxx"
      if [[ -v CI ]]; then exit 1; else exit 77; fi
    fi
    source=tests/fixtures/packaging/needs_libstdcxx.cpp.txt
    "$cxx" -x c++ "$source" -o "$folder/dynamic.exe"
    "$cxx" -x c++ "$source" -static -o "$folder/static.exe"
    packaging/check --linked-alone "$folder/static.exe"
    must_fail "libstdc++-6.dll" packaging/check --linked-alone "$folder/dynamic.exe"
    ;;
  suites)
    cmake -S tests/fixtures/packaging/end_to_end -B "$folder/build" -D RUN_TEST="$3" >/dev/null
    must_fail '"1 1\r\n"' packaging/check --suites "$folder/build" "$4"
    packaging/check --suites "$folder/build" "$5"
    ;;
  *) echo "usage: tests/packaging_check_test.sh messages|windows|suites FOLDER ..." >&2 && exit 2 ;;
esac
