#include "fennik/fennik.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/cp437.h"
#include "common/files.h"
#include "common/runerror.h"
#include "common/text.h"
#include "fennik/printer.h"
#include "fennik/rename.h"

namespace fennik {
namespace {

struct Fennik {
  Fennik(common::Console& console, common::DosFs& files) : con(console), fs(files) {}

  common::Console& con;
  common::DosFs& fs;

  bool OK = false;
  bool F0 = false, F1 = false, F3 = false;  // open: target, source, list
  common::OutFile FILE0;                    // target archive
  common::InFile FILE1;                     // source archive
  common::OutFile FILE3;                    // name list
  common::OutBuffer list{FILE3};
  common::PathText NAME1;    // source path
  common::PathText NAME2;    // file-name part, then target path
  common::PathText DIRNAME;  // file-name part up to its first "."
  common::PathText NAME3;    // list path
};

void OpenSource(Fennik& s, const std::string& arg) {
  s.NAME1 = arg;
  if (!s.NAME1.Whole() || !s.FILE1.Open(s.fs, s.NAME1.View())) {
    s.OK = false;
    s.con.WritePathLine("Quellarchiv ", s.NAME1.View(), " konnte nicht ge" CP437_OE "ffnet werden !");
    return;
  }
  s.F1 = true;
  s.con.WritePathLine(CP437_OE_UPPER "ffne Quellarchiv ", s.NAME1.View(), "");
}

void MakeDirectory(Fennik& s) {
  s.NAME2.Clear();
  for (char c : s.NAME1.View()) {
    s.NAME2.Append(c);
    if (c == '\\' || c == '/' || c == ':') s.NAME2.Clear();
  }
  std::string_view part = s.NAME2.View();
  s.DIRNAME = part.substr(0, part.find('.'));
  // An empty name would put the target at the root of the file system.
  if (s.DIRNAME.Empty()) {
    s.OK = false;
    s.con.WritePathLine("Quellarchiv ", s.NAME1.View(), " ergibt keinen Verzeichnisnamen !");
    return;
  }
  // Only a directory of its own: one a link stands for is refused, and the
  // target's create then fails with its line.
  if (s.fs.MakeOwnDir(s.DIRNAME.View()) == common::DosFs::OwnDir::kMade)
    s.con.WritePathLine("Erzeuge Verzeichnis ", s.DIRNAME.View(), "");
}

bool Same(common::DosFs& fs, std::string_view dos, std::optional<common::FileId> other) {
  std::optional<common::FileId> id = common::IdOf(fs, dos);
  return id && other && *id == *other;
}

void CreateTarget(Fennik& s) {
  common::PathText part = s.NAME2;
  s.NAME2 = s.DIRNAME.View();
  s.NAME2 += "\\";
  s.NAME2 += part.View();
  // Creating the source would empty it.
  if (Same(s.fs, s.NAME2.View(), s.FILE1.Id())) {
    s.OK = false;
    s.con.WritePathLine("Zielarchiv ", s.NAME2.View(), " und Quellarchiv sind dieselbe Datei !");
    return;
  }
  if (!s.FILE0.CreateDerived(s.fs, s.NAME2.View())) {
    s.OK = false;
    s.con.WritePathLine("Zielarchiv ", s.NAME2.View(), " konnte nicht erzeugt werden !");
    return;
  }
  s.F0 = true;
  s.con.WritePathLine("Erzeuge Ziellarchiv ", s.NAME2.View(), "");
}

void CreateList(Fennik& s) {
  s.NAME3 = s.DIRNAME.View();
  s.NAME3 += "\\";
  s.NAME3 += s.DIRNAME.View();
  s.NAME3 += ".lst";
  // An archive named like the list would be emptied or interleaved with it.
  const char* other = nullptr;
  if (Same(s.fs, s.NAME3.View(), s.FILE1.Id()))
    other = "Quellarchiv";
  else if (Same(s.fs, s.NAME3.View(), common::IdOf(s.fs, s.NAME2.View())))
    other = "Zielarchiv";
  if (other) {
    s.OK = false;
    std::string same = std::string(" und ") + other + " sind dieselbe Datei !";
    s.con.WritePathLine("Dateinamen-Liste ", s.NAME3.View(), same);
    return;
  }
  if (!s.FILE3.CreateDerived(s.fs, s.NAME3.View())) {
    s.OK = false;
    s.con.WritePathLine("Dateinamen-Liste ", s.NAME3.View(), " konnte nicht erzeugt werden !");
    return;
  }
  s.F3 = true;
  s.con.WritePathLine("Erzeuge Dateinamen-Liste ", s.NAME3.View(), "");
}

// The source archive, the target and the list as the scan sees them: one
// read of BUFSIZE per block, one gathered write per block.
class SourceFile : public ByteSource {
 public:
  explicit SourceFile(common::InFile& file) : file_(file) {}
  std::int64_t Size() override { return file_.Size(); }
  std::size_t Read(std::uint8_t* to, std::size_t n) override { return file_.Read(to, n); }

 private:
  common::InFile& file_;
};

class TargetFile : public CopySink {
 public:
  explicit TargetFile(common::OutFile& file) : file_(file) {}
  void Write(std::span<const Piece> pieces) override {
    constexpr std::size_t kAtOnce = 1024;
    common::OutFile::Piece out[kAtOnce];
    while (!pieces.empty()) {
      std::size_t n = std::min(pieces.size(), kAtOnce);
      for (std::size_t k = 0; k < n; ++k) out[k] = {pieces[k].data, pieces[k].size};
      file_.WriteGathered({out, n});
      pieces = pieces.subspan(n);
    }
  }

 private:
  common::OutFile& file_;
};

class ListFile : public ListSink {
 public:
  explicit ListFile(common::OutBuffer& list) : list_(list) {}
  void Put(std::string_view line) override { list_.Put(line.data(), line.size()); }

 private:
  common::OutBuffer& list_;
};

// The scan over the files, its members printed; a source that ends short
// stops the run.
void RenameFiles(Fennik& s) {
  SourceFile source(s.FILE1);
  TargetFile copy(s.FILE0);
  ListFile list(s.list);
  Printer printer(s.con);
  if (Rename(source, copy, list, printer) == Result::kSourceShort)
    common::RunError(common::kErrShortRead, common::kAtRead);
}

int Run(Fennik& s, const common::Args& args) {
  common::PrintBanner(s.con, kAbout);
  if (args.size() != 1) return common::RefuseUsage(s.con, kAbout);
  s.OK = true;
  OpenSource(s, args[0]);
  if (s.OK) MakeDirectory(s);
  if (s.OK) CreateTarget(s);
  if (s.OK) CreateList(s);
  if (s.OK) RenameFiles(s);

  if (s.F0) s.FILE0.Close();
  if (s.F1) s.FILE1.Close();
  if (s.F3) {
    s.list.Flush();
    s.FILE3.Close();
  }
  return common::EndRun(s.con, s.OK);
}

}  // namespace

int RunFennik(const common::Args& args, common::Console& con, common::DosFs& fs) {
  return common::RunWithState<Fennik>(args, con, fs, Run);
}

}  // namespace fennik
