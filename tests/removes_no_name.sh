#!/usr/bin/env bash
# Fails where an object file or archive given calls anything that removes or renames a name in a
# folder, or a source given opens a file to be deleted when it is closed: between a look at a name
# and its removal another program can put anything there, so the program never removes one.
# Usage: removes_no_name.sh NM FILE...; a FILE that ends in .cpp, .h or .cpp.txt is read as source.
set -euo pipefail
nm=$1
shift
# The C and POSIX calls, the Microsoft C run time's, and the Windows API's.
forbidden='unlink|unlinkat|remove|rename|renameat|renameat2|rmdir|_unlink|_wunlink|_wremove|_wrename|_rmdir|_wrmdir'
forbidden+='|DeleteFile[AW]|DeleteFileTransacted[AW]|MoveFile[AW]|MoveFileEx[AW]|MoveFileWithProgress[AW]'
forbidden+='|MoveFileTransacted[AW]|ReplaceFile[AW]|RemoveDirectory[AW]|SetFileInformationByHandle'
forbidden+='|NtSetInformationFile|ZwSetInformationFile'
# C++'s, as nm shows them demangled.
cxx='std::filesystem::(__cxx11::)?(remove|remove_all|rename)\('
# What a source asks for by a flag: a file that goes when it is closed, or a rename by handle.
flags='DELETE_ON_CLOSE|FileDispositionInfo|FileRenameInfo|O_TMPFILE'
objects=()
sources=()
for file; do
  case $file in
    *.cpp | *.h | *.cpp.txt) sources+=("$file") ;;
    *) objects+=("$file") ;;
  esac
done
found=""
if ((${#objects[@]} > 0)); then
  # Each undefined symbol as C names it: without an import's __imp_, a 32-bit Windows leading
  # underscore, or a stdcall suffix (@8).
  names=$("$nm" -u "${objects[@]}" | sed -nE 's/^ *U +//p' | sed -E 's/^__imp_//; s/@[0-9]+$//')
  found+=$(grep -xE "_?($forbidden)" <<<"$names" | sort -u || true)
  found+=$("$nm" -C -u "${objects[@]}" | sed -nE 's/^ *U +//p' | grep -E "$cxx" | sort -u || true)
fi
if ((${#sources[@]} > 0)); then
  found+=$(grep -nHE "$flags" "${sources[@]}" || true)
fi
if [[ -n $found ]]; then
  echo "removes_no_name: $* remove or rename a name: ${found//$'\n'/; }"
  exit 1
fi
echo "removes_no_name: no call that removes or renames a name in $# files"
