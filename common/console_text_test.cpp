/*
 * Runs a table of texts through both modes: the terminal result must match the expected string,
 * and the other must equal the input. Cases cover empty text, repeated marks and high bytes next
 * to 0xFE in value.
 */
#include "console_text.h"

#include <gtest/gtest.h>

namespace quilo {
namespace {

TEST(ConsoleText, MilestoneMarkBecomesASquareOnlyOnATerminal) {
  struct Case {
    std::string_view text;
    const char* terminal;
  };
  const Case cases[] = {
      {"", ""},
      {"\xFE Page 1 recieved [1234]\r\n", "\xE2\x96\xA0 Page 1 recieved [1234]\r\n"},
      {"\r\xFE Page 2 [10]\xFE", "\r\xE2\x96\xA0 Page 2 [10]\xE2\x96\xA0"},
      {"! Manual abort \xE9\xFF", "! Manual abort \xE9\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_text(c.text, true), c.terminal);
    EXPECT_EQ(console_text(c.text, false), c.text);
  }
}

}  // namespace
}  // namespace quilo
