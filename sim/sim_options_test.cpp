/*
 * Checks how a command line becomes a call script: the parsed options, the report lines built from
 * speed, page settings and id, and the escape syntax. Tests that go through the parser assert ok
 * first, so a refused command line ends the test there and shows the parser's message.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

namespace quilo::sim {
namespace {

TEST(SimOptions, SpeedIsReportedInFourDigits) {
  const std::pair<long, const char*> cases[] = {
      {14400, "1440"}, {12000, "1200"}, {9600, "9600"}, {7200, "7200"}, {2400, "2400"}};
  for (const auto& [bps, field] : cases) EXPECT_EQ(speed_field(bps), field) << bps;
}

TEST(SimOptions, ConnectReportCarriesTheParametersAndAPaddedId) {
  EXPECT_EQ(connect_report_line(14400, true, 1, "+49 30 1234567"),
            "/S1440V1T1R0L2C0P+49 30 1234567      ");
  // An id longer than 20 characters, here 26, goes out whole: the width pads but doesn't cut.
  EXPECT_EQ(connect_report_line(9600, false, 0, "a-very-long-remote-id-here"),
            "/S9600V0T0R0L2C0Pa-very-long-remote-id-here");
  const SimOptionsResult r = parse_sim_options({"--speed", "12000", "--id", "X", "--fine"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.script.report_line, "/S1200V1T0R0L2C0PX                   ");
  EXPECT_EQ(disconnect_report_line(r.options.script), "DISCONNECT0PX                   ");
}

TEST(SimOptions, TextEscapes) {
  // The explicit length 2 is needed because the expected text starts with a NUL, which would
  // otherwise end it at once.
  const std::pair<const char*, std::string> good[] = {
      {"a\\r\\n", "a\r\n"}, {"\\x00\\xfF", std::string("\0\xff", 2)}, {"\\\\t", "\\t"}};
  for (const auto& [in, want] : good) {
    std::string out;
    EXPECT_TRUE(unescape_text(in, out)) << in;
    EXPECT_EQ(out, want) << in;
  }
  for (const char* bad : {"\\", "\\q", "\\x", "\\x1", "\\xg0"}) {
    std::string out;
    EXPECT_FALSE(unescape_text(bad, out)) << bad;
  }
}

TEST(SimOptions, LineRateFollowsTheSpeedAndFaultsReachTheScript) {
  // The rate stands before the speed here, so 1200 (9600 / 8) shows that "line" uses the speed
  // given later; the default of 14400 would give 1800.
  const SimOptionsResult r = parse_sim_options(
      {"--rate", "line", "--speed", "9600", "--junk", "OK", "--junk-raw", "xy", "--no-carrier",
       "--drop-after", "100", "--disconnect", "none", "--after-last", "\\x00\\x08"});
  ASSERT_TRUE(r.ok) << r.error;
  const CallScript& s = r.options.script;
  EXPECT_EQ(s.rate_bytes_per_s, 1200);
  EXPECT_EQ(s.junk, (std::vector<std::string>{"OK\r\n", "xy"}));
  EXPECT_FALSE(s.carrier_at_start);
  EXPECT_EQ(s.drop_after_bytes, 100);
  EXPECT_EQ(disconnect_report_line(s), "");
  EXPECT_EQ(s.after_last, (std::vector<std::uint8_t>{0x00, 0x08}));
}

}  // namespace
}  // namespace quilo::sim
