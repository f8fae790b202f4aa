#include "common/tool.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/textout.h"
#include "tests/script_console.h"
#include "tests/testutil.h"

namespace {

// A tool of each kind, with every text of an About.
constexpr std::string_view kBanner[] = {"T.EXE :", "tut etwas"};
constexpr std::string_view kHelp[] = {"  Name  ein Name"};
constexpr common::About kDosTool = {"t", kBanner, "Aufruf:  T <Name> !!", kHelp};
constexpr common::About kLinuxTool = {"t", {}, "Aufruf:  t <Name>", kHelp};

TEST(AnswerAbout, AFormAloneIsAnsweredFromTheToolsTexts) {
  c64test::SpeakLanguage("de");  // the Linux tool's man line is a message
  const std::string version = "t " + std::string(common::Version());
  const std::string dos_help = "T.EXE :\r\ntut etwas\r\n\r\nAufruf:  T <Name> !!\r\n\r\n  Name  ein Name\r\n\r\n"
                               "Ausf\x81hrliche Beschreibung: man t\r\n";
  const std::string linux_help = "Aufruf:  t <Name>\n\n  Name  ein Name\n\nAusführliche Beschreibung: man t\n";
  struct Row {
    common::Args args;
    std::optional<int> dos_status;
    std::string dos_out;
    std::optional<int> linux_status;
    std::string linux_out;
  } rows[] = {
      {{"--help"}, 0, dos_help, 0, linux_help},
      {{"-h"}, 0, dos_help, 0, linux_help},
      {{"/?"}, 0, dos_help, std::nullopt, ""},  // a name to a Linux tool
      {{"--version"}, 0, version + "\r\n", 0, version + "\n"},
      // Not alone, or not a form: the run's.
      {{"--help", "x"}, std::nullopt, "", std::nullopt, ""},
      {{"--HELP"}, std::nullopt, "", std::nullopt, ""},
      {{}, std::nullopt, "", std::nullopt, ""},
  };
  for (const Row& r : rows) {
    std::string joined;
    for (const std::string& a : r.args) joined += a + " ";
    c64test::ScriptConsole con;
    EXPECT_EQ(common::AnswerAbout(r.args, con, kDosTool), r.dos_status) << joined;
    EXPECT_EQ(con.Output(), r.dos_out) << joined;
    common::TextOut out(/*utf8=*/true, /*terminal=*/false);
    EXPECT_EQ(common::AnswerAbout(r.args, out, kLinuxTool), r.linux_status) << joined;
    EXPECT_EQ(out.Text(), r.linux_out) << joined;
  }
}

TEST(AnswerAbout, TheRunsBannerAndUsageAreTheHelpsFirstLines) {
  c64test::ScriptConsole run, help;
  common::PrintBanner(run, kDosTool);
  EXPECT_EQ(common::RefuseUsage(run, kDosTool), common::kExitUsage);
  common::ShowHelp(help, kDosTool);
  const std::string head = "T.EXE :\r\ntut etwas\r\n\r\nAufruf:  T <Name> !!\r\n";
  EXPECT_EQ(run.Output(), head + "abgebrochen !\r\n\r\n");
  EXPECT_EQ(help.Output().substr(0, head.size()), head);
}

}  // namespace
