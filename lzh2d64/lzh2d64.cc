#include "lzh2d64/lzh2d64.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/deriveddir.h"
#include "common/dospath.h"
#include "common/exitstatus.h"
#include "common/runerror.h"
#include "common/terminal.h"
#include "common/text.h"
#include "lzh2d64/convert.h"
#include "lzh2d64/outdir.h"

namespace lzh2d64 {
namespace {

using common::Fill;
using common::Tr;
using common::TrN;

// The error of a shelf entry that has an archive's name but is no file (a
// pipe, a device, a link to a folder): never opened, since opening a device
// may do something.
constexpr int kNotAFile = -1;
// An archive larger than this is refused: it is held in memory twice.
constexpr std::int64_t kMaxArchive = std::int64_t{1} << 30;
// More jobs than this are a usage error: each is a thread, and the window
// of archives grows with them.
constexpr unsigned kMaxJobs = 1024;

struct Options {
  unsigned jobs = 0;
  Settings settings;
  bool json = false;
  std::string outdir = ".";
  std::vector<std::string> inputs;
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
  std::string_view ext = name.substr(name.size() - 4);
  return common::SameFolded(ext, ".lzh") || common::SameFolded(ext, ".lha");
}

// The shelf: every archive named or found, in order, kept small (a shelf
// may hold a million): an archive is the argument it comes from and, when
// it was found in a directory, its path from there, in one text for all.
// A folder that cannot be read and an entry that cannot be reached are on
// it too, in their places, each with its error: nothing of a shelf is
// passed over in silence.
class ShelfList {
 public:
  void AddFile(const std::string& shown, const std::string& host) {
    inputs_.push_back({shown, host});
    Add(0, 0);
  }
  // The archives beneath the directory, in byte order of their paths.
  void AddDirectory(std::string shown, const std::string& host) {
    common::DerivedDir dir;
    if (int err = dir.OpenPath(host)) {  // the argument itself, named as given
      inputs_.push_back({shown, host});
      Add(0, 0, err);
      return;
    }
    if (!shown.empty() && shown.back() != '/' && shown.back() != '\\') shown += "/";
    inputs_.push_back({shown, host});
    std::size_t first = archives_.size();
    std::string rel;
    Walk(dir, rel);
    // In byte order of the whole paths: "a.b/x" before "a/x", as "." comes
    // before "/".
    std::sort(archives_.begin() + static_cast<std::ptrdiff_t>(first), archives_.end(),
              [this](const Archive& a, const Archive& b) { return RelOf(a) < RelOf(b); });
  }
  std::size_t Size() const { return archives_.size(); }
  std::string Shown(std::size_t i) const { return inputs_[archives_[i].input].shown + std::string(Rel(i)); }
  std::string Path(std::size_t i) const {
    const Archive& a = archives_[i];
    return a.size == 0 ? inputs_[a.input].host : common::JoinHost(inputs_[a.input].host, Rel(i));
  }
  // The earlier archive whose output directory this one would share, as
  // its index + 1; 0 for none.
  std::size_t Clash(std::size_t i) const { return archives_[i].clash; }
  // The error number that kept the walk from the entry (a folder, a link),
  // or 0 for an archive to read.
  int Error(std::size_t i) const { return archives_[i].error; }

  // The second of two that would write into one directory is refused: found
  // by a sorted list of the folded directories' hashes, then by the
  // directories themselves where two hashes are equal.
  void FindClashes() {
    std::vector<std::pair<std::size_t, std::uint32_t>> keys;  // hash, index
    keys.reserve(Size());
    for (std::size_t i = 0; i < Size(); ++i) {
      if (Error(i)) continue;  // it writes nothing
      std::string stem = FoldedStem(i);
      if (!stem.empty()) keys.emplace_back(std::hash<std::string>{}(stem), static_cast<std::uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t a = 0; a < keys.size();) {
      std::size_t b = a + 1;
      while (b < keys.size() && keys[b].first == keys[a].first) ++b;
      for (std::size_t k = a + 1; k < b; ++k) {
        std::string stem = FoldedStem(keys[k].second);
        for (std::size_t e = a; e < k; ++e) {
          if (FoldedStem(keys[e].second) != stem) continue;
          archives_[keys[k].second].clash = keys[e].second + 1;
          break;
        }
      }
      a = b;
    }
  }

 private:
  struct Input {
    std::string shown, host;
  };
  struct Archive {
    std::uint64_t at;  // its path from the directory, in rels_
    std::uint32_t size, input, clash = 0;
    int error = 0;
  };
  // The archive's output directory, folded.
  std::string FoldedStem(std::size_t i) const {
    std::string path = Path(i);
    return common::Folded(DirectoryOf(path));
  }
  std::string_view RelOf(const Archive& a) const {
    return std::string_view(rels_).substr(static_cast<std::size_t>(a.at), a.size);
  }
  std::string_view Rel(std::size_t i) const { return RelOf(archives_[i]); }
  void Add(std::uint64_t at, std::size_t size, int error = 0) {
    archives_.push_back(
        {at, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(inputs_.size() - 1), 0, error});
  }
  // The entry `rel` with its path, an archive (error 0) or one the walk
  // cannot go into or reach.
  void AddRel(const std::string& rel, int error = 0) {
    Add(rels_.size(), rel.size(), error);
    rels_ += rel;
  }
  // The archives beneath the directory `dir`, whose path from the
  // argument's is `rel`; links to directories are not followed. Each folder
  // is opened from the one above it, so that no path of the host's length
  // limit stands in the way of the walk.
  void Walk(const common::DerivedDir& dir, std::string& rel) {
    struct Entry {
      std::string name;
      bool is_dir;
      int error;
    };
    std::vector<Entry> entries;
    // A link counts as what it leads to, but a link to a directory is not
    // followed.
    int read_err = dir.Entries([&](std::string_view name, common::Standing kind, int err) {
      if (kind == common::Standing::kNothing) {
        entries.push_back({std::string(name), false, err});
      } else if (kind == common::Standing::kDirectory) {
        entries.push_back({std::string(name), true, 0});
      } else if (IsArchiveName(name)) {
        if (kind == common::Standing::kLink) {
          // A link that leads nowhere is an archive that cannot be reached.
          common::Look to = dir.LookAt(name, /*follow=*/true);
          if (to.standing == common::Standing::kNothing) {
            entries.push_back({std::string(name), false, to.err});
            return;
          }
          if (to.standing == common::Standing::kFile) kind = common::Standing::kFile;
        }
        entries.push_back({std::string(name), false, kind == common::Standing::kFile ? 0 : kNotAFile});
      }
    });
    if (read_err) AddRel(rel, read_err);  // the folder read only in part, or not at all
    std::size_t base = rel.size();
    for (const Entry& entry : entries) {
      if (base > 0) rel += "/";
      rel += entry.name;
      common::DerivedDir sub;
      if (!entry.is_dir)
        AddRel(rel, entry.error);
      else if (int err = sub.OpenIn(dir, entry.name))
        AddRel(rel, err);
      else
        Walk(sub, rel);
      rel.resize(base);
    }
  }

  std::vector<Input> inputs_;
  std::string rels_;
  std::vector<Archive> archives_;
};

ShelfList Shelf(const Options& o, common::DosFs& fs) {
  ShelfList shelf;
  for (const std::string& input : o.inputs) {
    std::string host = fs.HostPath(input);
    if (common::DerivedDir::LookAtPath(host, /*follow=*/true).standing == common::Standing::kDirectory)
      shelf.AddDirectory(input, host);
    else
      shelf.AddFile(input, host);
  }
  shelf.FindClashes();
  return shelf;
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
      if (r < 0) {
        why = Fill(Tr("cannot be read: {0}"), {std::strerror(errno)});
        break;
      }
      if (r == 0) {  // it has become shorter since its size was taken
        why = Tr("cannot be read whole");
        break;
      }
      got += static_cast<std::size_t>(r);
    }
    fine = got == bytes.size();
  }
  ::close(fd);
  return fine;
}

// Why the run stops early: a signal (the host's flag), or the output that
// failed (a closed pipe, a full disk), which ends the run with its run-time
// error once the workers have undone what they began.
struct Stop {
  const std::atomic<bool>* signalled = nullptr;
  std::atomic<bool> output_failed{false};
  bool operator()() const { return output_failed.load() || (signalled && signalled->load()); }
};

// Images go nowhere once the run is to stop: the archive fails there.
class Stoppable : public ImageOut {
 public:
  Stoppable(ImageOut& out, const Stop& stop) : out_(out), stop_(stop) {}
  bool Put(std::string_view name, std::span<const std::uint8_t> image, std::string& why) override {
    if (stop_()) {
      why = Tr("interrupted");
      return false;
    }
    return out_.Put(name, image, why);
  }

 private:
  ImageOut& out_;
  const Stop& stop_;
};

Result Work(const ShelfList& shelf, std::size_t i, const Options& o, const Outputs& outputs,
            std::vector<std::uint8_t>& bytes, Buffers& buffers, const Stop& stop) {
  Result r;
  std::string why;
  const std::string path = shelf.Path(i), shown = shelf.Shown(i);
  if (int error = shelf.Error(i))
    why = error == kNotAFile ? Tr("is not a regular file") : Fill(Tr("cannot be opened: {0}"), {std::strerror(error)});
  else if (std::size_t clash = shelf.Clash(i))
    why = Fill(Tr("its output directory {0} is also that of {1}"), {DirectoryOf(path), shelf.Shown(clash - 1)});
  common::FileId id;
  Outcome outcome;
  std::string stem(DirectoryOf(path));
  std::string disk_name = common::UpCase(stem);
  OutputDir dir(outputs, stem, disk_name);
  // What a run cut short left in the directory is undone first.
  if (why.empty() && dir.Recover(why) && ReadArchive(path, bytes, id, why)) {
    dir.SetSource(id);
    Stoppable out(dir, stop);
    outcome = Convert(bytes, path, o.settings, out, buffers);
    if (!outcome.ok) why = outcome.error;
    if (outcome.ok && o.settings.keep &&
        !(dir.Put(outcome.copy_name, outcome.copy, why) && dir.Put(outcome.list_name, outcome.list, why)))
      outcome.ok = false;
    if (outcome.ok && !dir.Commit(static_cast<int>(outcome.images.size()), why)) outcome.ok = false;
  }
  outcome.notes.insert(outcome.notes.begin(), dir.Notes().begin(), dir.Notes().end());
  r.ok = outcome.ok;
  r.interrupted = !r.ok && stop();
  if (!r.ok) dir.Abandon();
  r.images = r.ok ? outcome.images.size() : 0;
  for (const std::string& note : outcome.notes) r.lines.push_back(shown + ": " + Tr("note") + ": " + note);
  if (!r.ok) r.lines.insert(r.lines.begin(), shown + ": " + why);
  if (o.json) {
    nlohmann::json j = {{"archive", shown},
                        {"ok", r.ok},
                        {"directory", dir.Shown()},
                        {"files", r.ok ? outcome.files : 0},
                        {"images", r.ok ? outcome.images : std::vector<std::string>{}},
                        {"notes", outcome.notes}};
    if (!r.ok) j["error"] = why;
    r.line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if (r.ok) {
    std::string images;
    for (const std::string& image : outcome.images) images += (images.empty() ? "" : " ") + image;
    r.line = Fill(TrN("{0}: {1} file -> {2}", "{0}: {1} files -> {2}", outcome.files),
                  {shown, std::to_string(outcome.files), images});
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

// A number from 1, of any length: one of more than six digits counts as
// larger than any number of jobs.
std::optional<unsigned> Count(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
  if (s.empty()) return std::nullopt;
  if (s.size() > 6) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(std::stoul(std::string(s)));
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
        if (*n > kMaxJobs) return Fill(Tr("-j takes at most {0} jobs, not \"{1}\""), {std::to_string(kMaxJobs), value});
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

// The printer is woken for a batch of results, not for each: a wake-up and
// the printer's sleep after it cost about a tenth of an archive's time, in
// the system. A worker wakes it when a quarter of the window waits for it
// or there is no room left; it looks by itself this often.
constexpr std::chrono::milliseconds kPrintEvery{5};

}  // namespace

int RunShelf(const common::Args& args, common::TextOut& out, common::TextOut& err, common::DosFs& fs,
             const Host& host) {
  Options o;
  if (std::optional<std::string> wrong = Parse(args, o)) return Usage(err, *wrong);
  auto start = std::chrono::steady_clock::now();
  ShelfList shelf = Shelf(o, fs);
  // The directory for the archives' directories is made when missing, with
  // its parents; it is never a link, the parents named may be.
  std::string outdir = o.outdir.empty() ? o.outdir : fs.HostPath(o.outdir);  // "" names none, as for mkdir -p
  common::DerivedDir made;
  if (int e = made.MakePath(outdir)) {
    std::string why = e == ELOOP && common::DerivedDir::LookAtPath(outdir).standing == common::Standing::kLink
                          ? Fill(Tr("the output directory {0} is a symbolic link"), {o.outdir})
                          : Fill(Tr("the output directory {0} cannot be made: {1}"), {o.outdir, std::strerror(e)});
    err.Line("lzh2d64: " + why);
    err.Flush();
    return common::kExitFailed;
  }
  const Outputs outputs(std::move(made), o.outdir);
  unsigned workers = static_cast<unsigned>(std::min<std::size_t>(o.jobs ? o.jobs : UsableCpus(), shelf.Size()));
  workers = std::max(workers, 1u);

  Pool pool;
  const std::size_t window = std::max<std::size_t>(64, 8 * workers);
  pool.slots.resize(window);
  Stop stop;
  stop.signalled = host.stop;
  // A worker hands in its result and takes the next archive under one
  // lock, and wakes the printer (when it does) once it has let go of it.
  auto work = [&] {
    std::vector<std::uint8_t> bytes;
    Buffers buffers;
    std::optional<Result> result;
    std::size_t i = 0;
    auto room = [&] { return pool.next >= shelf.Size() || pool.next < pool.printed + window || stop(); };
    std::unique_lock lock(pool.m);
    for (;;) {
      bool handed = result.has_value();
      if (handed) {
        pool.slots[i % window] = std::move(result);
        result.reset();
        handed = i + 1 - pool.printed >= window / 4;
      }
      if (!room()) {
        pool.ready.notify_all();
        handed = false;
        pool.room.wait(lock, room);
      }
      bool end = pool.next >= shelf.Size() || stop();
      if (!end) i = pool.next++;
      lock.unlock();
      if (handed) pool.ready.notify_all();
      if (end) break;
      result = Work(shelf, i, o, outputs, bytes, buffers, stop);
      lock.lock();
    }
    lock.lock();
    --pool.busy;
    pool.ready.notify_all();
  };
  pool.busy = workers;
  std::vector<std::thread> threads;
  threads.reserve(workers);
  // Where the system makes no more threads (a limit of tasks), the run goes
  // on with those it made; with none it stops before any archive began.
  bool none_started = false;
  for (unsigned w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(pool.m);
        pool.busy -= workers - w;
      }
      std::string why = std::strerror(e.code().value());
      if (w == 0) {
        err.Line("lzh2d64: " + Fill(Tr("no worker thread can be started: {0}"), {why}));
        none_started = true;
      } else {
        err.Line("lzh2d64: " + Fill(TrN("only {0} worker thread of {1} could be started: {2}",
                                        "only {0} worker threads of {1} could be started: {2}", w),
                                    {std::to_string(w), std::to_string(workers), why}));
      }
      err.Flush();
      break;
    }
  }

  std::size_t failed = 0, images = 0, told = 0;
  auto last_shown = start;
  // Prints the results in order as far as they have come, leaving out the
  // archives a stop cut short: each one told is done, whatever its place.
  // The progress line stands on standard error; only what is written to
  // the terminal it is on takes its place.
  bool wiped = false;
  auto print = [&](std::unique_lock<std::mutex>& lock) {
    while (pool.printed < shelf.Size() && pool.slots[pool.printed % window]) {
      Result r = std::move(*pool.slots[pool.printed % window]);
      pool.slots[pool.printed % window].reset();
      ++pool.printed;
      pool.room.notify_all();
      if (r.interrupted) continue;
      ++told;
      lock.unlock();
      if (!r.ok) ++failed;
      images += r.images;
      // The progress line makes room for the lines it stood in front of.
      if (host.progress && !wiped && (!r.lines.empty() || (out.Terminal() && !r.line.empty()))) {
        host.progress(host.data, 0, 0, 0, -1);
        wiped = true;
      }
      if (!r.line.empty()) {
        out.PutData(r.line);
        out.EndLine();
      }
      for (const std::string& line : r.lines) {
        err.PutData("lzh2d64: " + line);
        err.EndLine();
      }
      // The two streams in step, for a terminal that shows both.
      if (!r.lines.empty()) {
        out.Flush();
        err.Flush();
      }
      lock.lock();
    }
    lock.unlock();
    out.Flush();
    err.Flush();
    lock.lock();
  };
  try {
    std::unique_lock lock(pool.m);
    while (pool.printed < shelf.Size()) {
      pool.ready.wait_for(lock, kPrintEvery,
                          [&] { return pool.slots[pool.printed % window].has_value() || pool.busy == 0 || stop(); });
      if (stop() || (pool.busy == 0 && !pool.slots[pool.printed % window])) break;
      print(lock);
      auto now = std::chrono::steady_clock::now();
      // Drawn again at once where lines took its place.
      if (host.progress && (wiped || now - last_shown >= std::chrono::milliseconds(100))) {
        wiped = false;
        double seconds = std::chrono::duration<double>(now - start).count();
        host.progress(host.data, pool.printed, shelf.Size(), failed, seconds > 0 ? pool.printed / seconds : 0);
        last_shown = now;
      }
    }
  } catch (const common::RuntimeError&) {
    // The output failed: the workers stop and undo, then the stop goes on.
    stop.output_failed = true;
    {
      std::lock_guard lock(pool.m);
      pool.room.notify_all();
    }
    for (std::thread& t : threads) t.join();
    throw;
  }
  {
    std::lock_guard lock(pool.m);
    pool.room.notify_all();
  }
  for (std::thread& t : threads) t.join();
  const bool stopped = none_started || (host.stop && host.stop->load());
  if (stopped) {
    // Every archive done before the stop is told all the same, and counted
    // in the summary: the workers are gone, so each archive begun has its
    // result.
    std::unique_lock lock(pool.m);
    print(lock);
  }
  if (host.progress) host.progress(host.data, 0, 0, 0, -1);  // the progress line wiped
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  std::string archives_done = Fill(TrN("{0} archive", "{0} archives", told), {std::to_string(told)});
  std::string images_made = Fill(TrN("{0} image", "{0} images", images), {std::to_string(images)});
  // TRANSLATORS: {0} is "N archives", {1} "N images", {2} a number, {3} the seconds taken.
  err.Line("lzh2d64: " +
           Fill(Tr("{0}, {1}, {2} failed, {3} s"), {archives_done, images_made, std::to_string(failed), time}));
  err.Flush();
  if (stopped) return common::kExitBreak;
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
  // The workers translate and say the system's errors: the language is
  // taken before there are threads. The summary's seconds are written as
  // the user's locale writes numbers.
  common::TakeMessagesLocale();
  std::setlocale(LC_NUMERIC, "");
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
