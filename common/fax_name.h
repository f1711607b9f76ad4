#pragma once
/// Fax file names: year, three-letter month, two-digit day, a full stop and a three-digit counter.
///   quilo:  two-digit year            93Jan05.000, 04Feb29.001
///   quilo2: years since 1900, >= 2 digits  93Jan05.000, 104Feb29.001
/// Pure functions: callers supply the date and decide which counters are free.

#include <string>

namespace quilo {

/// "Jan".."Dec" for month 1..12; "???" outside that range.
[[nodiscard]] const char* month_abbreviation(int month_1_to_12);

/// quilo's base "93Jan05." from the calendar year, month 1..12 and day: the year in decimal without
/// leading zeros, month, day padded to two digits and ".", with the first two characters dropped.
[[nodiscard]] std::string dos_fax_base(int year, int month_1_to_12, int day);

/// quilo's full name: base followed by the counter padded to three digits ("93Jan05.000").
[[nodiscard]] std::string dos_fax_name(int year, int month_1_to_12, int day, unsigned counter);

/// quilo2's name: "%2.2d%s%2.2d.%3.3d" from years since 1900, month 0..11, day and counter.
[[nodiscard]] std::string os2_fax_name(int years_since_1900, int month_0_to_11, int day, int counter);

}  // namespace quilo
