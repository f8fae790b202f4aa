/* The floor of a shelf of archives made into images by a safe writer: each
   archive read once, in large reads; a directory made for it and opened
   (never through a link); its entries read once, as a writer that looks for
   an older set must; the given number of whole images written into it, each
   under a temporary name of its own (created exclusively, never through a
   link, written in one write and closed) and all renamed to their names once
   every one is written. The images' bytes are the archive's own laid end to
   end (zeros behind the last). No parsing, no decompression, no layout, no
   check: the system calls and copies that any tool writing those images
   safely must pay, one archive after the other.

   Standard input names the work, a line per archive: the number of images,
   a tab, the archive's path. The directory of ARCHIVE is OUTDIR/X, X the
   name behind the last '/', '\' or ':' up to its first '.', and the images
   are X_1.D64, X_2.D64, ...

   usage: shelffloor OUTDIR <LIST */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define PROGRAM "shelffloor"
#include "floorio.h"

enum { IMAGE_SIZE = 683 * 256, READ_SIZE = 256 * 1024, MAX_IMAGES = 64 };

static unsigned char image[IMAGE_SIZE];
static unsigned char *archive;
static size_t capacity, length;

static void read_archive(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open", path);
  length = 0;
  for (;;) {
    if (capacity - length < READ_SIZE) {
      capacity = capacity * 2 + READ_SIZE;
      archive = realloc(archive, capacity);
      if (!archive) die("grow the buffer for", path);
    }
    ssize_t r = read(fd, archive + length, capacity - length);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die("read", path);
    if (r == 0) break;
    length += (size_t)r;
  }
  close(fd);
}

static const char *stem_of(const char *path, char *stem, size_t room) {
  const char *base = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  size_t n = strcspn(base, ".");
  if (n == 0 || n >= room) {
    errno = EINVAL;
    die("name a directory for", path);
  }
  memcpy(stem, base, n);
  stem[n] = 0;
  return stem;
}

/* The directory's entries, read to the end once (what a writer needs to find
   the files of an older set in any letter case). */
static void read_entries(int dir, const char *name) {
  char buffer[32768];
  ssize_t got;
  while ((got = getdents64(dir, buffer, sizeof buffer)) > 0) {
  }
  if (got < 0) die("read the entries of", name);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: shelffloor OUTDIR <LIST\n");
    return 2;
  }
  int outdir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (outdir < 0) die("open", argv[1]);
  char *line = NULL;
  size_t room = 0;
  ssize_t got;
  while ((got = getline(&line, &room, stdin)) > 0) {
    if (line[got - 1] == '\n') line[got - 1] = 0;
    char *tab = strchr(line, '\t');
    if (!tab) {
      errno = EINVAL;
      die("read the line", line);
    }
    *tab = 0;
    long images = strtol(line, NULL, 10);
    if (images < 0 || images > MAX_IMAGES) {
      errno = EINVAL;
      die("take the count of", tab + 1);
    }
    const char *path = tab + 1;
    read_archive(path);

    char stem[1024], name[MAX_IMAGES][1100], temp[MAX_IMAGES][1200];
    stem_of(path, stem, sizeof stem);
    if (mkdirat(outdir, stem, 0777) != 0) die("make", stem);
    int dir = openat(outdir, stem, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) die("open", stem);
    read_entries(dir, stem);
    size_t at = 0;
    for (long k = 0; k < images; ++k) {
      size_t n = length - at < IMAGE_SIZE ? length - at : IMAGE_SIZE;
      memcpy(image, archive + at, n);
      memset(image + n, 0, IMAGE_SIZE - n);
      at += n;
      snprintf(name[k], sizeof name[k], "%s_%ld.D64", stem, k + 1);
      snprintf(temp[k], sizeof temp[k], ".%s_%ld.D64.part", stem, k + 1);
      int fd = openat(dir, temp[k], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) die("create", temp[k]);
      write_all(fd, image, IMAGE_SIZE, temp[k]);
      if (close(fd) != 0) die("close", temp[k]);
    }
    /* The set takes its names together, once it is whole. */
    for (long k = 0; k < images; ++k)
      if (renameat(dir, temp[k], dir, name[k]) != 0) die("rename", temp[k]);
    close(dir);
  }
  free(line);
  free(archive);
  close(outdir);
  return 0;
}
