// Every call that the Windows platform layer makes to the system, one row a call: its name as the
// test build's log shows it, the function, and the error codes that its documentation gives for
// it, which the call_sweep test fails it with, one after another, as it fails every call with the
// codes that real devices, disks and shares give. platform_windows.cpp makes each call through
// system_call and its row, and through nothing else. The rows are not constexpr: the address of a
// function that a DLL gives is known only once the program is loaded.
#pragma once

#include <windows.h>

#include "system_call.h"

namespace repdigit::platform::calls {

// CreateFileW: a file that another program holds without sharing it, one that is there already
// (CREATE_NEW), one that is not (OPEN_EXISTING), a missing right, a busy pipe.
inline constexpr system_code create_file_errors[] = {
    ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,    ERROR_SHARING_VIOLATION,
    ERROR_FILE_EXISTS,    ERROR_PIPE_BUSY,      ERROR_INVALID_PARAMETER};
// A query on a handle: one that is no longer valid, which is what wine says once the file is
// deleted from outside.
inline constexpr system_code query_errors[] = {ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER};
inline constexpr system_code final_path_errors[] = {ERROR_PATH_NOT_FOUND, ERROR_NOT_ENOUGH_MEMORY,
                                                    ERROR_INVALID_PARAMETER};
inline constexpr system_code attributes_errors[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                                    ERROR_ACCESS_DENIED};
inline constexpr system_code find_errors[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                              ERROR_NO_MORE_FILES};
inline constexpr system_code find_close_errors[] = {ERROR_INVALID_HANDLE};
// ReadFile: a locked part, an aborted or pending read, a message longer than the buffer, too
// little memory. ERROR_BROKEN_PIPE is the end of a pipe whose writer has gone, not a failure.
inline constexpr system_code read_errors[] = {
    ERROR_LOCK_VIOLATION,    ERROR_OPERATION_ABORTED, ERROR_IO_PENDING,         ERROR_MORE_DATA,
    ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_QUOTA,  ERROR_INVALID_USER_BUFFER};
// WriteFile: as ReadFile, and a pipe whose reader has gone.
inline constexpr system_code write_errors[] = {
    ERROR_LOCK_VIOLATION,   ERROR_OPERATION_ABORTED,   ERROR_IO_PENDING,  ERROR_NOT_ENOUGH_MEMORY,
    ERROR_NOT_ENOUGH_QUOTA, ERROR_INVALID_USER_BUFFER, ERROR_BROKEN_PIPE, ERROR_NO_DATA};
// LockFileEx: another holder's lock where the file system says so rather than wait, a pending
// lock, and a file system that keeps no locks.
inline constexpr system_code lock_errors[] = {ERROR_LOCK_VIOLATION, ERROR_IO_PENDING,
                                              ERROR_ACCESS_DENIED,  ERROR_INVALID_HANDLE,
                                              ERROR_NOT_SUPPORTED,  ERROR_INVALID_FUNCTION};
inline constexpr system_code unlock_errors[] = {ERROR_NOT_LOCKED};
inline constexpr system_code close_errors[] = {ERROR_INVALID_HANDLE};
inline constexpr system_code seek_errors[] = {ERROR_NEGATIVE_SEEK, ERROR_INVALID_PARAMETER};
inline constexpr system_code set_end_errors[] = {ERROR_USER_MAPPED_FILE, ERROR_DISK_FULL};
inline constexpr system_code directory_errors[] = {ERROR_NOT_ENOUGH_MEMORY,
                                                   ERROR_INVALID_PARAMETER};
inline constexpr system_code standard_handle_errors[] = {ERROR_INVALID_HANDLE};
inline constexpr system_code console_errors[] = {ERROR_INVALID_HANDLE};
// FormatMessageW: no text for the code, or none in the language asked for.
inline constexpr system_code message_errors[] = {ERROR_MR_MID_NOT_FOUND,
                                                 ERROR_RESOURCE_LANG_NOT_FOUND};

inline const system_function create_file{"CreateFileW", &CreateFileW, create_file_errors};
inline const system_function get_file_type{"GetFileType", &GetFileType, query_errors};
inline const system_function get_file_information{"GetFileInformationByHandle",
                                                  &GetFileInformationByHandle, query_errors};
inline const system_function get_file_information_ex{"GetFileInformationByHandleEx",
                                                     &GetFileInformationByHandleEx, query_errors};
inline const system_function get_final_path{"GetFinalPathNameByHandleW", &GetFinalPathNameByHandleW,
                                            final_path_errors};
inline const system_function get_file_attributes{"GetFileAttributesW", &GetFileAttributesW,
                                                 attributes_errors};
inline const system_function find_first_file{"FindFirstFileW", &FindFirstFileW, find_errors};
inline const system_function find_close{"FindClose", &FindClose, find_close_errors};
inline const system_function read_file{"ReadFile", &ReadFile, read_errors};
inline const system_function write_file{"WriteFile", &WriteFile, write_errors};
inline const system_function lock_file{"LockFileEx", &LockFileEx, lock_errors};
inline const system_function unlock_file{"UnlockFileEx", &UnlockFileEx, unlock_errors};
inline const system_function close_handle{"CloseHandle", &CloseHandle, close_errors};
inline const system_function set_file_pointer{"SetFilePointerEx", &SetFilePointerEx, seek_errors};
inline const system_function set_end_of_file{"SetEndOfFile", &SetEndOfFile, set_end_errors};
inline const system_function get_current_directory{"GetCurrentDirectoryW", &GetCurrentDirectoryW,
                                                   directory_errors};
inline const system_function get_std_handle{"GetStdHandle", &GetStdHandle, standard_handle_errors};
inline const system_function get_console_mode{"GetConsoleMode", &GetConsoleMode, console_errors};
inline const system_function write_console{"WriteConsoleW", &WriteConsoleW, console_errors};
inline const system_function format_message{"FormatMessageW", &FormatMessageW, message_errors};

// Every row, for the tests.
inline constexpr const call_row* table[] = {&create_file,
                                            &get_file_type,
                                            &get_file_information,
                                            &get_file_information_ex,
                                            &get_final_path,
                                            &get_file_attributes,
                                            &find_first_file,
                                            &find_close,
                                            &read_file,
                                            &write_file,
                                            &lock_file,
                                            &unlock_file,
                                            &close_handle,
                                            &set_file_pointer,
                                            &set_end_of_file,
                                            &get_current_directory,
                                            &get_std_handle,
                                            &get_console_mode,
                                            &write_console,
                                            &format_message};

}  // namespace repdigit::platform::calls
