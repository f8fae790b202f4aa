/* The I/O floor for the image builder: read every input file once in large
   reads, pack the bytes into image-sized buffers and write IMAGES files of
   174,848 bytes, each in one write. No parsing, no layout: what remains is
   the cost of the system calls and the copies that any builder must pay.
   With -t each image is written as kestro writes it, one write per track
   and track 18 once more at the end, to show what that pattern costs.

   usage: iofloor [-t] PREFIX IMAGES FILE...   (writes PREFIX_001.D64 ...) */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PROGRAM "iofloor"
#include "floorio.h"

enum { IMAGE_SIZE = 174848, READ_SIZE = 64 * 1024 };

static unsigned char image[IMAGE_SIZE];
static unsigned char in[READ_SIZE];
static size_t fill;
static int written, images;
static const char *prefix;
static int per_track;

static size_t track_size(int t) {
  return 256u * (t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17);
}

static void write_image(void) {
  char name[4096];
  snprintf(name, sizeof name, "%s_%03d.D64", prefix, written + 1);
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) die("create", name);
  if (per_track) {
    size_t at = 0, track18 = 0;
    for (int t = 1; t <= 35; ++t) {
      if (t == 18) track18 = at;
      write_all(fd, image + at, track_size(t), name);
      at += track_size(t);
    }
    if (lseek(fd, (off_t)track18, SEEK_SET) < 0) die("seek", name);
    write_all(fd, image + track18, track_size(18), name);
  } else {
    write_all(fd, image, IMAGE_SIZE, name);
  }
  if (close(fd) != 0) die("close", name);
  ++written;
  fill = 0;
  memset(image, 0, sizeof image);
}

/* Bytes beyond what IMAGES images hold wrap into the last buffer: the count
   of writes stays fixed whatever the collection. */
static void put(const unsigned char *p, size_t n) {
  while (n > 0) {
    size_t k = IMAGE_SIZE - fill < n ? IMAGE_SIZE - fill : n;
    memcpy(image + fill, p, k);
    fill += k;
    p += k;
    n -= k;
    if (fill == IMAGE_SIZE) {
      if (written + 1 < images) write_image();
      else fill = 0;
    }
  }
}

int main(int argc, char **argv) {
  int first = 1;
  if (argc > 1 && strcmp(argv[1], "-t") == 0) {
    per_track = 1;
    first = 2;
  }
  if (argc < first + 2) {
    fprintf(stderr, "usage: iofloor [-t] PREFIX IMAGES FILE...\n");
    return 2;
  }
  prefix = argv[first];
  images = atoi(argv[first + 1]);
  for (int i = first + 2; i < argc; ++i) {
    int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("open", argv[i]);
    for (;;) {
      ssize_t r = read(fd, in, sizeof in);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) die("read", argv[i]);
      if (r == 0) break;
      put(in, (size_t)r);
    }
    close(fd);
  }
  while (written < images) write_image();
  return 0;
}
