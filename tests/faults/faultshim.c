/* Loaded with LD_PRELOAD: makes reads, writes or closes of chosen files fail,
   as a full disk or a failing device would. Configured from the environment:
     C64_FAULT_FILE   the files hit: those whose path ends in this text
     C64_FAULT_OP     write (the default), read or close
     C64_FAULT_NTH    the nth such call fails, and every later one
     C64_FAULT_BYTES  writes only: the files take this many bytes in all; the
                      write that passes the limit is short, later ones fail
     C64_FAULT_SHORT  with NTH: the failing write first stores half its bytes;
                      the failing reads come back empty, as at an early end
     C64_FAULT_ERRNO  the error number (ENOSPC for writes, EIO otherwise)
     C64_FAULT_LOG    a file that gets one line per call on such a file
     C64_FAULT_FALLOCATE  an error number: reserving room for such a file
                      fails with it (a disk too full to reserve an image)
     C64_FAULT_COPY   an error number: every copy_file_range that reads or
                      writes such a file fails with it (EXDEV: a file system
                      that cannot copy inside the kernel)
   write counts write, pwrite and writev calls alike; copy_file_range counts
   as a write of the file it writes and as a read of the file it reads.
   Only regular files are hit; terminals, pipes and the log never are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*io_fn)(int, void *, size_t);
typedef int (*close_fn)(int);

static long calls;         /* calls of the chosen op on matching files */
static long long written;  /* bytes that reached matching files */

static const char *env(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : NULL;
}

static int matches(int fd) {
  const char *suffix = env("C64_FAULT_FILE");
  struct stat st;
  char link[64], path[4096];
  if (!suffix || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = 0;
  size_t ls = strlen(suffix);
  return (size_t)n >= ls && strcmp(path + n - ls, suffix) == 0;
}

static int chosen(const char *op) {
  const char *want = env("C64_FAULT_OP");
  return strcmp(want ? want : "write", op) == 0;
}

static void note(const char *op, size_t n, const char *what) {
  const char *log = env("C64_FAULT_LOG");
  static io_fn real_write;
  if (!log) return;
  if (!real_write) real_write = (io_fn)dlsym(RTLD_NEXT, "write");
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char line[128];
  int len = snprintf(line, sizeof line, "%s %ld %zu %s\n", op, calls, n, what);
  real_write(fd, line, (size_t)len);
  close(fd);
}

static int error_number(int fallback) {
  const char *e = env("C64_FAULT_ERRNO");
  return e ? atoi(e) : fallback;
}

/* The nth and later calls fail. */
static int failing(void) {
  const char *nth = env("C64_FAULT_NTH");
  return nth && calls >= atol(nth);
}

/* Both kinds of write; `real` does the write that gets through. */
static ssize_t faulty_write(const char *op, size_t n, ssize_t (*real)(const void *, size_t, void *),
                            const void *buf, void *ctx) {
  ++calls;
  const char *bytes = env("C64_FAULT_BYTES");
  if (bytes) {
    long long room = atoll(bytes) - written;
    if ((long long)n <= room || room > 0) {
      size_t k = (long long)n <= room ? n : (size_t)room;
      ssize_t w = real(buf, k, ctx);
      if (w > 0) written += w;
      note(op, n, k == n ? "ok" : "short");
      return w;
    }
  } else if (!failing()) {
    note(op, n, "ok");
    return real(buf, n, ctx);
  } else if (env("C64_FAULT_SHORT") && calls == atol(env("C64_FAULT_NTH")) && n > 1) {
    note(op, n, "short");
    return real(buf, n / 2, ctx);
  }
  note(op, n, "fail");
  errno = error_number(ENOSPC);
  return -1;
}

struct at { int fd; off_t offset; };

static ssize_t plain(const void *buf, size_t n, void *ctx) {
  static io_fn real;
  if (!real) real = (io_fn)dlsym(RTLD_NEXT, "write");
  return real(*(int *)ctx, (void *)buf, n);
}

static ssize_t positioned(const void *buf, size_t n, void *ctx) {
  typedef ssize_t (*pwrite_fn)(int, const void *, size_t, off_t);
  static pwrite_fn real;
  if (!real) real = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite");
  struct at *a = ctx;
  return real(a->fd, buf, n, a->offset);
}

ssize_t write(int fd, const void *buf, size_t n) {
  if (!chosen("write") || !matches(fd)) return plain(buf, n, &fd);
  return faulty_write("write", n, plain, buf, &fd);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset) {
  struct at a = {fd, offset};
  if (!chosen("write") || !matches(fd)) return positioned(buf, n, &a);
  return faulty_write("pwrite", n, positioned, buf, &a);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off_t offset) { return pwrite(fd, buf, n, offset); }

struct pieces { int fd; const struct iovec *iov; int count; };

/* The first n bytes of the pieces, in one writev. */
static ssize_t gathered(const void *buf, size_t n, void *ctx) {
  typedef ssize_t (*writev_fn)(int, const struct iovec *, int);
  static writev_fn real;
  if (!real) real = (writev_fn)dlsym(RTLD_NEXT, "writev");
  (void)buf;
  struct pieces *p = ctx;
  struct iovec part[1024];
  int k = 0;
  for (int i = 0; i < p->count && n > 0 && k < 1024; ++i, ++k) {
    part[k] = p->iov[i];
    if (part[k].iov_len > n) part[k].iov_len = n;
    n -= part[k].iov_len;
  }
  return real(p->fd, part, k);
}

ssize_t writev(int fd, const struct iovec *iov, int count) {
  struct pieces p = {fd, iov, count};
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  if (!chosen("write") || !matches(fd)) return gathered(NULL, n, &p);
  return faulty_write("writev", n, gathered, NULL, &p);
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
  typedef int (*fallocate_fn)(int, int, off_t, off_t);
  static fallocate_fn real;
  if (!real) real = (fallocate_fn)dlsym(RTLD_NEXT, "fallocate");
  const char *e = env("C64_FAULT_FALLOCATE");
  if (e && matches(fd)) {
    errno = atoi(e);
    return -1;
  }
  return real(fd, mode, offset, len);
}

int fallocate64(int fd, int mode, off_t offset, off_t len) { return fallocate(fd, mode, offset, len); }

/* Threads and holds, apart from the file faults above:
     C64_FAULT_THREADS  the nth pthread_create fails with EAGAIN, and every
                        later one, as when no more tasks may be made
                        (ulimit -u); every thread counts, the program's own
                        helpers too
     C64_FAULT_HOLD     a path: a read of the files hit (C64_FAULT_FILE)
                        waits until a file of that path exists, so that a
                        test holds a run in a known place */
#include <pthread.h>
#include <time.h>

typedef int (*pthread_create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static long threads_asked; /* pthread_create calls */

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
  static pthread_create_fn real;
  if (!real) real = (pthread_create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char *nth = env("C64_FAULT_THREADS");
  long k = __atomic_add_fetch(&threads_asked, 1, __ATOMIC_SEQ_CST);
  if (nth && k >= atol(nth)) return EAGAIN;
  return real(thread, attr, start, arg);
}

static void hold(int fd) {
  const char *until = env("C64_FAULT_HOLD");
  if (!until || !matches(fd)) return;
  struct timespec pause = {0, 10 * 1000 * 1000};
  while (access(until, F_OK) != 0) nanosleep(&pause, NULL);
}

/* Both kinds of read; `real` does the read that gets through. The nth and
   later calls fail, or with C64_FAULT_SHORT come back empty. */
static ssize_t faulty_read(const char *op, size_t n, ssize_t (*real)(void *, size_t, void *), void *buf,
                           void *ctx) {
  ++calls;
  if (!failing()) {
    note(op, n, "ok");
    return real(buf, n, ctx);
  }
  if (env("C64_FAULT_SHORT")) {
    note(op, n, "short");
    return 0;
  }
  note(op, n, "fail");
  errno = error_number(EIO);
  return -1;
}

static ssize_t plain_read(void *buf, size_t n, void *ctx) {
  static io_fn real;
  if (!real) real = (io_fn)dlsym(RTLD_NEXT, "read");
  return real(*(int *)ctx, buf, n);
}

ssize_t read(int fd, void *buf, size_t n) {
  hold(fd);
  if (!chosen("read") || !matches(fd)) return plain_read(buf, n, &fd);
  return faulty_read("read", n, plain_read, buf, &fd);
}

struct copy { int in; loff_t *off_in; int out; loff_t *off_out; unsigned flags; };

static ssize_t real_copy(struct copy *c, size_t n) {
  typedef ssize_t (*copy_fn)(int, loff_t *, int, loff_t *, size_t, unsigned);
  static copy_fn real;
  if (!real) real = (copy_fn)dlsym(RTLD_NEXT, "copy_file_range");
  return real(c->in, c->off_in, c->out, c->off_out, n, c->flags);
}

static ssize_t copy_out(const void *buf, size_t n, void *ctx) { (void)buf; return real_copy(ctx, n); }
static ssize_t copy_in(void *buf, size_t n, void *ctx) { (void)buf; return real_copy(ctx, n); }

ssize_t copy_file_range(int in, loff_t *off_in, int out, loff_t *off_out, size_t n, unsigned flags) {
  struct copy c = {in, off_in, out, off_out, flags};
  const char *e = env("C64_FAULT_COPY");
  if (e && (matches(in) || matches(out))) {
    errno = atoi(e);
    return -1;
  }
  if (chosen("write") && matches(out)) return faulty_write("copy_file_range", n, copy_out, NULL, &c);
  if (chosen("read") && matches(in)) return faulty_read("copy_file_range", n, copy_in, NULL, &c);
  return real_copy(&c, n);
}

int close(int fd) {
  static close_fn real;
  if (!real) real = (close_fn)dlsym(RTLD_NEXT, "close");
  if (!chosen("close") || !matches(fd)) return real(fd);
  ++calls;
  int r = real(fd); /* the descriptor is gone either way, as on Linux */
  if (!failing()) {
    note("close", 0, "ok");
    return r;
  }
  note("close", 0, "fail");
  errno = error_number(EIO);
  return -1;
}

/* Renames and removals of names, counted over the whole process (no file
   filter: a name has no descriptor), for the steps of replacing a set of
   files:
     C64_FAULT_RENAME       the nth rename (rename, renameat, renameat2)
                            fails, that one alone
     C64_FAULT_UNLINK       the nth removal (unlink, unlinkat) fails, alone
     C64_FAULT_NAME_ERRNO   their error number (ENOSPC)
     C64_FAULT_NAME_SIGNAL  a signal number: at that call the process sends
                            itself the signal instead (SIGKILL: it ends
                            between two steps) */
#include <signal.h>

static long renames, unlinks; /* the calls so far, of every thread */

static int error_number_of(const char *name, int fallback) {
  const char *e = env(name);
  return e ? atoi(e) : fallback;
}

/* Whether this call, the count'th of its kind, is the one to hit; raises the
   signal where one is chosen. */
static int name_fault(const char *knob, long count) {
  const char *nth = env(knob);
  if (!nth || count != atol(nth)) return 0;
  const char *sig = env("C64_FAULT_NAME_SIGNAL");
  if (sig) raise(atoi(sig));
  errno = error_number_of("C64_FAULT_NAME_ERRNO", ENOSPC);
  return 1;
}

int renameat2(int olddir, const char *from, int newdir, const char *to, unsigned flags) {
  typedef int (*renameat2_fn)(int, const char *, int, const char *, unsigned);
  static renameat2_fn real;
  if (!real) real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  if (name_fault("C64_FAULT_RENAME", __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST))) return -1;
  return real(olddir, from, newdir, to, flags);
}

int renameat(int olddir, const char *from, int newdir, const char *to) {
  typedef int (*renameat_fn)(int, const char *, int, const char *);
  static renameat_fn real;
  if (!real) real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
  if (name_fault("C64_FAULT_RENAME", __atomic_add_fetch(&renames, 1, __ATOMIC_SEQ_CST))) return -1;
  return real(olddir, from, newdir, to);
}

int rename(const char *from, const char *to) { return renameat(AT_FDCWD, from, AT_FDCWD, to); }

int unlinkat(int dir, const char *name, int flags) {
  typedef int (*unlinkat_fn)(int, const char *, int);
  static unlinkat_fn real;
  if (!real) real = (unlinkat_fn)dlsym(RTLD_NEXT, "unlinkat");
  if (name_fault("C64_FAULT_UNLINK", __atomic_add_fetch(&unlinks, 1, __ATOMIC_SEQ_CST))) return -1;
  return real(dir, name, flags);
}

int unlink(const char *name) { return unlinkat(AT_FDCWD, name, 0); }
