#!/usr/bin/env bash
# Every call that the platform layer makes to the system goes through system_call, by a row of its
# system's table of calls (calls_posix.h, calls_windows.h), so that the test build logs, fails and
# pauses it: each function that the layer's object imports is one that a row names, and the source
# calls no row's function but through the row. Only the functions below, which ask nothing of the
# system, are called directly.
# First, the fixture FIXTURE_LIBRARY, built from FIXTURE_SOURCE with calls off the seam, must fail
# the check with each of the lines EXPECTED.
# Usage: seam_imports.sh NM POINTER_SIZE SYSTEM LIBRARY SOURCE TABLE FIXTURE_LIBRARY FIXTURE_SOURCE
#        EXPECTED...
# where SYSTEM is posix or windows.
set -euo pipefail

nm=$1 pointer_size=$2 system=$3 table=$6

# The thread's own error and conversions between encodings on Windows; errno, memory and strings;
# and what the C++ compiler and its run time call on their own (.TOC., POWER's table of contents).
not_calls=" GetLastError SetLastError MultiByteToWideChar WideCharToMultiByte __errno_location \
memcpy memmove memset memcmp strlen strerror _Unwind_Resume __gxx_personality_v0 \
__stack_chk_fail __stack_chk_guard __tls_get_addr _GLOBAL_OFFSET_TABLE_ __dso_handle .TOC. "
# The C run time's calls on files and descriptors: the Windows layer works on handles alone.
crt_file_calls=" _open _wopen _sopen _wsopen _read _write _close _lseek _lseeki64 _chsize _chsize_s \
_get_osfhandle _open_osfhandle _fileno _dup _dup2 _commit _locking fopen _wfopen "

# The functions that the rows of the table call, one a line: the name after the & of each row,
# with any :: before it.
rows=$(tr '\n' ' ' <"$table" | grep -oE 'system_function +[A-Za-z0-9_]+ *\{ *"[A-Za-z0-9_]+" *, *&(::)?[A-Za-z0-9_]+' |
  sed -E 's/.*&(::)?//' | sort -u)
if [[ -z $rows ]]; then
  echo "seam_imports: $table has no rows"
  exit 1
fi

# Whether `name`, as C names it, is a function that a row calls; glibc names its 64-bit file calls
# open64, fstat64 or __fstat64_time64.
is_row() {
  local name=$1 row
  for row in $rows; do
    case $name in
      "$row" | "${row}64" | "__${row}64" | "__${row}64_time64" | "__${row}_time64") return 0 ;;
    esac
  done
  return 1
}

# What a C++ compiler and its run time call on their own: mangled C++ names, and its helpers.
is_compilers() {
  case $1 in
    _Z* | __cxa_* | __gxx_personality_* | __aeabi_* | __gnu_* | __x86.get_pc_thunk.* | \
      __*[sdt][if][23] | __*[ui]div* | __*mod[sd]i3 | __asan_* | __ubsan_* | __sanitizer_* | \
      __lsan_*) return 0 ;;
  esac
  return 1
}

# Says what LIBRARY, built from SOURCE, calls off the seam; fails where it calls anything so.
check() {
  local library=$1 source=$2 imports failures name row code
  # Each undefined symbol as C names it: without an import's __imp_, a 32-bit Windows leading
  # underscore, or a stdcall suffix (@8). A Windows function is imported either way, through
  # __imp_ or through its stub, where its address is taken.
  imports=$("$nm" -u "$library" | sed -n 's/^ *U //p' | sed -E 's/^__imp_//; s/@[0-9]+$//' |
    if [[ $system == windows && $pointer_size == 4 ]]; then sed 's/^_//'; else cat; fi | sort -u)
  failures=0
  for name in $imports; do
    if [[ $system == windows && $crt_file_calls == *" $name "* ]]; then
      echo "seam_imports: $name is a C run-time file call, where the layer works on handles"
      failures=$((failures + 1))
      continue
    fi
    [[ $not_calls == *" $name "* ]] && continue
    is_row "$name" && continue
    is_compilers "$name" && continue
    echo "seam_imports: $name is imported, but no row of $(basename "$table") names it"
    failures=$((failures + 1))
  done
  # A row's function called by its own name, not through system_call and the row; comments, which
  # name calls as their manual pages do (fcntl(2)), left out.
  code=$(sed 's://.*$::' "$source")
  for row in $rows; do
    if grep -E "(^|[^A-Za-z0-9_&.>])(::)?$row *\(" >/dev/null <<<"$code"; then
      echo "seam_imports: $row is called directly, off the seam, in $(basename "$source")"
      failures=$((failures + 1))
    fi
  done
  if [[ -z $imports ]]; then
    echo "seam_imports: $library imports nothing, which no platform layer does"
    failures=$((failures + 1))
  fi
  echo "seam_imports: $(wc -w <<<"$imports") imports, $(wc -w <<<"$rows") rows, $failures off the seam"
  ((failures == 0))
}

fixture_said=$(check "$7" "$8") && fixture_passed=yes || fixture_passed=no
printf '%s\n' "$fixture_said" | sed 's/^/fixture: /'
if [[ $fixture_passed == yes ]]; then
  echo "seam_imports: the fixture $8 passed"
  exit 1
fi
for expected in "${@:9}"; do
  if [[ $fixture_said != *"$expected"* ]]; then
    echo "seam_imports: the fixture $8 did not fail with: $expected"
    exit 1
  fi
done
check "$4" "$5"
