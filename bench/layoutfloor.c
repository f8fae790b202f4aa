/* The layout-keeping floor for the image builder: the least any D64 builder
   must do. Every input is opened, its size taken, and read once; its bytes
   are laid into the 254-byte data areas of chained sectors with their links,
   a directory entry and the BAM are filled, and each finished image goes out
   in one write. A new image starts when a file does not fit or the directory
   is full, as in kestro, so both make the same number of images. Nothing else:
   no name list, no console, no case-insensitive lookup, and only the bytes no
   file covers are cleared.

   With -r each image's room is reserved (fallocate) before its write, as
   kestro does so that an image is written whole or not at all: the floor of
   a builder that keeps that promise.

   usage: layoutfloor [-r] PREFIX FILE...   (writes PREFIX_1.D64, PREFIX_2.D64 ...) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define PROGRAM "layoutfloor"
#include "floorio.h"

enum {
  TRACKS = 35,
  DIR_TRACK = 18,
  SECTOR = 256,
  DATA = SECTOR - 2,                                    /* after the link */
  SECTORS = 17 * 21 + 19 + 6 * 19 + 6 * 18 + 5 * 17,    /* 683 */
  BLOCKS = SECTORS - 19,                                /* 664, track 18 left out */
  IMAGE_SIZE = SECTORS * SECTOR,                        /* 174,848 */
  ENTRIES = 18 * 8,                                     /* 144 directory entries */
  INTERLEAVE = 10,
};

static unsigned char image[IMAGE_SIZE];
static unsigned char in[BLOCKS * DATA];
static int track_start[TRACKS + 2];          /* in sectors */
static int order[BLOCKS];                    /* the data blocks in chain order */
static unsigned char used[SECTORS];
static const int dir_order[18] = {1, 4, 7, 10, 13, 16, 2, 5, 8, 11, 14, 17, 3, 6, 9, 12, 15, 18};
static int next_block, entries, images;
static const char *prefix;
static int reserve;

static int sectors_of(int t) { return t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17; }

static void track_sector(int block, int *t, int *s) {
  *t = 1;
  while (track_start[*t + 1] <= block) ++*t;
  *s = block - track_start[*t];
}

static void init_geometry(void) {
  track_start[1] = 0;
  for (int t = 1; t <= TRACKS; ++t) track_start[t + 1] = track_start[t] + sectors_of(t);
  int k = 0;
  for (int t = 1; t <= TRACKS; ++t) {
    if (t == DIR_TRACK) continue;
    int n = sectors_of(t), s = 0;
    unsigned char taken[21] = {0};
    for (int i = 0; i < n; ++i) {
      while (taken[s]) s = (s + 1) % n;
      taken[s] = 1;
      order[k++] = track_start[t] + s;
      s = (s + INTERLEAVE) % n;
    }
  }
}

static unsigned char *sector(int block) { return image + (size_t)block * SECTOR; }

static void fill_a0(unsigned char *p, const char *text, size_t width) {
  size_t n = strlen(text);
  if (n > width) n = width;
  memcpy(p, text, n);
  memset(p + n, 0xa0, width - n);
}

static void finish_image(void) {
  for (int b = 0; b < SECTORS; ++b)
    if (!used[b]) memset(sector(b), 0, SECTOR);
  unsigned char *bam = sector(track_start[DIR_TRACK]);
  bam[0] = DIR_TRACK;
  bam[1] = 1;
  bam[2] = 0x41;
  bam[3] = 0;
  for (int t = 1; t <= TRACKS; ++t) {
    unsigned char *e = bam + 4 * t;
    unsigned bits = 0, free_count = 0;
    for (int s = 0; s < sectors_of(t); ++s)
      if (!used[track_start[t] + s]) bits |= 1u << s, ++free_count;
    e[0] = (unsigned char)free_count;
    e[1] = bits & 0xff;
    e[2] = (bits >> 8) & 0xff;
    e[3] = (bits >> 16) & 0xff;
  }
  fill_a0(bam + 0x90, prefix, 16);
  memcpy(bam + 0xa0, "\xa0\xa0" "00" "\xa0" "2A" "\xa0\xa0\xa0\xa0", 11);
  char name[4096];
  snprintf(name, sizeof name, "%s_%d.D64", prefix, ++images);
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) die("create", name);
  if (reserve && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, IMAGE_SIZE) != 0) die("reserve", name);
  write_all(fd, image, IMAGE_SIZE, name);
  if (close(fd) != 0) die("close", name);
  memset(used, 0, sizeof used);
  used[track_start[DIR_TRACK]] = 1;  /* the BAM */
  next_block = entries = 0;
}

static void start_dir_sector(int k) {
  int b = track_start[DIR_TRACK] + dir_order[k];
  memset(sector(b), 0, SECTOR);
  sector(b)[1] = 0xff;
  used[b] = 1;
  if (k > 0) {
    unsigned char *prev = sector(track_start[DIR_TRACK] + dir_order[k - 1]);
    prev[0] = DIR_TRACK;
    prev[1] = (unsigned char)dir_order[k];
  }
}

static void read_all(int fd, unsigned char *p, size_t n, const char *name) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die("read", name);
    if (r == 0) {
      errno = EIO;
      die("short read of", name);
    }
    p += r;
    n -= (size_t)r;
  }
}

static void add_file(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", path);
  struct stat st;
  if (fstat(fd, &st) != 0) die("stat", path);
  size_t size = (size_t)st.st_size;
  int blocks = size == 0 ? 1 : (int)((size + DATA - 1) / DATA);
  if (blocks > BLOCKS) {
    errno = EFBIG;
    die("too large:", path);
  }
  if (blocks > BLOCKS - next_block || entries == ENTRIES) finish_image();
  /* One read and a copy per block: measured faster than a readv straight
     into the data areas, whose 254-byte pieces the kernel copies one by one. */
  read_all(fd, in, size, path);
  close(fd);

  int first = order[next_block];
  for (int i = 0; i < blocks; ++i) {
    int b = order[next_block + i];
    unsigned char *p = sector(b);
    size_t at = (size_t)i * DATA, n = size - at < DATA ? size - at : DATA;
    if (size == 0) n = 0;
    if (i + 1 < blocks) {
      int t, s;
      track_sector(order[next_block + i + 1], &t, &s);
      p[0] = (unsigned char)t;
      p[1] = (unsigned char)s;
    } else {
      p[0] = 0;
      p[1] = (unsigned char)(n + 1);
      memset(p + 2 + n, 0, DATA - n);
    }
    memcpy(p + 2, in + at, n);
    used[b] = 1;
  }
  next_block += blocks;

  if (entries % 8 == 0) start_dir_sector(entries / 8);
  unsigned char *e = sector(track_start[DIR_TRACK] + dir_order[entries / 8]) + 32 * (entries % 8);
  const char *base = strrchr(path, '/');
  int t, s;
  track_sector(first, &t, &s);
  e[2] = 0x82;  /* PRG, closed */
  e[3] = (unsigned char)t;
  e[4] = (unsigned char)s;
  fill_a0(e + 5, base ? base + 1 : path, 16);
  e[30] = (unsigned char)(blocks & 0xff);
  e[31] = (unsigned char)(blocks >> 8);
  ++entries;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "-r") == 0) {
    reserve = 1;
    --argc;
    ++argv;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: layoutfloor [-r] PREFIX FILE...\n");
    return 2;
  }
  prefix = argv[1];
  init_geometry();
  used[track_start[DIR_TRACK]] = 1;
  for (int i = 2; i < argc; ++i) add_file(argv[i]);
  finish_image();
  return 0;
}
