/*
 * Checks the option parser and the usage text. parse() runs the parser on a fresh Receiver and
 * copies the results into Settings, which the table test compares field by field. Longer log paths
 * and the layout of the usage text have tests of their own. No line or console is needed, since
 * the parser only fills in settings.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include "receiver.h"

namespace quilo::dos {
namespace {

struct Settings {
  int port = 0;
  std::int32_t speed = -1;
  std::string path;
  bool usage = false;
  int style = 1;
  bool extended = false;
  bool verbose = false;
};

// A new Receiver for each call keeps settings from leaking between cases. The values are listed in
// the order of the fields in Settings, so the two must change together.
Settings parse(const std::vector<std::string>& args) {
  Receiver r;
  parse_command_line(r, args);
  return Settings{r.port_number, r.line_speed, r.receive_path, r.show_usage,
                  r.log_style,   r.extended_info, r.verbose};
}

// The row without arguments shows the Receiver's defaults: port 0, speed -1 and log style 1. Other
// rows repeat these wherever an option must leave a setting alone, as "/p:7" does with the port.
// Rows with several arguments check that the last valid value wins and that an unknown option does
// not stop the ones after it.
TEST(ParseCommandLine, OptionTable) {
  struct Case {
    std::vector<std::string> args;
    Settings expected;
  };
  // Longer than the 72 characters that are kept, so the expected path has lost both its tail and
  // the added backslash. The row with 71 characters just has room for it.
  const std::string long_path(80, 'a');
  // Expected: port, speed, path, usage, log style, extended info, verbose.
  const Case cases[] = {
      {{}, {0, -1, "", true, 1, false, false}},
      {{"/p:1", "/w:C:\\FAX"}, {1, -1, "C:\\FAX\\", false, 1, false, false}},
      {{"-P:1", "-w:c:\\fax"}, {1, -1, "c:\\fax\\", false, 1, false, false}},
      {{"p:1"}, {0, -1, "", true, 1, false, false}},  // no switch character: ":1" matches nothing
      {{"/p1"}, {0, -1, "", true, 1, false, false}},
      {{"/p:7"}, {0, -1, "", false, 1, false, false}},
      {{"/p:2", "/p:"}, {2, -1, "", false, 1, false, false}},
      {{"/p:2", "/p:3"}, {3, -1, "", false, 1, false, false}},
      {{"/w:C:\\FAX\\"}, {0, -1, "C:\\FAX\\", false, 1, false, false}},
      {{"/w:C:"}, {0, -1, "C:", false, 1, false, false}},
      {{"/w:"}, {0, -1, "", false, 1, false, false}},
      {{"/w:/var/spool/fax/"}, {0, -1, "/var/spool/fax/", false, 1, false, false}},
      {{"/w:" + long_path}, {0, -1, std::string(72, 'a'), false, 1, false, false}},
      {{"/w:" + std::string(71, 'a')}, {0, -1, std::string(71, 'a') + "\\", false, 1, false, false}},
      {{"/b:19200"}, {0, 19200, "", false, 1, false, false}},
      {{"/b:-1"}, {0, -1, "", false, 1, false, false}},
      {{"/b:$4B00"}, {0, 19200, "", false, 1, false, false}},
      {{"/b:0"}, {0, 0, "", true, 1, false, false}},
      {{"/b:"}, {0, 0, "", true, 1, false, false}},
      {{"/b:96OO"}, {0, 0, "", true, 1, false, false}},
      {{"/b:99999999999"}, {0, 0, "", true, 1, false, false}},
      {{"/x"}, {0, -1, "", false, 1, true, false}},
      {{"/XYZ"}, {0, -1, "", false, 1, true, false}},
      {{"/d"}, {0, -1, "", false, 1, false, true}},
      {{"/debug"}, {0, -1, "", false, 1, false, true}},
      {{"/t:b"}, {0, -1, "", false, 2, false, false}},
      {{"/t:D"}, {0, -1, "", false, 3, false, false}},
      {{"/t:Q"}, {0, -1, "", false, 0, false, false}},
      {{"/t:"}, {0, -1, "", false, 0, false, false}},
      {{"/p:1", "/q", "/d"}, {1, -1, "", true, 1, false, true}},
      {{"  /p:3\t"}, {3, -1, "", false, 1, false, false}},
  };
  for (const Case& c : cases) {
    const Settings got = parse(c.args);
    // Names the arguments in each message, as a failed EXPECT does not stop the loop and several
    // rows may fail in one run.
    const std::string where = testing::PrintToString(c.args);
    EXPECT_EQ(got.port, c.expected.port) << where;
    EXPECT_EQ(got.speed, c.expected.speed) << where;
    EXPECT_EQ(got.path, c.expected.path) << where;
    EXPECT_EQ(got.usage, c.expected.usage) << where;
    EXPECT_EQ(got.style, c.expected.style) << where;
    EXPECT_EQ(got.extended, c.expected.extended) << where;
    EXPECT_EQ(got.verbose, c.expected.verbose) << where;
  }
}

// The two log options store their value without adding a backslash, since they name files. 100
// characters show the cut at 72, and the short path shows that nothing else is altered.
TEST(ParseCommandLine, LogPathsAreStoredCut) {
  Receiver r;
  parse_command_line(r, {"/l:" + std::string(100, 'l'), "/m:C:\\FD\\FD.LOG"});
  EXPECT_EQ(r.log_path, std::string(72, 'l'));
  EXPECT_EQ(r.mailer_log_path, "C:\\FD\\FD.LOG");
  EXPECT_FALSE(r.show_usage);
}

TEST(UsageText, LinesAndColumns) {
  const std::string text = usage_text();
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits at each CR LF and moves `at` past it. After the last one `at` equals the text's length
  // only if nothing follows, which the next check relies on.
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "every line ends in CR LF";
  // Stops the test here if the count is wrong, because the checks below index fixed lines.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "Usage:");
  EXPECT_EQ(lines[2], "  QUILO /p:n [/b:n] [/w:path] [/l:path] [/m:path /t:F|B|D] [/x]");
  EXPECT_EQ(lines[6], "        /w:path  Recieved fax file path");
  EXPECT_EQ(lines[12], "  Errorlevels:");
  EXPECT_EQ(lines[14], "        2        User abort");
  // These are the lines with an option or an errorlevel. For "/p:n", 8 spaces, 4 characters and 5
  // spaces put the description at index 17. A longer option that filled index 16 would fail the
  // last check.
  for (int i : {4, 5, 6, 7, 8, 9, 10, 13, 14}) {
    // Option (or digit) in column 9, description in column 18.
    EXPECT_EQ(lines[i].find_first_not_of(' '), 8u) << lines[i];
    EXPECT_NE(lines[i][17], ' ') << lines[i];
    EXPECT_EQ(lines[i][16], ' ') << lines[i];
  }
  // The blank lines separate the heading, the syntax line, the option list and the errorlevels.
  for (int i : {1, 3, 11}) EXPECT_EQ(lines[i], "");
}

}  // namespace
}  // namespace quilo::dos
