/*
 * Checks the parser with a table of texts covering blanks, signs, trailing characters and 16-bit
 * wrapping.
 */
#include "decimal.h"

#include <gtest/gtest.h>

namespace quilo2 {
namespace {

TEST(DecimalTest, ReadsLikeTheCommandLineNumberOfA16BitProgram) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  // "- 4" gives 0 because the blank after the sign ends the number; newline and carriage return
  // are not skipped either.
  const Case cases[] = {
      {"5", 5},         {" 12x", 12},     {"\t 7", 7},      {"+8", 8},
      {"-3", -3},       {"abc", 0},       {"", 0},          {"- 4", 0},
      {"\n9", 0},       {"\r9", 0},       {"255", 255},     {"256", 256},
      {"40000", -25536}, {"65541", 5},    {"-65535", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_i16(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quilo2
