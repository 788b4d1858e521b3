// The operating system's calls the host backend makes, through one table of function pointers that a
// test can replace (to fail the Nth call, write short, count descriptors).
#pragma once

#include <sys/types.h>

struct iovec;
struct stat;
struct statvfs;
struct sysinfo;

// Every system call of platform/linux/ goes through this table: `Sys().pread(...)`, never `::pread(...)`.
//
// To add a call:
//   1. add a member here, named after the call, with the call's own parameters (a variadic call such as
//      open, fcntl or ioctl takes the one argument the host passes);
//   2. set it to the system's function in kSystemCalls in host_syscalls.cpp, in the same place in the
//      list (a small lambda for a variadic call or one the headers declare inline);
//   3. call it as `Sys().name(...)`. Tests that replace the table start from SystemCalls() and so forward
//      the new call unchanged until they choose to fail it.
struct HostSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*fcntl)(int fd, int command, int arg);
  int (*ftruncate)(int fd, off_t length);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  ssize_t (*pread)(int fd, void* buffer, size_t length, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t length);
  ssize_t (*pwritev2)(int fd, const struct iovec* parts, int count, off_t offset, int flags);
  int (*sync_file_range)(int fd, off_t offset, off_t length, unsigned int flags);
  int (*fsync)(int fd);
  int (*posix_fadvise)(int fd, off_t offset, off_t length, int advice);
  int (*statvfs)(const char* path, struct statvfs* st);
  char* (*realpath)(const char* path, char* resolved);
  int (*posix_memalign)(void** block, size_t alignment, size_t size);
  int (*madvise)(void* address, size_t length, int advice);
  int (*sysinfo)(struct sysinfo* info);
  int (*lstat)(const char* path, struct stat* st);
  int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned int flags);
  int (*flock)(int fd, int operation);
  int (*fchmod)(int fd, mode_t mode);
  int (*access)(const char* path, int mode);
  long (*pathconf)(const char* path, int name);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*unlink)(const char* path);
};

// The system's own calls.
const HostSyscalls& SystemCalls();

// The table in use: the system's own calls unless a test replaced them.
const HostSyscalls& Sys();

// Puts `table` in use (nullptr: the system's own calls) and returns the table in use before. The table
// must outlive its use; replace it only while no host call is running.
const HostSyscalls* ReplaceSyscalls(const HostSyscalls* table);
