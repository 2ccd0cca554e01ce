#!/usr/bin/env bash
# Every call that the Windows platform layer makes to a DLL goes through system_call, so that the
# test build logs, fails and pauses it: each function that its object imports is one that the
# source names to system_call, and is called no more often than it is named there. Only the calls
# below, which ask nothing of the system, are made directly.
# First, the fixture FIXTURE_LIBRARY, built from FIXTURE_SOURCE with one call off the seam, must
# fail the check.
# Usage: seam_imports.sh NM POINTER_SIZE LIBRARY SOURCE FIXTURE_LIBRARY FIXTURE_SOURCE
set -euo pipefail

nm=$1
pointer_size=$2

# The thread's own error, and conversions between encodings.
not_calls=" GetLastError SetLastError MultiByteToWideChar WideCharToMultiByte "
# The C run time's calls on files and descriptors: the layer works on handles alone.
crt_file_calls=" _open _wopen _sopen _wsopen _read _write _close _lseek _lseeki64 _chsize _chsize_s \
_get_osfhandle _open_osfhandle _fileno _dup _dup2 _commit _locking fopen _wfopen "

# Says what LIBRARY, built from SOURCE, calls off the seam; fails where it calls anything so.
check() {
  local library=$1 source=$2 imports failures symbol name through_seam made
  imports=$("$nm" -u "$library" | sed -n 's/^ *U __imp_//p' | sort -u)
  failures=0
  for symbol in $("$nm" -u "$library" | sed -n 's/^ *U \(__imp_\)\{0,1\}//p' | sort -u); do
    name=${symbol%@*}
    if [[ $pointer_size == 4 ]]; then name=${name#_}; fi
    if [[ $crt_file_calls == *" $name "* ]]; then
      echo "seam_imports: $name is a C run-time file call, where the layer works on handles"
      failures=$((failures + 1))
    fi
  done
  for symbol in $imports; do
    name=${symbol%@*}
    # 32-bit x86 names carry one more underscore before the C name.
    if [[ $pointer_size == 4 ]]; then name=${name#_}; fi
    [[ $not_calls == *" $name "* ]] && continue
    through_seam=$(grep -c -F "system_call(\"$name\"" "$source" || true)
    made=$(grep -o -E "(^|[^A-Za-z0-9_\"])$name\(" "$source" | wc -l)
    if ((through_seam == 0)); then
      echo "seam_imports: $name is called, but never through system_call"
      failures=$((failures + 1))
    elif ((made > through_seam)); then
      echo "seam_imports: $name is called $made times, but only $through_seam through system_call"
      failures=$((failures + 1))
    fi
  done
  if [[ -z $imports ]]; then
    echo "seam_imports: $library imports nothing, which no platform layer does"
    failures=$((failures + 1))
  fi
  echo "seam_imports: $(wc -w <<<"$imports") imports, $failures off the seam"
  ((failures == 0))
}

fixture_said=$(check "$5" "$6") && fixture_passed=yes || fixture_passed=no
printf '%s\n' "$fixture_said" | sed 's/^/fixture: /'
expected="seam_imports: CloseHandle is called 2 times, but only 1 through system_call"
if [[ $fixture_passed == yes || $fixture_said != *"$expected"* ]]; then
  echo "seam_imports: the fixture $6 did not fail with: $expected"
  exit 1
fi
check "$3" "$4"
