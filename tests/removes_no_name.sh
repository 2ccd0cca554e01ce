#!/usr/bin/env bash
# Fails where a linked program given can remove or rename a name in a folder, or a source given
# opens a file to be deleted when it is closed: between a look at a name and its removal another
# program can put anything there, so the program never removes one.
# A program is read whole, as linked, so that no part of it (a library, the platform layer, the C
# run time) can be left out of the look: an ELF program by every function it defines or imports
# (nm), a Windows program by every function it imports (objdump). A way to remove that names no
# removal is one too: a raw system call, a shell, another program started.
# Usage: removes_no_name.sh NM OBJDUMP FILE...; a FILE that ends in .cpp, .h or .cpp.txt is read as
# source, any other must be a linked program, and at least one must be.
set -euo pipefail
nm=$1 objdump=$2
shift 2
# The C and POSIX calls, and those that reach the kernel or a shell without naming the call.
elf='unlink|unlinkat|remove|rename|renameat|renameat2|rmdir|syscall|system|popen|posix_spawnp?'
elf+='|execl|execle|execlp|execv|execve|execveat|execvp|execvpe|fexecve|fork|vfork'
# The Microsoft C run time's and the Windows API's, and theirs that start another program.
pe='remove|_wremove|rename|_wrename|unlink|_unlink|_wunlink|rmdir|_rmdir|_wrmdir|system|_wsystem'
pe+='|_w?popen|_w?spawn[lpve]*|_w?exec[lpve]*'
pe+='|DeleteFile[AW]|DeleteFileTransacted[AW]|MoveFile[AW]|MoveFileEx[AW]|MoveFileWithProgress[AW]'
pe+='|MoveFileTransacted[AW]|ReplaceFile[AW]?|RemoveDirectory[AW]|RemoveDirectoryTransacted[AW]'
pe+='|SetFileInformationByHandle|NtSetInformationFile|ZwSetInformationFile'
pe+='|CreateProcess[AW]?|CreateProcessAsUser[AW]|CreateProcessWithLogonW|CreateProcessWithTokenW'
pe+='|ShellExecute[AW]?|ShellExecuteEx[AW]?|WinExec'
# C++'s, as nm shows them demangled: a dynamic program calls them in the shared libstdc++, by
# their C++ names.
cxx='std::filesystem::(__cxx11::)?(remove|remove_all|rename)\('
# What a source asks for by a flag: a file that goes when it is closed, or a rename by handle.
flags='DELETE_ON_CLOSE|FileDispositionInfo|FileRenameInfo|O_TMPFILE'
programs=()
sources=()
for file; do
  case $file in
    *.cpp | *.h | *.cpp.txt) sources+=("$file") ;;
    *) programs+=("$file") ;;
  esac
done
((${#programs[@]} > 0)) || { echo "removes_no_name: no linked program given, only $*" && exit 1; }

# The functions that the linked program $1 defines or imports, one a line, as C names them.
functions() {
  local magic type
  magic=$(od -An -c -N 4 "$1" | tr -d ' ')
  case $magic in
    177ELF*)
      # An object (1) or a core file is not the program: only an executable (2) or a
      # position-independent one (3). The type is two bytes, in the program's byte order: one of
      # them is 0.
      type=$(od -An -tu1 -j 16 -N 2 "$1" | awk '{ print $1 + $2 }')
      [[ $type == 2 || $type == 3 ]] || { echo "removes_no_name: $1 is not a linked program" >&2 && return 1; }
      # Every symbol, defined or not, and those that a dynamic program imports; glibc's own names
      # for its functions (__unlink, __libc_system) and a version (unlink@GLIBC_2.2.5) aside.
      { "$nm" "$1" 2>/dev/null || true; "$nm" -D "$1" 2>/dev/null || true; } |
        sed -nE 's/^[0-9a-fA-F]* *[A-Za-z] +//p' | sed -E 's/@.*$//; s/^_+(libc_)?//' | sort -u
      ;;
    MZ*)
      # The names that the import tables list under each DLL.
      "$objdump" -p "$1" | sed -nE '/^\s*DLL Name:/,/^$/s/^\s+[0-9a-fA-F]+\s+[0-9]+\s+(\S+)$/\1/p' |
        sort -u
      ;;
    *) echo "removes_no_name: $1 is not a linked program (neither ELF nor Windows)" >&2 && return 1 ;;
  esac
}

# Whether every call to syscall in the ELF program $1 is the C++ run time's own: on some
# processors (riscv64) its guard of a static's first use waits on a futex through syscall. A call
# from anywhere else, or none found (a call through a pointer), is the program's.
run_time_syscall() {
  local callers
  callers=$("$objdump" -d --no-show-raw-insn "$1" |
    awk '/^[0-9a-f]+ <.*>:$/ { f = $2 } /<syscall>$/ && f != "<syscall>:" { print f }' | sort -u)
  [[ -n $callers ]] && ! grep -qvxE '<__cxa_guard_(acquire|release|abort)>:' <<<"$callers"
}

found=""
for program in "${programs[@]}"; do
  names=$(functions "$program") || exit 1
  [[ -n $names ]] || { echo "removes_no_name: $program shows no function to read (stripped?)" && exit 1; }
  forbidden=$elf
  if [[ $(od -An -c -N 2 "$program" | tr -d ' ') == MZ ]]; then forbidden=$pe; fi
  hits=$(grep -xE "$forbidden" <<<"$names" || true)
  if [[ $forbidden == "$elf" ]] && grep -qx syscall <<<"$hits" && run_time_syscall "$program"; then
    hits=$(grep -vx syscall <<<"$hits" || true)
  fi
  hits=$(awk -v program="$program" 'NF { print program ": " $0 }' <<<"$hits")
  found+=${hits:+$hits$'\n'}
  if [[ $forbidden == "$elf" ]]; then
    hits=$({ "$nm" -C "$program" 2>/dev/null || true; "$nm" -C -D "$program" 2>/dev/null || true; } |
      sed -nE 's/^[0-9a-fA-F]* *[A-Za-z] +//p' | grep -E "$cxx" | sort -u | sed "s|^|$program: |" || true)
    found+=${hits:+$hits$'\n'}
  fi
done
if ((${#sources[@]} > 0)); then
  hits=$(grep -nHE "$flags" "${sources[@]}" || true)
  found+=${hits:+$hits$'\n'}
fi
if [[ -n $found ]]; then
  found=${found%$'\n'}
  echo "removes_no_name: $* remove or rename a name: ${found//$'\n'/; }"
  exit 1
fi
echo "removes_no_name: no call that removes or renames a name in $# files"
