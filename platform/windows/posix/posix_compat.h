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
#include <sys/types.h>
#include <unistd.h>

// Handles are not inherited by programs we start, so there is nothing to close on exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads `count` bytes at `offset` of `fd` without moving its position.
ssize_t pread(int fd, void* buffer, size_t count, int64_t offset);
// Creates a new folder from `pattern`, whose last six characters are "XXXXXX"; returns it or NULL.
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}

// Files that open() opens are bytes, as on POSIX: without this the C runtime opens them in text mode and
// writes every line feed of an image as CR LF. Set before main by whichever file of the program is
// initialised first.
#include <stdlib.h>
inline const int kPosixBinaryFiles = (_fmode = _O_BINARY, 1);
#endif
