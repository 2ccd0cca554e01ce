#!/usr/bin/env bash
# packaging/reproduce's whole run, whose platforms are built again side by side, in a copy of the
# tree in the folder FOLDER that holds no sources, where two platforms have a build and a package:
# one platform at a time and side by side, it fails each of the two, as their second builds fail,
# in the list's order, and still ends on its line of the skipped platforms.
# Usage: tests/packaging_reproduce_test.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:?usage: tests/packaging_reproduce_test.sh FOLDER}
rm -rf "$folder" && mkdir -p "$folder"
tree=$folder/tree
mkdir -p "$tree/packaging" "$tree/cmake"
cp packaging/reproduce "$tree/packaging/"
cp CMakePresets.json "$tree/"
cp cmake/platforms.cmake "$tree/cmake/"
for preset in i386 s390x; do
  mkdir "$tree/build-$preset"
  echo "CMAKE_BUILD_TYPE:STRING=Release" >"$tree/build-$preset/CMakeCache.txt"
  echo "not a package" >"$tree/build-$preset/repdigit_1.0_$preset.deb"
done

# One at a time (nproc says what OMP_NUM_THREADS says), so that the first's status is collected
# after the wait that made room for the second, then side by side.
for at_once in 1 ""; do
  if out=$(OMP_NUM_THREADS=$at_once "$tree/packaging/reproduce" 2>&1); then
    printf '%s\n' "$out"
    echo "packaging_reproduce_test: the run passed two platforms whose second builds fail" && exit 1
  fi
  failures=$(grep -E '^packaging/reproduce: [a-z0-9-]+ fails, ' <<<"$out" | cut -d ' ' -f 2 | tr '\n' ' ')
  if [[ $failures != "i386 s390x " ]]; then
    printf '%s\n' "$out"
    echo "packaging_reproduce_test: the run failed ${failures:-nothing}, not i386 then s390x" && exit 1
  fi
  if [[ $(tail -n 1 <<<"$out") != "packaging/reproduce: skipped, with no package built: "* ]]; then
    printf '%s\n' "$out"
    echo "packaging_reproduce_test: the run did not end on its line of the skipped platforms" && exit 1
  fi
  echo "the whole run, ${at_once:-$(nproc)} at once, fails i386 then s390x and names the skipped"
done
