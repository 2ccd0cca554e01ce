#!/usr/bin/env bash
# packaging/check's checks, each on a fixture made to fail it (tests/fixtures/packaging/), in the
# folder FOLDER:
#   messages FOLDER: a manual whose first message the README does not list fails --messages, and
#     the whole run, in a copy of the tree that holds it; the tree's own manual passes;
#   windows FOLDER: a Windows program that needs libstdc++-6.dll fails --linked-alone, and the same
#     program linked statically passes (skipped, 77, without mingw-w64's g++, but in CI);
#   suites FOLDER RUN_TEST WRONG RIGHT: given a build whose second end-to-end suite is RUN_TEST's
#     table of answers, --suites fails the program WRONG, on its answers, and passes RIGHT;
#   readme FOLDER: in a copy of the tree with a build folder of its own, --readme-paths passes a
#     README that names its program, and a build folder that is not there, which it names; and
#     fails a README that names a file that the build folder does not hold, and a build whose
#     install leaves a file that the README's removal line does not remove;
#   zip FOLDER CMAKE PAGE: a zip made as the package's is, its manual the page PAGE rendered by the
#     build's own rule, passes --zip; with one LF line among the LICENSE's CR LF lines, it fails;
#   platforms FOLDER: in a copy of the tree where two platforms' .deb files are not packages, the
#     whole run, one platform at a time and side by side, fails each of the two, in the list's
#     order, and still ends on its line of the skipped platforms;
#   windows-words FOLDER: in a copy of the tree whose manual's Windows page names ulimit, fcntl,
#     flock, /home/ or $?, each in turn, that page rendered as the build renders it fails
#     --manual-text, and the tree's own passes; the zip's README.txt passes --windows-text, and
#     with a $? added fails it (skipped, 77, without mandoc, but in CI);
#   reproduce FOLDER: the same of packaging/reproduce, in a copy of the tree that holds no sources,
#     where two platforms have a build and a package, whose second builds fail; and each second
#     build says that it saw other surroundings, which it records before it builds;
#   rebuilds FOLDER: packaging/reproduce in a tree of its own (tests/fixtures/reproduce/tree/), a
#     git repository whose two platforms build again: it passes the one whose package has the same
#     bytes, and fails the one whose package holds its build folder, each build varied.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${2:?usage: tests/packaging_check_test.sh messages|windows|suites|readme|zip|platforms|windows-words|reproduce|rebuilds FOLDER ...}
rm -rf "$folder" && mkdir -p "$folder"

# Runs the whole run of the script $1 (packaging/check or packaging/reproduce, in a copy of the
# tree) where i386 and s390x fail and every other platform is skipped: one platform at a time (nproc
# says what OMP_NUM_THREADS says), so that the first's status is collected after the wait that made
# room for the second, then side by side. Each run must fail both, in the list's order, as lines
# that the pattern $2 starts, and end on its line of the skipped platforms.
fails_each_platform() {
  local script=$1 pattern=$2 name=${1##*/} at_once out failures
  for at_once in 1 ""; do
    if out=$(OMP_NUM_THREADS=$at_once "$script" 2>&1); then
      printf '%s\n' "$out"
      echo "packaging_check_test: packaging/$name passed two platforms made to fail" && exit 1
    fi
    failures=$(grep -E "^packaging/$name: [a-z0-9-]+ $pattern" <<<"$out" | cut -d ' ' -f 2 | tr '\n' ' ')
    if [[ $failures != "i386 s390x " ]]; then
      printf '%s\n' "$out"
      echo "packaging_check_test: packaging/$name failed ${failures:-nothing}, not i386 then s390x" && exit 1
    fi
    if [[ $(tail -n 1 <<<"$out") != "packaging/$name: skipped, with no package built: "* ]]; then
      printf '%s\n' "$out"
      echo "packaging_check_test: packaging/$name did not end on its line of the skipped platforms" && exit 1
    fi
    if [[ $name == reproduce ]]; then saw_varied "$out" i386 s390x; fi
    echo "packaging/$name's whole run, ${at_once:-$(nproc)} at once, fails i386 then s390x and names the skipped"
  done
}

# Fails unless packaging/reproduce's output $1 says of each platform $2... that its second build saw
# other surroundings, each of those that it varies (as root, the host too).
saw_varied() {
  local out=$1 varies="date zone locale kernel folder" preset
  shift
  if ((EUID == 0)); then varies+=" host"; fi
  for preset; do
    grep -qxF "the second $preset build saw another $varies" <<<"$out" || {
      printf '%s\n' "$out"
      echo "packaging_check_test: packaging/reproduce did not vary each of $varies for $preset" && exit 1
    }
  done
}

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
    cp packaging/check packaging/side_by_side.sh "$folder/tree/packaging/"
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
  readme)
    tree=$folder/tree
    bash tests/fixtures/packaging/readme_tree.sh "$tree"
    out=$("$tree/packaging/check" --readme-paths)
    printf '%s\n' "$out"
    [[ $(tail -n 1 <<<"$out") == "packaging/check: README.md's paths not checked, with no build: build-windows" ]] ||
      { echo "packaging_check_test: --readme-paths did not name build-windows, which it skipped" && exit 1; }
    bash tests/fixtures/packaging/readme_tree.sh "$tree" missing
    must_fail "README.md names build/missing.txt, which its build folder does not hold" \
      "$tree/packaging/check" --readme-paths
    bash tests/fixtures/packaging/readme_tree.sh "$tree" leaves
    must_fail "the README's removal line leaves files installed" "$tree/packaging/check" --readme-paths
    ;;
  zip)
    command -v mandoc >/dev/null || { echo "no mandoc" && exit 77; }
    packaging/check --zip "$(bash tests/fixtures/packaging/zip.sh "$folder/clean" "$3" "$4")"
    must_fail "LICENSE.txt is not CR LF text" \
      packaging/check --zip "$(bash tests/fixtures/packaging/zip.sh "$folder/lf" "$3" "$4" lf)"
    ;;
  platforms)
    tree=$folder/tree
    mkdir -p "$tree/doc" "$tree/packaging" "$tree/cmake" "$tree/build-i386" "$tree/build-s390x"
    cp packaging/check packaging/side_by_side.sh "$tree/packaging/"
    cp CMakeLists.txt CMakePresets.json README.md LICENSE main.cpp "$tree/"
    cp doc/repdigit.1.in doc/maintainers.md "$tree/doc/"
    cp cmake/platforms.cmake "$tree/cmake/"
    echo "not a package" >"$tree/build-i386/repdigit_1.0_i386.deb"
    echo "not a package" >"$tree/build-s390x/repdigit_1.0_s390x.deb"
    fails_each_platform "$tree/packaging/check" "fails its check"
    ;;
  windows-words)
    if ! command -v mandoc >/dev/null; then
      echo "packaging_check_test: no mandoc"
      if [[ -v CI ]]; then exit 1; else exit 77; fi
    fi
    tree=$folder/tree
    mkdir -p "$tree/doc" "$tree/packaging"
    cp packaging/check packaging/side_by_side.sh "$tree/packaging/"
    cp CMakeLists.txt "$tree/"
    version=$(sed -nE 's/^project\(repdigit VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
    # The tree's Windows page as the build makes it and renders it as text, from its source.
    windows_text() {
      cmake -D SOURCE="$tree/doc/repdigit.1.in" -D SYSTEM=windows -D PAGE="$folder/windows.1" \
        -D PROJECT_VERSION="$version" -P cmake/manual-page.cmake
      cmake -D MANDOC="$(command -v mandoc)" -D PAGE="$folder/windows.1" -D TEXT="$1" \
        -P cmake/render-manual.cmake
    }
    cp doc/repdigit.1.in "$tree/doc/"
    windows_text "$folder/repdigit.txt"
    "$tree/packaging/check" --manual-text "$folder/repdigit.txt"
    for word in 'ulimit -f' 'fcntl(2)' 'flock(1)' /home/you 'echo $?'; do
      # After the first line of the Windows page's own.
      awk -v word="$word" '{ print } $0 == ".\\\" windows" && !done { print "Type " word " there."; done = 1 }' \
        doc/repdigit.1.in >"$tree/doc/repdigit.1.in"
      windows_text "$folder/planted.txt"
      must_fail "names Unix's own" "$tree/packaging/check" --manual-text "$folder/planted.txt"
    done
    packaging/check --windows-text packaging/README.txt
    { cat packaging/README.txt && echo 'Type echo $? to see the exit status.'; } >"$folder/README.txt"
    must_fail "names Unix's own" packaging/check --windows-text "$folder/README.txt"
    ;;
  reproduce)
    tree=$folder/tree
    mkdir -p "$tree/packaging" "$tree/cmake"
    cp packaging/reproduce packaging/side_by_side.sh "$tree/packaging/"
    cp CMakePresets.json "$tree/"
    cp cmake/platforms.cmake "$tree/cmake/"
    for preset in i386 s390x; do
      mkdir "$tree/build-$preset"
      echo "CMAKE_BUILD_TYPE:STRING=Release" >"$tree/build-$preset/CMakeCache.txt"
      echo "not a package" >"$tree/build-$preset/repdigit_1.0_$preset.deb"
    done
    fails_each_platform "$tree/packaging/reproduce" "fails, "
    ;;
  rebuilds)
    tree=$folder/tree
    bash tests/fixtures/reproduce/tree.sh "$tree"
    if out=$("$tree/packaging/reproduce" 2>&1); then
      printf '%s\n' "$out"
      echo "packaging_check_test: packaging/reproduce passed a rebuild with other bytes" && exit 1
    fi
    printf '%s\n' "$out"
    saw_varied "$out" i386 s390x
    grep -qxF "the same bytes in both builds: build-i386/repdigit_1.0_i386.deb" <<<"$out" ||
      { echo "packaging_check_test: packaging/reproduce did not find i386's package the same" && exit 1; }
    grep -qF "packaging/reproduce: build-s390x/repdigit_1.0_s390x.deb differs from its rebuild elsewhere" <<<"$out" ||
      { echo "packaging_check_test: packaging/reproduce did not find s390x's package other" && exit 1; }
    grep -qxF "packaging/reproduce: s390x fails, exit status 1 (its output above)" <<<"$out" ||
      { echo "packaging_check_test: packaging/reproduce did not fail s390x" && exit 1; }
    if grep -qF "i386 fails" <<<"$out"; then
      echo "packaging_check_test: packaging/reproduce failed i386, whose rebuild has the same bytes" && exit 1
    fi
    ;;
  *) echo "usage: tests/packaging_check_test.sh messages|windows|suites|readme|zip|platforms|windows-words|reproduce|rebuilds FOLDER ..." >&2 && exit 2 ;;
esac
