// SPDX-License-Identifier: MIT
// Preloaded into tarnwick-cli by the record test: writes a line for every
// fsync, fdatasync, rename and renameat, in the order they are made, to the file
// TARNWICK_SYNC_LOG names ("fsync PATH", "rename FROM TO").
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Log(const char* what, const char* first, const char* second) {
  const char* path = getenv("TARNWICK_SYNC_LOG");
  if (path == NULL) return;
  const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return;
  char line[2 * PATH_MAX + 600];
  const int length = snprintf(line, sizeof line, "%s %s%s%s\n", what, first,
                              second != NULL ? " " : "", second != NULL ? second : "");
  if (length > 0) (void)!write(log, line, (size_t)length);
  close(log);
}

static void LogSync(const char* what, int fd) {
  char link[64];
  char target[PATH_MAX] = "?";
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length > 0) target[length] = '\0';
  Log(what, target, NULL);
}

// The libc function that the preloaded one stands in front of. (ISO C has
// no cast from an object pointer to a function pointer; the bytes are
// copied.)
#define NEXT(pointer, name)                      \
  do {                                           \
    void* symbol = dlsym(RTLD_NEXT, name);       \
    memcpy(&(pointer), &symbol, sizeof symbol);  \
  } while (0)

int fsync(int fd) {
  LogSync("fsync", fd);
  int (*next)(int);
  NEXT(next, "fsync");
  return next(fd);
}

int fdatasync(int fd) {
  LogSync("fsync", fd);
  int (*next)(int);
  NEXT(next, "fdatasync");
  return next(fd);
}

int rename(const char* from, const char* to) {
  Log("rename", from, to);
  int (*next)(const char*, const char*);
  NEXT(next, "rename");
  return next(from, to);
}

// A name relative to a directory descriptor, as the absolute path it has.
static void Resolve(int directory, const char* name, char* path, size_t size) {
  if (name[0] == '/' || directory == AT_FDCWD) {
    snprintf(path, size, "%s", name);
    return;
  }
  char link[64];
  char target[PATH_MAX] = "?";
  snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length > 0) target[length] = '\0';
  snprintf(path, size, "%s/%s", target, name);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  char fromPath[PATH_MAX + 256];
  char toPath[PATH_MAX + 256];
  Resolve(fromDirectory, from, fromPath, sizeof fromPath);
  Resolve(toDirectory, to, toPath, sizeof toPath);
  Log("rename", fromPath, toPath);
  int (*next)(int, const char*, int, const char*);
  NEXT(next, "renameat");
  return next(fromDirectory, from, toDirectory, to);
}
