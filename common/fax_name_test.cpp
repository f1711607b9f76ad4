/*
 * Compares both naming styles with fixed names, using dates around the turn of the century where
 * they differ. One style keeps two year digits, the other grows to three; a last test covers
 * months outside the table.
 */
#include "fax_name.h"

#include <gtest/gtest.h>

namespace quilo {
namespace {

TEST(FaxName, MonthTableAndOutOfRangeMonths) {
  const char* expected[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_STREQ(month_abbreviation(month), expected[month - 1]);
  }
  // 0 and 13 are the nearest values outside the range, so they catch an off-by-one in the bounds
  // check.
  EXPECT_STREQ(month_abbreviation(0), "???");
  EXPECT_STREQ(month_abbreviation(13), "???");
}

struct DosNameCase {
  int year, month, day;
  unsigned counter;
  const char* name;
};

TEST(FaxName, DosNamesUseTheLastTwoDigitsOfTheYear) {
  const DosNameCase cases[] = {
      {1993, 1, 5, 0, "93Jan05.000"},   {1993, 1, 5, 1, "93Jan05.001"},
      {1999, 12, 31, 42, "99Dec31.042"}, {2000, 1, 1, 0, "00Jan01.000"},
      {2004, 2, 29, 1, "04Feb29.001"},  {2026, 10, 9, 999, "26Oct09.999"},
      {2104, 6, 30, 7, "04Jun30.007"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_fax_name(c.year, c.month, c.day, c.counter), c.name);
    // The base is eight characters long here, as in "93Jan05.", so substr(8) leaves just the
    // counter.
    EXPECT_EQ(dos_fax_base(c.year, c.month, c.day) + std::string(c.name).substr(8), c.name);
  }
}

struct Os2NameCase {
  int years_since_1900, month, day, counter;
  const char* name;
};

// Months count from 0 in this table, so 11 means December and 1 means February.
TEST(FaxName, Os2NamesUseYearsSince1900WithThreeDigitsFrom2000) {
  const Os2NameCase cases[] = {
      {93, 0, 5, 0, "93Jan05.000"},    {93, 0, 5, 1, "93Jan05.001"},
      {99, 11, 31, 42, "99Dec31.042"}, {100, 11, 31, 0, "100Dec31.000"},
      {104, 1, 29, 1, "104Feb29.001"}, {126, 9, 9, 999, "126Oct09.999"},
      {5, 6, 1, 3, "05Jul01.003"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os2_fax_name(c.years_since_1900, c.month, c.day, c.counter), c.name);
  }
}

TEST(FaxName, OddDatesStillGiveBoundedNames) {
  // Month 13 is one past the end for the 1-based function. Below, -1 becomes 0 after the shift to
  // 1-based and must give the placeholder as well.
  EXPECT_EQ(dos_fax_name(2004, 13, 1, 0), "04???01.000");
  EXPECT_EQ(os2_fax_name(104, -1, 1, 0), "104???01.000");
}

}  // namespace
}  // namespace quilo
