/* What the floors of the benchmarks share: the end on a failed call, and a
   write that goes on until every byte is out. PROGRAM names the floor in its
   messages. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void die(const char *what, const char *name) {
  fprintf(stderr, PROGRAM ": %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void write_all(int fd, const unsigned char *p, size_t n, const char *name) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("write", name);
    p += w;
    n -= (size_t)w;
  }
}
