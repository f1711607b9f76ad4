/*
 * Builds fax file names from date parts without checking the date or whether the name is taken.
 * Both naming styles share the month table, whose lookup turns a bad month into a placeholder
 * instead of reading outside it.
 */
#include "fax_name.h"

#include <array>
#include <cstdio>

namespace quilo {

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

const char* month_abbreviation(int month_1_to_12) {
  if (month_1_to_12 < 1 || month_1_to_12 > 12) return "???";
  return kMonths[static_cast<std::size_t>(month_1_to_12 - 1)];
}

// 2004, 2, 29 is formatted as "2004Feb29." and returned as "04Feb29.". Even a one-digit year gives
// seven characters, so dropping two stays inside the text.
std::string dos_fax_base(int year, int month_1_to_12, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%d%s%02d.", year, month_abbreviation(month_1_to_12), day);
  // The first two characters are the century digits.
  return std::string(text).substr(2);
}

std::string dos_fax_name(int year, int month_1_to_12, int day, unsigned counter) {
  char number[16];
  std::snprintf(number, sizeof number, "%03u", counter);
  return dos_fax_base(year, month_1_to_12, day) + number;
}

std::string os2_fax_name(int years_since_1900, int month_0_to_11, int day, int counter) {
  char text[64];
  // The precision sets a minimum number of digits, not a maximum: 5 becomes "05" while 104 stays
  // "104".
  std::snprintf(text, sizeof text, "%2.2d%s%2.2d.%3.3d", years_since_1900,
                month_abbreviation(month_0_to_11 + 1), day, counter);
  return text;
}

}  // namespace quilo
