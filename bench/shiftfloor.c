/* The floor of a copy whose bytes land a few places from where they lie in
   the source, as behind marlok's load address, after turven's and in
   fennik's copy with its renamed headers: one pass of reads into a buffer
   and writes out of it, the data starting SHIFT bytes from the buffer's
   start (SHIFT > 0: that many zero bytes come first, as an address does;
   SHIFT < 0: that many source bytes are dropped). Nothing else: no header,
   no console, no check of the source.

   usage: shiftfloor SHIFT SOURCE TARGET */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PROGRAM "shiftfloor"
#include "floorio.h"

enum { BUFFER = 128 * 1024 };  /* marlok's and turven's copy buffer */

static unsigned char buffer[BUFFER];

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: shiftfloor SHIFT SOURCE TARGET\n");
    return 2;
  }
  long shift = strtol(argv[1], NULL, 10);
  int in = open(argv[2], O_RDONLY);
  if (in < 0) die("open", argv[2]);
  int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) die("open", argv[3]);
  size_t pending = shift > 0 ? (size_t)shift : 0;
  if (shift < 0 && lseek(in, -shift, SEEK_SET) < 0) die("seek", argv[2]);
  for (;;) {
    ssize_t got = read(in, buffer + pending, BUFFER - pending);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die("read", argv[2]);
    if (pending + (size_t)got > 0) write_all(out, buffer, pending + (size_t)got, argv[3]);
    if (got == 0) break;
    pending = 0;
  }
  if (close(out) != 0) die("close", argv[3]);
  close(in);
  return 0;
}
