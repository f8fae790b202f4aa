#include "lzh2d64/outdir.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "common/dospath.h"
#include "common/messages.h"
#include "kestro/core.h"

namespace lzh2d64 {
namespace {

using common::Fill;
using common::Look;
using common::Standing;
using common::Tr;

std::string ErrorText(int err) { return std::strerror(err); }

bool Same(const Look& look, const common::FileId& id) { return look.dev == id.dev && look.ino == id.ino; }

// A record's own failures, beside the C library's.
constexpr char kLeft[] = N_("{0} in {1} is left from a run that ended early and cannot be undone: {2}");

}  // namespace

OutputDir::~OutputDir() { Abandon(); }

Outputs::Outputs(common::DerivedDir dir, std::string shown) : dir_(std::move(dir)), shown_(std::move(shown)) {
  dir_.ReadNames();
}

std::string Outputs::NameOf(std::string_view stem, bool& found) const {
  // The name as written first, as the tools take a name that is there.
  const std::string* there = dir_.FoldedMatch(stem);
  found = there != nullptr;
  if (!found) return std::string(stem);
  if (stem != *there && dir_.LookAt(stem).standing != Standing::kNothing) return std::string(stem);
  return *there;
}

std::string Outputs::Shown(std::string_view name) const {
  if (shown_ == ".") return std::string(name);
  std::string s = shown_;
  if (!s.ends_with('/') && !s.ends_with('\\')) s += '/';
  return s.append(name);
}

OutputDir::OutputDir(const Outputs& outputs, std::string_view stem, std::string_view disk_name)
    : outputs_(outputs), stem_(stem), disk_name_(disk_name) {}

void OutputDir::Name(bool& found) {
  name_ = outputs_.NameOf(stem_, found);
  shown_ = outputs_.Shown(name_);
}

const std::string& OutputDir::Shown() {
  bool found;
  if (shown_.empty()) Name(found);
  return shown_;
}

bool OutputDir::Open(std::string& why) {
  bool found;
  Name(found);
  made_ = !found && outputs_.Dir().MakeDir(name_) == 0;
  int err = dir_.OpenIn(outputs_.Dir(), name_);
  if (err == 0) return made_ || recovered_ || Undo(why);
  if (outputs_.Dir().LookAt(name_).standing == Standing::kLink)
    why = Fill(Tr("the output directory {0} is a symbolic link"), {shown_});
  else
    why = Fill(Tr("the output directory {0} cannot be opened: {1}"), {shown_, ErrorText(err)});
  return false;
}

bool OutputDir::Put(std::string_view name, std::span<const std::uint8_t> bytes, std::string& why) {
  if (!dir_.IsOpen() && !Open(why)) return false;
  bool created;
  if (int err = staging_.Put(name, bytes, created)) {
    why = created ? Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(err)})
                  : Fill(Tr("{0} cannot be created in {1}: {2}"), {name, shown_, ErrorText(err)});
    return false;
  }
  return true;
}

bool OutputDir::Commit(int images, std::string& why) {
  if (!dir_.IsOpen() && !Open(why)) return false;
  // A directory this run made holds nothing but what it put there.
  if (!made_) dir_.ReadNames();
  const std::map<std::string, std::string> none;
  const std::map<std::string, std::string>& entries = made_ ? none : dir_.Names();
  // Every name is checked before the first moves: a directory there, the
  // archive itself or a backup of an earlier run's in the way fails the
  // archive with nothing changed.
  std::vector<common::Staging::Step> steps;
  auto check = [&](const std::string& name, bool& old) {
    old = false;
    Look look = dir_.LookAt(name);
    if (look.standing == Standing::kNothing) return true;
    if (Same(look, source_)) {
      why = Fill(Tr("{0} in {1} is the archive itself"), {name, shown_});
      return false;
    }
    if (look.standing == Standing::kDirectory) {
      why = Fill(Tr("{0} cannot be written in {1}: {2}"), {name, shown_, ErrorText(EISDIR)});
      return false;
    }
    std::string backup = staging_.Backup(name);
    if (dir_.LookAt(backup).standing != Standing::kNothing) {
      why = Fill(Tr(kLeft), {backup, shown_, ErrorText(EEXIST)});
      return false;
    }
    old = true;
    return true;
  };
  for (std::size_t i = 0; i < staging_.Pending(); ++i) {
    auto it = entries.find(common::Folded(staging_.PendingName(i)));
    common::Staging::Step step{it != entries.end() ? it->second : staging_.PendingName(i), false, static_cast<int>(i)};
    if (it != entries.end() && !check(step.name, step.old)) return false;
    steps.push_back(std::move(step));
  }
  // The older set's images beyond the new one's; a link of such a name is
  // removed itself, never what it leads to; a directory stays.
  for (const auto& [folded, name] : entries) {
    if (kestro::ImageNumber(disk_name_, name) <= images) continue;
    Look look = dir_.LookAt(name);
    if (look.standing == Standing::kNothing || look.standing == Standing::kDirectory || Same(look, source_)) continue;
    common::Staging::Step step{name, false, -1};
    if (!check(step.name, step.old)) return false;
    steps.push_back(std::move(step));
  }
  if (steps.empty()) {
    made_ = false;
    return true;
  }
  // A directory this run made has no older set to keep: a rename that
  // fails is undone all the same, but no record is kept for a kill (what
  // was given its name stays, which the next run replaces as any set).
  common::Staging::Failure failure;
  if (!staging_.Commit(steps, /*record=*/!made_, failure)) {
    why = failure.left ? Fill(Tr(kLeft), {failure.name, shown_, ErrorText(failure.err)})
                       : Fill(Tr("{0} cannot be written in {1}: {2}"), {failure.name, shown_, ErrorText(failure.err)});
    return false;
  }
  made_ = false;
  return true;
}

bool OutputDir::Recover(std::string& why) {
  if (!dir_.IsOpen()) {
    bool found;
    Name(found);
    // A directory that is not there holds nothing to undo; one that cannot
    // be opened is the first image's failure.
    if (!found) return true;
    if (dir_.OpenIn(outputs_.Dir(), name_) != 0) return true;
  }
  return recovered_ || Undo(why);
}

bool OutputDir::Undo(std::string& why) {
  recovered_ = true;
  common::Staging::Recovery r = staging_.Recover();
  if (r.err) {
    // TRANSLATORS: what is wrong with a file a run that ended early left.
    why = Fill(Tr(kLeft), {r.record, shown_, r.err > 0 ? ErrorText(r.err) : Tr("incomplete")});
    return false;
  }
  if (r.put_back)
    notes_.push_back(
        Fill(Tr("the older set in {0} was put back: a run before this one ended while it replaced it"), {shown_}));
  return true;
}

void OutputDir::Abandon() {
  staging_.Abandon();
  if (made_) outputs_.Dir().RemoveDir(name_);
  made_ = false;
}

}  // namespace lzh2d64
