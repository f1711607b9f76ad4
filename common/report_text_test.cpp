/*
 * Runs each text routine over a table of inputs, with the stress on where the three trims differ:
 * which end they cut, and what they do with tabs and codes above 127.
 */
#include "report_text.h"

#include <gtest/gtest.h>

namespace quilo {
namespace {

struct TrimCase {
  std::string in;
  std::string out;
};

TEST(ReportText, TrimRightCutsBlanksControlsAndHighCodes) {
  // 0x7F is the highest positive signed value and stays, while 0x80 and above count as negative
  // and go. A high code in front of a kept character is not reached.
  const TrimCase cases[] = {
      {"", ""},
      {"a", "a"},
      {"   ", ""},
      {"abc \r\n", "abc"},
      {" a b \t", " a b"},
      {"abc\xE9", "abc"},
      {"\xFF", ""},
      {"\x80 \x01", ""},
      {"a\x7F", "a\x7F"},
      {"\xE9x", "\xE9x"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    trim_right(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(ReportText, TrimLeftRemovesOnlyLeadingBlanks) {
  const TrimCase cases[] = {
      {"", ""}, {"   ", ""}, {"  ab  ", "ab  "}, {"\tab", "\tab"}, {" \tab", "\tab"}, {"a", "a"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    trim_left(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(ReportText, TrimControlsCutsCodesUpTo32AtBothEndsAndKeepsHighCodes) {
  // The literals are split because a hex escape takes in all hex digits that follow: \x01a would
  // be one character.
  const TrimCase cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\r\n /S9600 P12 \r\n", "/S9600 P12"},
      {"\x01" "a b" "\x1F", "a b"},
      {"\xE9" "ab" "\xFE", "\xE9" "ab" "\xFE"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    trim_controls(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(ReportText, CharAfterTakesTheFirstOccurrenceWithinTheText) {
  struct Case {
    std::string_view text;
    char c;
    char after;
  };
  using namespace std::string_view_literals;
  // "V\0" and "1" are separate literals because \01 would be read as one octal escape.
  const Case cases[] = {
      {"S2V3", 'V', '3'},
      {"S2V3", '3', '\0'},
      {"S2V3", 'X', '\0'},
      {"V1V2", 'V', '1'},
      {"", 'V', '\0'},
      {"ab\0V1"sv, 'V', '\0'},  // the text ends at its first zero byte
      {"V\0" "1"sv, 'V', '\0'},
      {"ab\0c"sv, '\0', '\0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_after(c.text, c.c), c.after) << c.text << " / " << c.c;
  }
}

}  // namespace
}  // namespace quilo
