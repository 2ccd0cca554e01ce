// Every call that the POSIX platform layer makes to the system, one row a call: its name as the
// test build's log shows it, the function, and every error that the ERRORS section of its manual
// page (Debian's manpages-dev) gives, which the call_sweep test fails it with, one after another.
// platform_posix.cpp makes each call through system_call and its row, and through nothing else.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "system_call.h"

namespace repdigit::platform::calls {

// open(2): the errors of opening for reading or writing, with or without O_CREAT and O_EXCL.
inline constexpr system_code open_errors[] = {
    EACCES,  EBADF, EBUSY,      EDQUOT,       EEXIST, EFAULT, EFBIG,   EINTR,      EINVAL,
    EISDIR,  ELOOP, EMFILE,     ENAMETOOLONG, ENFILE, ENODEV, ENOENT,  ENOMEM,     ENOSPC,
    ENOTDIR, ENXIO, EOPNOTSUPP, EOVERFLOW,    EPERM,  EROFS,  ETXTBSY, EWOULDBLOCK};
// fcntl(2), and EOPNOTSUPP, which some network file systems give for a lock.
inline constexpr system_code fcntl_errors[] = {EACCES,  EAGAIN, EBADF,     EBUSY,  EDEADLK,
                                               EFAULT,  EINTR,  EINVAL,    EMFILE, ENOLCK,
                                               ENOTDIR, EPERM,  EOPNOTSUPP};
// close(2).
inline constexpr system_code close_errors[] = {EBADF, EDQUOT, EINTR, EIO, ENOSPC};
// read(2).
inline constexpr system_code read_errors[] = {EAGAIN, EBADF, EFAULT, EINTR,
                                              EINVAL, EIO,   EISDIR, EWOULDBLOCK};
// write(2).
inline constexpr system_code write_errors[] = {EAGAIN, EBADF, EDESTADDRREQ, EDQUOT, EFAULT,
                                               EFBIG,  EINTR, EINVAL,       EIO,    ENOSPC,
                                               EPERM,  EPIPE, EWOULDBLOCK};
// stat(2), which fstat and lstat share.
inline constexpr system_code stat_errors[] = {EACCES,       EBADF,  EFAULT, EINVAL,  ELOOP,
                                              ENAMETOOLONG, ENOENT, ENOMEM, ENOTDIR, EOVERFLOW};
// truncate(2), which ftruncate shares.
inline constexpr system_code ftruncate_errors[] = {EACCES, EBADF,   EFAULT, EFBIG, EINTR,
                                                   EINVAL, EIO,     EISDIR, ELOOP, ENAMETOOLONG,
                                                   ENOENT, ENOTDIR, EPERM,  EROFS, ETXTBSY};
// getcwd(3).
inline constexpr system_code getcwd_errors[] = {EACCES, EFAULT, EINVAL, ENAMETOOLONG,
                                                ENOENT, ENOMEM, ERANGE};
// signal(2).
inline constexpr system_code signal_errors[] = {EINVAL};
// poll(2).
inline constexpr system_code poll_errors[] = {EFAULT, EINTR, EINVAL, ENOMEM};

inline constexpr system_function open{"open", &::open, open_errors};
inline constexpr system_function fcntl{"fcntl", &::fcntl, fcntl_errors};
inline constexpr system_function close{"close", &::close, close_errors};
inline constexpr system_function read{"read", &::read, read_errors};
inline constexpr system_function write{"write", &::write, write_errors};
inline constexpr system_function fstat{"fstat", &::fstat, stat_errors};
inline constexpr system_function stat{"stat", &::stat, stat_errors};
inline constexpr system_function lstat{"lstat", &::lstat, stat_errors};
inline constexpr system_function ftruncate{"ftruncate", &::ftruncate, ftruncate_errors};
inline constexpr system_function getcwd{"getcwd", &::getcwd, getcwd_errors};
inline constexpr system_function signal{"signal", &::signal, signal_errors};
inline constexpr system_function poll{"poll", &::poll, poll_errors};

// Every row, for the tests.
inline constexpr const call_row* table[] = {&open, &fcntl, &close,     &read,   &write,  &fstat,
                                            &stat, &lstat, &ftruncate, &getcwd, &signal, &poll};

}  // namespace repdigit::platform::calls
