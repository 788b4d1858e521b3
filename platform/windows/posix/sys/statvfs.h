// statvfs on Windows: the free and total bytes of the volume holding a path, in POSIX's shape.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct statvfs {
  unsigned long f_bsize;
  unsigned long f_frsize;
  unsigned long long f_blocks;
  unsigned long long f_bfree;
  unsigned long long f_bavail;
};

// Fills `st` for the volume that holds `path` (counted in 1-byte units); 0 on success, -1 otherwise.
int statvfs(const char* path, struct statvfs* st);

#ifdef __cplusplus
}
#endif
