#pragma once
/// Decimal text into a signed 16-bit number as quilo2 keeps its numbers: leading blanks and tabs
/// skipped (no other white space), one "+" or "-", then digits up to the first other character;
/// no digits give 0. The value wraps as 16-bit arithmetic does (40000 gives -25536).

#include <cstdint>
#include <string_view>

namespace quilo2 {

[[nodiscard]] std::int16_t parse_decimal_i16(std::string_view text);

}  // namespace quilo2
