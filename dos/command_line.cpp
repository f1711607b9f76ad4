/*
 * Turns the program's arguments into receiver settings and supplies the usage text.
 * parse_command_line trims each argument, drops its first character and tries the options in turn,
 * writing straight into the Receiver, so a later argument overrides an earlier one. Problems only
 * set show_usage; parsing goes on, and printing is left to show_usage_text.
 */
#include "command_line.h"

#include <cctype>

#include "receiver.h"

namespace quilo::dos {
namespace {

// Cuts spaces and control characters, codes 0 to 32, from both ends. The unsigned cast keeps bytes
// above 127 from looking negative and being cut as well.
std::string trim_controls_copy(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Only the letter's case is folded, so `test` has to be given in upper case.
bool starts_with_option(std::string_view rest, const char (&test)[3]) {
  return rest.size() >= 2 && upper(rest[0]) == test[0] && rest[1] == test[1];
}

std::string cut(std::string text) {
  if (text.size() > kPathMax) text.resize(kPathMax);
  return text;
}

// Accepts hexadecimal digits whatever the base; the caller refuses those not below its base, such
// as A in a decimal number.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char u = upper(c);
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// The sign comes before the $: "-$10" is -16, while "$-10" is refused.
std::optional<std::int32_t> parse_whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    const int d = digit_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Checked at each digit, so a long text cannot overflow the 64-bit value. 0x80000000 itself
    // passes here because its negative is the smallest 32-bit number; without a minus sign it is
    // refused after the loop.
    if (value > 0x80000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void parse_command_line(Receiver& receiver, const std::vector<std::string>& args) {
  receiver.show_usage = args.empty();
  for (const std::string& arg : args) {
    std::string word = trim_controls_copy(arg);
    // Both views point into `word`, so anything kept has to be copied. A blank argument gives an
    // empty `rest` and ends in the last branch.
    const std::string_view rest = word.empty() ? std::string_view() : std::string_view(word).substr(1);
    const std::string_view value = rest.size() >= 2 ? rest.substr(2) : std::string_view();

    if (starts_with_option(rest, "P:")) {
      // Only the first character counts, so "/p:12" selects port 1. Anything outside 0 to 3 keeps
      // the earlier port and does not ask for the usage text.
      if (!value.empty() && value[0] >= '0' && value[0] <= '3') {
        receiver.port_number = static_cast<std::uint8_t>(value[0] - '0');
      }
    } else if (starts_with_option(rest, "B:")) {
      // Text that is not a number becomes 0 and so shares the check below. Negative values are
      // stored as they are.
      receiver.line_speed = parse_whole_number(value).value_or(0);
      if (receiver.line_speed == 0) receiver.show_usage = true;
    } else if (starts_with_option(rest, "W:")) {
      std::string path(value);
      // A / ends a host path as a \ ends a DOS one.
      if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
        path += '\\';
      }
      // The cut comes after the separator is added, so a path that already fills kPathMax ends
      // without one.
      receiver.receive_path = cut(std::move(path));
    } else if (!rest.empty() && upper(rest[0]) == 'X') {
      // Only the letter is compared, so "/XYZ" works like "/x"; the D branch below does the same.
      receiver.extended_info = true;
    } else if (starts_with_option(rest, "M:")) {
      receiver.mailer_log_path = cut(std::string(value));
    } else if (starts_with_option(rest, "L:")) {
      receiver.log_path = cut(std::string(value));
    } else if (starts_with_option(rest, "T:")) {
      const char style = value.empty() ? '\0' : upper(value[0]);
      // A missing or unknown letter stores 0, replacing whatever style was set before.
      receiver.log_style = style == 'F' ? 1 : style == 'B' ? 2 : style == 'D' ? 3 : 0;
    } else if (!rest.empty() && upper(rest[0]) == 'D') {
      receiver.verbose = true;
    } else {
      receiver.show_usage = true;
    }
  }
}

std::string usage_text() {
  static constexpr const char* kLines[] = {
      "Usage:",
      "",
      "  QUILO /p:n [/b:n] [/w:path] [/l:path] [/m:path /t:F|B|D] [/x]",
      "",
      "        /p:n     COM-port to use (0=COM1)",
      "        /b:n     Baudrate, used if running unlocked FOSSIL",
      "        /w:path  Recieved fax file path",
      "        /l:path  Recieved fax log file",
      "        /m:path  Mailer log file, define log style with /t",
      "        /t:type  [F|B|D] FrontDoor/Binkley/DBridge",
      "        /x       Extended connection info",
      "",
      "  Errorlevels:",
      "        1        Communications error",
      "        2        User abort",
  };
  std::string text;
  for (const char* line : kLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void show_usage_text(Receiver& receiver) { console_write(receiver, usage_text()); }

}  // namespace quilo::dos
