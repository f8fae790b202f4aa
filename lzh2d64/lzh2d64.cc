#include "lzh2d64/lzh2d64.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "common/dospath.h"
#include "common/exitstatus.h"
#include "common/terminal.h"
#include "lzh2d64/convert.h"
#include "lzh2d64/outdir.h"

namespace lzh2d64 {
namespace {

using common::Fill;
using common::Tr;

// An archive larger than this is refused: it is held in memory twice.
constexpr std::int64_t kMaxArchive = std::int64_t{1} << 30;

struct Options {
  unsigned jobs = 0;
  Settings settings;
  bool json = false;
  std::string outdir = ".";
  std::vector<std::string> inputs;
};

// An archive of the shelf: as the lines name it, where it is, and why it
// fails before it is read (its output directory is another's).
struct Job {
  std::string shown, path, refused;
};

struct Result {
  bool ok = false;
  std::string line;                // standard output's
  std::vector<std::string> lines;  // standard error's: the failure and the notes
  std::size_t images = 0;
  bool interrupted = false;  // failed because the run is to stop
};

unsigned UsableCpus() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool IsArchiveName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = common::FoldCase(c);
  return ext == ".lzh" || ext == ".lha";
}

// The archives beneath host directory `dir`, as paths from it, in byte
// order; links to directories are not followed.
void Walk(const std::string& dir, const std::string& rel, std::vector<std::string>& found) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      entries.emplace_back(name, true);
    } else if (IsArchiveName(name)) {
      if (S_ISLNK(st.st_mode) && (::fstatat(::dirfd(d), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))) continue;
      if (S_ISREG(st.st_mode)) entries.emplace_back(name, false);
    }
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_dir] : entries) {
    std::string path = rel.empty() ? name : rel + "/" + name;
    if (is_dir)
      Walk(common::JoinHost(dir, name), path, found);
    else
      found.push_back(path);
  }
}

std::string Folded(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = common::FoldCase(c);
  return f;
}

// The shelf: every archive named or found, in order, and the second of two
// that would write into one directory refused before anything starts.
std::vector<Job> Shelf(const Options& o, common::DosFs& fs) {
  std::vector<Job> jobs;
  for (const std::string& input : o.inputs) {
    std::string host = fs.HostPath(input);
    struct stat st;
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> found;
      Walk(host, "", found);
      std::string shown = input;
      if (!shown.empty() && shown.back() != '/' && shown.back() != '\\') shown += "/";
      for (const std::string& rel : found) jobs.push_back({shown + rel, common::JoinHost(host, rel), {}});
    } else {
      jobs.push_back({input, host, {}});
    }
  }
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::string_view stem = DirectoryOf(jobs[i].path);
    if (stem.empty()) continue;
    auto [it, fresh] = first.emplace(Folded(stem), i);
    if (!fresh)
      jobs[i].refused = Fill(Tr("its output directory {0} is also that of {1}"), {stem, jobs[it->second].shown});
  }
  return jobs;
}

// The archive's bytes, read once; false with the reason.
bool ReadArchive(const std::string& path, std::vector<std::uint8_t>& bytes, common::FileId& id, std::string& why) {
  // No wait for a writer when it is a pipe: only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = Fill(Tr("cannot be opened: {0}"), {std::strerror(errno)});
    return false;
  }
  struct stat st;
  bool fine = ::fstat(fd, &st) == 0;
  if (fine && !S_ISREG(st.st_mode)) {
    why = Tr("is not a regular file");
    fine = false;
  } else if (fine && st.st_size > kMaxArchive) {
    why = Fill(Tr("is larger than {0} bytes"), {std::to_string(kMaxArchive)});
    fine = false;
  }
  if (fine) {
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < bytes.size()) {
      why = Tr("cannot be read whole");
      fine = false;
    }
  }
  ::close(fd);
  return fine;
}

// Images go nowhere once the run is to stop: the archive fails there.
class Stoppable : public ImageOut {
 public:
  Stoppable(ImageOut& out, const std::atomic<bool>* stop) : out_(out), stop_(stop) {}
  bool Put(std::string_view name, std::span<const std::uint8_t> image, std::string& why) override {
    if (stop_ && stop_->load()) {
      why = Tr("interrupted");
      return false;
    }
    return out_.Put(name, image, why);
  }

 private:
  ImageOut& out_;
  const std::atomic<bool>* stop_;
};

// The directory of an archive's images as the user names it: the -o
// directory as given and the name the directory has there.
std::string Shown(const std::string& outdir, const std::string& host) {
  std::string leaf = host.substr(host.rfind('/') + 1);
  if (outdir == ".") return leaf;
  return outdir.ends_with('/') || outdir.ends_with('\\') ? outdir + leaf : outdir + "/" + leaf;
}

Result Work(const Job& job, const Options& o, common::DosFs& fs, std::vector<std::uint8_t>& bytes,
            const std::atomic<bool>* stop) {
  Result r;
  std::string why = job.refused;
  common::FileId id;
  Outcome outcome;
  std::string stem(DirectoryOf(job.path));
  std::string disk_name = stem;
  for (char& c : disk_name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  OutputDir dir(fs, stem, disk_name);
  if (why.empty() && ReadArchive(job.path, bytes, id, why)) {
    dir.SetSource(id);
    Stoppable out(dir, stop);
    outcome = Convert(bytes, job.path, o.settings, out);
    if (!outcome.ok) why = outcome.error;
    if (outcome.ok && o.settings.keep &&
        !(dir.Put(outcome.copy_name, outcome.copy, why) && dir.Put(outcome.list_name, outcome.list, why)))
      outcome.ok = false;
    if (outcome.ok && !dir.Commit(static_cast<int>(outcome.images.size()), why)) outcome.ok = false;
  }
  r.ok = outcome.ok;
  r.interrupted = !r.ok && stop && stop->load();
  if (!r.ok) dir.Abandon();
  r.images = r.ok ? outcome.images.size() : 0;
  for (const std::string& note : outcome.notes) r.lines.push_back(job.shown + ": " + Tr("note") + ": " + note);
  if (!r.ok) r.lines.insert(r.lines.begin(), job.shown + ": " + why);
  if (o.json) {
    nlohmann::json j = {{"archive", job.shown},
                        {"ok", r.ok},
                        {"directory", Shown(o.outdir, dir.Path())},
                        {"files", r.ok ? outcome.files : 0},
                        {"images", r.ok ? outcome.images : std::vector<std::string>{}},
                        {"notes", outcome.notes}};
    if (!r.ok) j["error"] = why;
    r.line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if (r.ok) {
    r.line = job.shown + ": " + std::to_string(outcome.files) + " files ->";
    for (const std::string& image : outcome.images) r.line += " " + image;
  }
  return r;
}

// A usage error: what was wrong and the usage line.
int Usage(common::TextOut& err, const std::string& what) {
  if (!what.empty()) err.Line("lzh2d64: " + what);
  err.Line(Tr(kAbout.usage));
  err.Flush();
  return common::kExitUsage;
}

std::optional<unsigned> Count(std::string_view s) {
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned n = static_cast<unsigned>(std::stoul(std::string(s)));
  if (n == 0) return std::nullopt;
  return n;
}

// The options may stand anywhere; "--" ends them. Returns the usage error,
// or nothing.
std::optional<std::string> Parse(const common::Args& args, Options& o) {
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options || a.size() < 2 || a[0] != '-') {
      o.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
    } else if (a == "--keep") {
      o.settings.keep = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-u") {
      o.settings.upcase = true;
    } else if (a.starts_with("-j") || a.starts_with("-o")) {
      std::string value = a.substr(2);
      if (value.empty()) {
        if (i + 1 == args.size()) return Fill(Tr("{0} needs a value"), {a});
        value = args[++i];
      }
      if (a[1] == 'o') {
        o.outdir = value;
      } else if (std::optional<unsigned> n = Count(value)) {
        o.jobs = *n;
      } else {
        return Fill(Tr("-j needs a number of jobs from 1, not \"{0}\""), {value});
      }
    } else {
      return Fill(Tr("unknown option \"{0}\""), {a});
    }
  }
  if (o.inputs.empty()) return std::string();
  return std::nullopt;
}

// The results between the workers and the line printer, in a window of
// archives that no worker runs ahead of, so that memory stays flat.
struct Pool {
  std::mutex m;
  std::condition_variable ready, room;
  std::vector<std::optional<Result>> slots;
  std::size_t next = 0;     // the next archive to take
  std::size_t printed = 0;  // archives printed
  std::size_t busy = 0;     // workers alive
};

}  // namespace

int RunShelf(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs,
             const Host& host) {
  Options o;
  if (std::optional<std::string> wrong = Parse(args, o)) return Usage(err, *wrong);
  auto start = std::chrono::steady_clock::now();
  std::vector<Job> jobs = Shelf(o, fs);
  // The directory for the archives' directories is made when missing.
  if (o.outdir != "." && !fs.MakeDir(o.outdir) && errno != EEXIST) {
    err.Line("lzh2d64: " + Fill(Tr("the output directory {0} cannot be made: {1}"), {o.outdir, std::strerror(errno)}));
    err.Flush();
    return common::kExitFailed;
  }
  std::string outdir = fs.HostPath(o.outdir);
  unsigned workers = static_cast<unsigned>(std::min<std::size_t>(o.jobs ? o.jobs : UsableCpus(), jobs.size()));
  workers = std::max(workers, 1u);

  Pool pool;
  const std::size_t window = std::max<std::size_t>(64, 8 * workers);
  pool.slots.resize(window);
  auto stopped = [&] { return host.stop && host.stop->load(); };
  auto work = [&] {
    common::DosFs wfs(outdir);
    std::vector<std::uint8_t> bytes;
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(pool.m);
        pool.room.wait(lock,
                       [&] { return pool.next >= jobs.size() || pool.next < pool.printed + window || stopped(); });
        if (pool.next >= jobs.size() || stopped()) break;
        i = pool.next++;
      }
      Result r = Work(jobs[i], o, wfs, bytes, host.stop);
      std::lock_guard lock(pool.m);
      pool.slots[i % window] = std::move(r);
      pool.ready.notify_all();
    }
    std::lock_guard lock(pool.m);
    --pool.busy;
    pool.ready.notify_all();
  };
  pool.busy = workers;
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);

  std::size_t failed = 0, images = 0;
  auto last_shown = start;
  // Prints the results in order as far as they have come; after a stop,
  // none from the first archive it cut short on.
  auto print = [&](std::unique_lock<std::mutex>& lock) {
    while (pool.printed < jobs.size() && pool.slots[pool.printed % window]) {
      Result r = std::move(*pool.slots[pool.printed % window]);
      pool.slots[pool.printed % window].reset();
      if (r.interrupted) return false;
      ++pool.printed;
      pool.room.notify_all();
      lock.unlock();
      if (!r.ok) ++failed;
      images += r.images;
      if (!r.line.empty()) out.Line(r.line);
      out.Flush();
      for (const std::string& line : r.lines) err.Line("lzh2d64: " + line);
      err.Flush();
      lock.lock();
    }
    return true;
  };
  {
    std::unique_lock lock(pool.m);
    while (pool.printed < jobs.size()) {
      pool.ready.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return pool.slots[pool.printed % window].has_value() || pool.busy == 0 || stopped(); });
      if (stopped() || (pool.busy == 0 && !pool.slots[pool.printed % window])) break;
      print(lock);
      auto now = std::chrono::steady_clock::now();
      if (host.progress && now - last_shown >= std::chrono::milliseconds(100)) {
        double seconds = std::chrono::duration<double>(now - start).count();
        host.progress(host.data, pool.printed, jobs.size(), failed, seconds > 0 ? pool.printed / seconds : 0);
        last_shown = now;
      }
    }
  }
  {
    std::lock_guard lock(pool.m);
    pool.room.notify_all();
  }
  for (std::thread& t : threads) t.join();
  if (stopped()) {
    // What was done before the stop is told all the same.
    std::unique_lock lock(pool.m);
    print(lock);
  }
  if (host.progress) host.progress(host.data, 0, 0, 0, -1);  // the progress line wiped
  if (stopped()) return common::kExitBreak;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  err.Line("lzh2d64: " + Fill(Tr("{0} archives, {1} images, {2} failed, {3} s"),
                              {std::to_string(jobs.size()), std::to_string(images), std::to_string(failed), time}));
  err.Flush();
  return failed == 0 ? common::kExitDone : common::kExitFailed;
}

namespace {

struct Signalled {
  std::atomic<bool> stop{false};
};

void OnSignal(int, void* data) { static_cast<Signalled*>(data)->stop.store(true); }

// The progress line on a terminal: one line, written over and over.
void ShowProgress(void*, std::size_t done, std::size_t total, std::size_t failed, double rate) {
  std::string line = "\r\033[K";
  if (rate >= 0)
    line += Fill(Tr("{0}/{1} archives, {2}/s, {3} failed"),
                 {std::to_string(done), std::to_string(total), std::to_string(static_cast<long>(rate)),
                  std::to_string(failed)});
  ssize_t w = ::write(STDERR_FILENO, line.data(), line.size());
  (void)w;
}

}  // namespace

int RunLzh2d64(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs) {
  // Each archive takes and gives back a few buffers of a few hundred KB:
  // kept in the heap, they cost no fresh pages (and their faults) each time.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // liblhasa turns every header's time stamp into local time; with no TZ the
  // C library looks at /etc/localtime again for each, under a lock all the
  // threads share. No time is shown, so the zone is fixed once.
  ::setenv("TZ", "UTC0", 0);
  Signalled signalled;
  common::DeferredEnding ending(OnSignal, &signalled);
  Host host;
  host.stop = &signalled.stop;
  if (err.Terminal()) host.progress = ShowProgress;
  int status = RunShelf(args, out, err, fs, host);
  if (ending.Signal() > 0) {
    out.Flush();
    err.Flush();
    ending.EndAsCaught();
  }
  return status;
}

}  // namespace lzh2d64
