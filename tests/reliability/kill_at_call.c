/* Preloaded (LD_PRELOAD) into a program under test, so that a test can end it
 * with SIGKILL at a moment it chose, however fast or loaded the machine is:
 * at the N-th call of one kind.
 *
 *   PLANETS_KILL_AT=sync:N   just before the N-th fsync or fdatasync: on
 *                            SQLite files a commit's frames are written and
 *                            not yet synced
 *   PLANETS_KILL_AT=send:N   just after the N-th send: a message to a
 *                            PostgreSQL server has gone (a COMMIT among them)
 *   PLANETS_KILL_COUNT=FILE  the number of calls of each kind is written to
 *                            FILE when the program ends ("sync S send N"), so
 *                            that a run without a kill tells how many there are
 *
 * N = 0 kills at no call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

/* dlsym gives an object pointer; copied into a function pointer's bytes, as
 * POSIX allows. */
static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }
#define FIND(real, name)                      \
  do {                                        \
    if ((real) == NULL) {                     \
      void* found = next(name);               \
      memcpy(&(real), &found, sizeof found);  \
    }                                         \
  } while (0)

static long syncs;
static long sends;

static long killAt(const char* kind) {
  const char* at = getenv("PLANETS_KILL_AT");
  const size_t length = strlen(kind);
  if (at == NULL || strncmp(at, kind, length) != 0 || at[length] != ':') return 0;
  return strtol(at + length + 1, NULL, 10);
}

static void maybeKill(const char* kind, long count) {
  if (count == killAt(kind)) kill(getpid(), SIGKILL);
}

int fsync(int fd) {
  static int (*real)(int);
  FIND(real, "fsync");
  maybeKill("sync", ++syncs);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  FIND(real, "fdatasync");
  maybeKill("sync", ++syncs);
  return real(fd);
}

ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  static ssize_t (*real)(int, const void*, size_t, int);
  FIND(real, "send");
  const ssize_t sent = real(fd, buffer, length, flags);
  maybeKill("send", ++sends);
  return sent;
}

__attribute__((destructor)) static void writeCounts(void) {
  const char* file = getenv("PLANETS_KILL_COUNT");
  if (file == NULL || *file == '\0') return;
  FILE* out = fopen(file, "w");
  if (out == NULL) return;
  fprintf(out, "sync %ld send %ld\n", syncs, sends);
  fclose(out);
}
