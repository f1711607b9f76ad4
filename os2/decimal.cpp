/*
 * Parses by hand in unsigned 16-bit steps, so overflow wraps in a defined way and is never
 * reported.
 */
#include "decimal.h"

namespace quilo2 {

std::int16_t parse_decimal_i16(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // 65541 passes through 6554 and ends as 5.
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  // For -65535, 0 - 65535 wraps to 1.
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace quilo2
