// Loaded ahead of the C library (LD_PRELOAD): flock answers as on a network
// home folder whose lock service does not run.
#include <sys/file.h>

#include <cerrno>

extern "C" __attribute__((visibility("default"))) int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
