/*
 * Checks how two sets of functions, dos_ and os2_, recognise and take apart the connect and
 * disconnect lines of a fax call. Many tests run a table of report lines, with the values expected
 * from each side in the same row, so that a row shows where the two differ. The dos_ parser fills
 * a DosSessionParameters that the caller owns and may have filled before, while the os2_ parser
 * returns its parameters; both write page width and flags into the header passed in. Lines with
 * the sv suffix carry zero bytes inside, which a plain literal would lose on conversion to a
 * string_view.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilo {
namespace {

using namespace std::string_view_literals;
using Messages = std::vector<std::string>;

// Fills the header through fax_header_set_up first, so that the fields a parse must leave alone
// hold known values, such as 90 in constant_90.
FaxHeader set_up_header() {
  FaxHeader header;
  fax_header_set_up(header);
  return header;
}

// ---- recognition ----------------------------------------------------------------------------

TEST(ConnectReport, QuiloTakesTheFirstLineOfAtLeast20CharactersAsRead) {
  // The line end counts: 17 visible characters plus CR and LF make 19, and one more digit reaches
  // 20.
  EXPECT_FALSE(dos_is_connect_report("/S9600V1T1R0L0C0P\r\n"));   // 19, well formed
  EXPECT_TRUE(dos_is_connect_report("/S9600V1T1R0L0C0P1\r\n"));   // 20
  EXPECT_TRUE(dos_is_connect_report("CONNECT 14400 banner\n"));  // no grammar needed
  EXPECT_FALSE(dos_is_connect_report(""));
}

TEST(ConnectReport, Quilo2TakesTheFirstLineWithASlash) {
  EXPECT_TRUE(os2_is_connect_report("/\n"));
  EXPECT_TRUE(os2_is_connect_report("FAX S9600/V1\r\n"));
  EXPECT_FALSE(os2_is_connect_report("S9600V1T1R0L0C0P+49 30 1234567 and more\r\n"));
  // The slash stands behind the zero byte, so it does not count.
  EXPECT_FALSE(os2_is_connect_report("S9600\0/V1\r\n"sv));
}

// ---- speed ----------------------------------------------------------------------------------

TEST(ConnectReport, SpeedRulesOfBothPrograms) {
  struct Case {
    std::string_view report;
    const char* dos_speed;
    const char* os2_speed;
  };
  // The dos_ column fits a reading of up to four characters after S, with a 0 added to 1440 and
  // 1200: S14400 is read as 1440 and becomes 14400, S1200 becomes 12000, and S72V1 keeps the
  // letters as 72V1. The os2_ column stops at the first non-digit and leaves 1200 alone, but also
  // turns 1440 into 14400. Without an S the results are 0 and (na); an S at the very end gives an
  // empty speed.
  const Case cases[] = {
      {"/S9600V1T0R0L0C0P+49 30 1234567\r\n", "9600", "9600"},
      {"/S14400V1T0R0L0C0P+49 30 1234567\r\n", "14400", "14400"},
      {"/S12000V1T0R0L0C0P+49 30 1234567\r\n", "12000", "12000"},
      {"/S1200V1T0R0L0C0P+49 30 1234567\r\n", "12000", "1200"},
      {"/S1440V1T0R0L0C0P+49 30 1234567\r\n", "14400", "14400"},
      {"/S4800V1T0R0L0C0P+49 30 1234567\r\n", "4800", "4800"},
      {"/S72V1T0R0L0C0P+49 30 1234567890\r\n", "72V1", "72"},
      {"/V1T0R0L0C0P+49 30 1234567890123\r\n", "0", "(na)"},
      {"/V1T0R0L0C0P+49 30 123456789012 S96", "96", "96"},
      {"/V1T0R0L0C0P+49 30 123456789012 S", "", ""},
  };
  for (const auto& c : cases) {
    DosSessionParameters dos;
    FaxHeader header = set_up_header();
    (void)dos_parse_connect_report(c.report, dos, header);
    EXPECT_EQ(dos.speed, c.dos_speed) << c.report;
    EXPECT_EQ(os2_parse_connect_report(c.report, header).speed, c.os2_speed) << c.report;
  }
}

// ---- coded parameters and header fields -----------------------------------------------------

struct CodedCase {
  std::string_view report;
  // quilo
  std::uint8_t v, t, r, l, c;
  // Expected from the dos_ parser alone, and compared in order.
  Messages messages;
  std::uint16_t dos_width;
  // quilo2
  const char* os2_codes;  // V T R L C as characters
  std::uint16_t os2_width;
  std::uint16_t flags;  // the same in both programs
};

TEST(ConnectReport, CodedParametersMessagesAndHeaderFields) {
  // An illegal or missing value is stored as the number just past the legal ones: 2 for V and T, 3
  // for R and L, 8 for C. So R5 is stored as 3 and C9 as 8. With such an R the page width is 1728
  // on the dos_ side but 0 on the os2_ side. V1 and T1 each set their flag; an illegal V or T sets
  // none.
  const CodedCase cases[] = {
      {"/S14400V1T1R2L2C7P+49 30 1234567\r\n", 1, 1, 2, 2, 7, {}, 2432, "11227", 2432, 3},
      {"/S9600V0T0R1L1C0P+49 30 1234567\r\n", 0, 0, 1, 1, 0, {}, 2048, "00110", 2048, 0},
      {"/S9600V2T1R0L0C0P+49 30 1234567\r\n", 2, 1, 0, 0, 0,
       {"Illegal vertical resolution value (2)"}, 1728, "21000", 1728, kFaxFlagTwoDimensional},
      {"/S9600V1T0R5L0C0P+49 30 1234567\r\n", 1, 0, 3, 0, 0,
       {"Illegal recording width (5)"}, 1728, "10300", 0, kFaxFlagFine},
      {"/S9600V1T0R0L0C9P+49 30 1234567\r\n", 1, 0, 0, 0, 8,
       {"Illegal scan line time capability (9)"}, 1728, "10008", 1728, kFaxFlagFine},
      {"/S9600V0Tx R0L3C0P+49 30 1234567\r\n", 0, 2, 0, 3, 0,
       {"Illegal coding scheme (x)", "Illegal recording length (3)"}, 1728, "02030", 1728, 0},
      // The first capital letter wins, also inside a word: CONNECT holds both C and T.
      {"CONNECT /S9600V1T1R1L0C0P+49 30 1234567\r\n", 1, 2, 1, 0, 8,
       {"Illegal coding scheme ( )", "Illegal scan line time capability (O)"}, 2048, "12108",
       2048, kFaxFlagFine},
      // Lower-case letters do not count; every message comes, in the order V T R L C.
      {"/s9600v1t1r1l1c1p+49 30 1234567\r\n", 2, 2, 3, 3, 8,
       {"Illegal vertical resolution value ()", "Illegal coding scheme ()",
        "Illegal recording width ()", "Illegal recording length ()",
        "Illegal scan line time capability ()"},
       1728, "22338", 0, 0},
      // A letter that ends the report has no character to show either.
      {"/S9600V1T1R2L0P+49 30 1234567 C\r\n", 1, 1, 2, 0, 8,
       {"Illegal scan line time capability ()"}, 2432, "11208", 2432, 3},
  };
  for (const auto& c : cases) {
    DosSessionParameters dos;
    FaxHeader dos_header = set_up_header();
    const DosConnectReport parsed = dos_parse_connect_report(c.report, dos, dos_header);
    EXPECT_EQ(dos.vertical_resolution, c.v) << c.report;
    EXPECT_EQ(dos.coding, c.t) << c.report;
    EXPECT_EQ(dos.recording_width, c.r) << c.report;
    EXPECT_EQ(dos.recording_length, c.l) << c.report;
    EXPECT_EQ(dos.scan_line_time, c.c) << c.report;
    EXPECT_EQ(parsed.messages, c.messages) << c.report;
    EXPECT_EQ(dos_header.page_width, c.dos_width) << c.report;
    EXPECT_EQ(dos_header.flags, c.flags) << c.report;

    // A second fresh header, so that a width or flag written by the dos_ parse cannot pass for one
    // written by the os2_ parse.
    FaxHeader os2_header = set_up_header();
    const Os2SessionParameters os2 = os2_parse_connect_report(c.report, os2_header);
    // The members are single characters, so the braces build a five-character string, "11227" for
    // V1 T1 R2 L2 C7.
    const std::string codes = {os2.vertical_resolution, os2.coding, os2.recording_width,
                               os2.recording_length, os2.scan_line_time};
    EXPECT_EQ(codes, c.os2_codes) << c.report;
    EXPECT_EQ(os2_header.page_width, c.os2_width) << c.report;
    EXPECT_EQ(os2_header.flags, c.flags) << c.report;

    // The parse touches only width and flags of the header.
    EXPECT_EQ(dos_header.page_count, 0);
    EXPECT_EQ(dos_header.constant_90, 90);
    EXPECT_EQ(os2_header.constant_2, 2);
  }
}

TEST(ConnectReport, QuiloTrimsTheReportAtBothEnds) {
  DosSessionParameters params;
  FaxHeader header = set_up_header();
  const DosConnectReport parsed =
      dos_parse_connect_report("\r\n  /S9600V1T0R0L0C0P+49 30 1234567 \r\n", params, header);
  // Only the ends are cut; the blanks inside the number stay.
  EXPECT_EQ(parsed.report, "/S9600V1T0R0L0C0P+49 30 1234567");
}

// ---- remote id in the connect report --------------------------------------------------------

TEST(ConnectReport, RemoteIdRulesOfBothPrograms) {
  struct Case {
    std::string_view report;
    const char* dos_id;  // quilo keeps "earlier" when the report has no P
    const char* os2_id;
  };
  // The dos_ side strips blanks and control codes from both ends, keeps codes above 127 and looks
  // past a zero byte. The os2_ side strips only blanks in front, so a leading tab stays, drops a
  // trailing \xE9 and stops at the zero byte. A P followed by nothing but blanks gives an empty id
  // on both sides, which is not the same as having no P.
  const Case cases[] = {
      {"/S9600V1T0R0L0C0P+49 30 1234567\r\n", "+49 30 1234567", "+49 30 1234567"},
      {"/S9600V1T0R0L0C0P   +49 30 1234567  \r\n", "+49 30 1234567", "+49 30 1234567"},
      // 30 characters: quilo keeps the first 25, quilo2 all of them.
      {"/S9600V1T0R0L0C0P123456789012345678901234567890\r\n", "1234567890123456789012345",
       "123456789012345678901234567890"},
      {"/S9600V1T0R0L0C0 no id at all here\r\n", "earlier", "[unknown]"},
      {"/S9600V1T0R0L0C0P  \t \r\n", "", ""},
      {"/S9600V1T0R0L0C0P\t+49\r\n", "+49", "\t+49"},
      {"/S9600V1T0R0L0C0P+49 30\xE9\r\n", "+49 30\xE9", "+49 30"},
      {"/S9600V1T0R0L0C0\0P+49 30 1234567\r\n"sv, "+49 30 1234567", "[unknown]"},
  };
  for (const auto& c : cases) {
    DosSessionParameters dos;
    // A value set beforehand tells an id that was left alone from one that was emptied.
    dos.remote_id = "earlier";
    FaxHeader header = set_up_header();
    (void)dos_parse_connect_report(c.report, dos, header);
    EXPECT_EQ(dos.remote_id, c.dos_id) << c.report;
    EXPECT_EQ(os2_parse_connect_report(c.report, header).remote_id, c.os2_id) << c.report;
  }
}

TEST(ConnectReport, Quilo2ReadsNothingAfterAZeroByte) {
  FaxHeader header = set_up_header();
  // T1 stands before the zero byte and counts. R2 and C0 behind it are treated as missing, so they
  // get the codes 3 and 8, and the width is 0 instead of the 2432 that R2 would give.
  const Os2SessionParameters params =
      os2_parse_connect_report("/S9600V1T1\0R2L0C0P+49\r\n"sv, header);
  EXPECT_EQ(params.coding, '1');
  EXPECT_EQ(params.recording_width, '3');
  EXPECT_EQ(params.scan_line_time, '8');
  EXPECT_EQ(params.remote_id, "[unknown]");
  EXPECT_EQ(header.page_width, 0);
}

// ---- disconnect report ----------------------------------------------------------------------

TEST(DisconnectReport, QuiloEndsTheWaitOnALineLongerThanTwoCharacters) {
  EXPECT_FALSE(dos_is_disconnect_line(""));
  EXPECT_FALSE(dos_is_disconnect_line("\r\n"));
  // Three characters with the line end counted are enough, whatever they say; whether the other
  // side confirmed is decided by dos_parse_disconnect_report.
  EXPECT_TRUE(dos_is_disconnect_line("OK\n"));
}

TEST(DisconnectReport, QuiloConfirmsOnlyWithZeroAsEleventhCharacter) {
  struct Case {
    std::string_view line;
    bool confirmed;
    const char* milestone;
    const char* remote_id;  // after the parse; "connect id" before it
  };
  // DISCONNECT has ten letters, so the eleventh character is the one right after it. A blank in
  // front shifts the line and puts the final T in that place, which fails the test. The id is
  // replaced only when the line confirms and holds a P, and it is cut to 25 characters as in the
  // connect report.
  const Case cases[] = {
      {"DISCONNECT0P+49 30 7654321\r\n", true, "Remote confirmed disconnect [+49 30 7654321]",
       "+49 30 7654321"},
      {"DISCONNECT0P  123456789012345678901234567890\r\n", true,
       "Remote confirmed disconnect [1234567890123456789012345]", "1234567890123456789012345"},
      {"DISCONNECT0\r\n", true, "Remote confirmed disconnect [connect id]", "connect id"},
      {"DISCONNECT3P+49 30 7654321\r\n", false, "Remote did not confirm disconnect", "connect id"},
      {" DISCONNECT0P+49 30 7654321\r\n", false, "Remote did not confirm disconnect",
       "connect id"},
      {"DISCONNECT", false, "Remote did not confirm disconnect", "connect id"},
      {"", false, "Remote did not confirm disconnect", "connect id"},
  };
  for (const auto& c : cases) {
    DosSessionParameters params;
    params.remote_id = "connect id";
    const DosDisconnectReport report = dos_parse_disconnect_report(c.line, params);
    EXPECT_EQ(report.confirmed, c.confirmed) << c.line;
    EXPECT_EQ(report.milestone, c.milestone) << c.line;
    EXPECT_EQ(params.remote_id, c.remote_id) << c.line;
  }
}

TEST(DisconnectReport, Quilo2FindsTheWordAnywhereBeforeAZeroByte) {
  EXPECT_TRUE(os2_is_disconnect_report("DISCONNECT0P+49\r\n"));
  EXPECT_TRUE(os2_is_disconnect_report(" DISCONNECT0P+49\r\n"));
  // The word may follow bytes of page data in the same line.
  EXPECT_TRUE(os2_is_disconnect_report("\x08\x80" "page tail DISCONNECT0P1\r\n"));
  EXPECT_TRUE(os2_is_disconnect_report(kOs2DefaultDisconnect));
  EXPECT_FALSE(os2_is_disconnect_report("disconnect0P+49\r\n"));
  EXPECT_FALSE(os2_is_disconnect_report("DISCONN"));
  EXPECT_FALSE(os2_is_disconnect_report("page tail\0DISCONNECT0P1\r\n"sv));
}

TEST(DisconnectReport, Quilo2FinalLineSender) {
  struct Case {
    std::string_view report_line;
    const char* sender;
  };
  // Two different texts stand for a missing sender: "[unknown]" when the word DISCONNECT is found
  // but no id follows it, and "unknown" when the word itself is not found, also when it stands
  // behind a zero byte. An id is not cut to 25 characters here.
  const Case cases[] = {
      {"DISCONNECT0P+49 30 7654321\r\n", "+49 30 7654321"},
      {" DISCONNECT0P  +49 30 7654321 \r\n", "+49 30 7654321"},
      {"DISCONNECT0P123456789012345678901234567890\r\n", "123456789012345678901234567890"},
      {kOs2DefaultDisconnect, "[unknown]"},
      {"DISCONNECT0P \t \r\n", "[unknown]"},
      {"DISCONNECT0P", "[unknown]"},
      // After a user break the line holds the connect report's remote id alone.
      {"+49 30 7654321", "unknown"},
      {"", "unknown"},
      {"tail\0DISCONNECT0P+49\r\n"sv, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os2_final_remote_id(c.report_line), c.sender) << c.report_line;
  }
}

}  // namespace
}  // namespace quilo
