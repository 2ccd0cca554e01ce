#!/usr/bin/env bash
# Fails where an object file or archive given calls anything that removes or renames a name in a
# folder: between a look at a name and its removal another program can put anything there, so the
# program never removes one.
# Usage: removes_no_name.sh NM FILE...
set -euo pipefail
nm=$1
shift
# The C and POSIX calls, the Microsoft C run time's, and the Windows API's.
forbidden='unlink|unlinkat|remove|rename|renameat|renameat2|rmdir|_unlink|_wunlink|_wremove|_wrename|_rmdir|_wrmdir'
forbidden+='|DeleteFile[AW]|DeleteFileTransacted[AW]|MoveFile[AW]|MoveFileEx[AW]|MoveFileWithProgress[AW]'
forbidden+='|MoveFileTransacted[AW]|ReplaceFile[AW]|RemoveDirectory[AW]|SetFileInformationByHandle'
forbidden+='|NtSetInformationFile|ZwSetInformationFile'
# Each undefined symbol as C names it: without an import's __imp_, a 32-bit Windows leading
# underscore, or a stdcall suffix (@8).
names=$("$nm" -u "$@" | sed -nE 's/^ *U +//p' | sed -E 's/^__imp_//; s/@[0-9]+$//')
found=$(grep -xE "_?($forbidden)" <<<"$names" | sort -u || true)
if [[ -n $found ]]; then
  echo "removes_no_name: $* call what removes or renames a name: ${found//$'\n'/, }"
  exit 1
fi
echo "removes_no_name: no call that removes or renames a name in $# files"
