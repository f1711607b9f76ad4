#pragma once
/// quilo's command line: the options P: B: W: X M: L: T: D, parsed into the receiver's settings,
/// and the usage text. Each argument is one word; its first character is the switch character,
/// whatever it is ("/" or "-" or any other); letters ignore case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilo::dos {

struct Receiver;

/// Fills the settings from the arguments (without the program name) and sets show_usage when
/// there are none, one matches no option, or the speed is 0 or not a number. Prints nothing.
void parse_command_line(Receiver& receiver, const std::vector<std::string>& args);

/// A signed 32-bit whole number: optional sign, then decimal digits or "$" and hexadecimal
/// digits; nothing when the text is anything else or out of range.
[[nodiscard]] std::optional<std::int32_t> parse_whole_number(std::string_view text);

/// The usage text, every line ending in CR LF.
[[nodiscard]] std::string usage_text();

/// Writes the usage text to the console.
void show_usage_text(Receiver& receiver);

}  // namespace quilo::dos
