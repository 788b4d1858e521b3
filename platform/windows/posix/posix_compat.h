// The few POSIX calls that mingw-w64 lacks, for the parts of Vorsk written against POSIX (the simulated
// device's files, the tests' temporary folders). Included first in every translation unit of the
// Windows build; no Windows header is seen here.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif
#include <fcntl.h>
#include <io.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// renameat2 with the current folder only: RENAME_NOREPLACE refuses to replace an existing name.
#define AT_FDCWD (-100)
#define RENAME_NOREPLACE 1u
// Handles are not inherited by programs we start, so there is nothing to close on exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
// The C runtime follows no symbolic links.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

// Opening a file never waits on Windows: there are no FIFOs to open.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
// Advice on the cache, which the C runtime has no call for: taken and ignored.
#define POSIX_FADV_SEQUENTIAL 2
#define POSIX_FADV_DONTNEED 4

// flock's exclusive, non-blocking lock, all the simulated device asks of it.
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

#ifdef __cplusplus
extern "C" {
#endif

// Reads `count` bytes at `offset` of `fd` without moving its position.
ssize_t pread(int fd, void* buffer, size_t count, int64_t offset);
// Renames `from` to `to` in one step (MoveFileExW); with RENAME_NOREPLACE an existing `to` fails EEXIST.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags);
// Creates a new folder from `pattern`, whose last six characters are "XXXXXX"; returns it or NULL.
char* mkdtemp(char* pattern);
// Locks `fd`'s file for this handle alone (LOCK_EX | LOCK_NB) or unlocks it (LOCK_UN); a file locked
// through another handle fails EWOULDBLOCK. Closing the handle unlocks.
int flock(int fd, int operation);
// Gives the file `existing` the second name `name` (CreateHardLinkW).
int link(const char* existing, const char* name);

#ifdef __cplusplus
}

// The broken-down local time of `t`, into `out`.
inline struct tm* localtime_r(const time_t* t, struct tm* out) { return localtime_s(out, t) == 0 ? out : nullptr; }
// The broken-down UTC time of `t`, into `out`.
inline struct tm* gmtime_r(const time_t* t, struct tm* out) { return gmtime_s(out, t) == 0 ? out : nullptr; }

// Brings a file's data to the medium.
inline int fsync(int fd) { return _commit(fd); }
inline int fdatasync(int fd) { return _commit(fd); }
inline int posix_fadvise(int, int64_t, int64_t, int) { return 0; }

// Windows has no symbolic links that the C runtime follows: lstat is stat.
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }

// Files that open() opens are bytes, as on POSIX: without this the C runtime opens them in text mode and
// writes every line feed of an image as CR LF. Set before main by whichever file of the program is
// initialised first.
#include <stdlib.h>
inline const int kPosixBinaryFiles = (_fmode = _O_BINARY, 1);
#endif
