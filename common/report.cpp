/*
 * Reads session parameters out of modem report lines by searching for letters, then derives the
 * fax header's width and flags from them. Both variants share the parameter table and the search
 * helpers but differ on bad input: one stores numbers and collects messages, the other stores
 * digit characters and falls back silently. The connect report is parsed first; in the first
 * variant the disconnect report then updates the same parameters, so an id from the connect report
 * can survive.
 */
#include "report.h"

#include <cstddef>
#include <optional>

#include "report_text.h"

namespace quilo {

namespace {

// Indexed by the width digit 0 to 2; the unknown value 3 lies outside, so callers must test before
// indexing.
constexpr std::uint16_t kWidths[] = {1728, 2048, 2432};

/// One coded parameter: its letter, the highest accepted digit, and quilo's message.
struct CodedParameter {
  char letter;
  char highest;
  const char* message;
};

constexpr CodedParameter kVertical{'V', '1', "Illegal vertical resolution value ("};
constexpr CodedParameter kCoding{'T', '1', "Illegal coding scheme ("};
constexpr CodedParameter kWidth{'R', '2', "Illegal recording width ("};
constexpr CodedParameter kLength{'L', '2', "Illegal recording length ("};
constexpr CodedParameter kScanTime{'C', '7', "Illegal scan line time capability ("};

bool accepted(const CodedParameter& p, char c) { return c >= '0' && c <= p.highest; }

/// The character after the first occurrence of letter, if there is one.
std::optional<char> value_after(std::string_view text, char letter) {
  const std::size_t at = text.find(letter);
  // A letter at the very end has no value and is treated like a missing one.
  if (at == std::string_view::npos || at + 1 >= text.size()) return std::nullopt;
  return text[at + 1];
}

/// The text after the first occurrence of letter, if the letter occurs.
std::optional<std::string> rest_after(std::string_view text, char letter) {
  const std::size_t at = text.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  // A letter in last place gives an empty string, which callers can tell apart from a missing
  // letter.
  return std::string(text.substr(at + 1));
}

// Callers pass true only for the value 1, so an unknown resolution or coding leaves its bit clear,
// just like 0.
std::uint16_t header_flags(bool fine, bool two_dimensional) {
  std::uint16_t flags = 0;
  if (fine) flags |= kFaxFlagFine;
  if (two_dimensional) flags |= kFaxFlagTwoDimensional;
  return flags;
}

/// quilo: a coded value from the report, or the unknown value with its message.
std::uint8_t dos_coded(std::string_view report, const CodedParameter& p, std::uint8_t unknown,
                       std::vector<std::string>& messages) {
  const std::optional<char> c = value_after(report, p.letter);
  if (c && accepted(p, *c)) return static_cast<std::uint8_t>(*c - '0');
  std::string message = p.message;
  if (c) message += *c;
  message += ')';
  messages.push_back(std::move(message));
  return unknown;
}

/// quilo's remote id rule: after the first "P", trimmed, at most 25 characters.
void dos_take_remote_id(std::string_view text, DosSessionParameters& params) {
  std::optional<std::string> id = rest_after(text, 'P');
  if (!id) return;
  // Trimming comes before the cut, so leading blanks do not use up any of the 25 characters.
  trim_controls(*id);
  if (id->size() > kDosRemoteIdMax) id->resize(kDosRemoteIdMax);
  params.remote_id = std::move(*id);
}

/// A quilo2 text ends at its first zero byte.
std::string_view c_text(std::string_view text) { return text.substr(0, text.find('\0')); }

// Unlike dos_coded, an unaccepted character leaves no message, and the value stays a digit
// character.
char os2_coded(std::string_view line, const CodedParameter& p, char unknown) {
  const char c = char_after(line, p.letter);
  return accepted(p, c) ? c : unknown;
}

/// quilo2's clean-up of an identification: leading blanks, then trailing blanks and controls.
std::string os2_clean_id(std::string id) {
  trim_left(id);
  trim_right(id);
  return id;
}

}  // namespace

// ---- quilo ----------------------------------------------------------------------------------

bool dos_is_connect_report(std::string_view line) { return line.size() >= 20; }

// "/S1440V1T0R0L2C0P+49 30 1234567" gives speed "14400", fine resolution, 1-D coding, width code
// 0, length 2, scan time 0 and id "+49 30 1234567". The header then gets width 1728 and only the
// fine flag.
DosConnectReport dos_parse_connect_report(std::string_view line, DosSessionParameters& params,
                                          FaxHeader& header) {
  DosConnectReport result;
  result.report = std::string(line);
  trim_controls(result.report);
  // This view points into result.report, so that string must not change while the parsing below
  // goes on.
  const std::string_view report = result.report;

  const std::size_t s = report.find('S');
  if (s != std::string_view::npos) {
    // substr shortens the piece at the end of the report, so an "S" in last place gives an empty
    // speed, not an error.
    std::string speed(report.substr(s + 1, 4));
    if (speed == "1200" || speed == "1440") speed += '0';
    params.speed = std::move(speed);
  }

  // The calls add their messages as they run, so their order here is the order in which the
  // messages are shown.
  params.vertical_resolution = dos_coded(report, kVertical, 2, result.messages);
  params.coding = dos_coded(report, kCoding, 2, result.messages);
  params.recording_width = dos_coded(report, kWidth, 3, result.messages);
  params.recording_length = dos_coded(report, kLength, 3, result.messages);
  params.scan_line_time = dos_coded(report, kScanTime, 8, result.messages);
  dos_take_remote_id(report, params);

  header.page_width = params.recording_width < 3 ? kWidths[params.recording_width] : kWidths[0];
  header.flags = header_flags(params.vertical_resolution == 1, params.coding == 1);
  return result;
}

// A line of only carriage return and line feed has two characters, so it does not end the wait.
bool dos_is_disconnect_line(std::string_view line) { return line.size() > 2; }

DosDisconnectReport dos_parse_disconnect_report(std::string_view line,
                                                DosSessionParameters& params) {
  DosDisconnectReport result;
  // "DISCONNECT" fills positions 0 to 9, which puts the status digit at 10. The size test must
  // come first to keep the index inside the line.
  result.confirmed = line.size() >= 11 && line[10] == '0';
  if (!result.confirmed) {
    result.milestone = "Remote did not confirm disconnect";
    return result;
  }
  // Must run before the milestone is built; without a "P" in the line, the milestone shows the id
  // from the connect report.
  dos_take_remote_id(line, params);
  result.milestone = "Remote confirmed disconnect [" + params.remote_id + "]";
  return result;
}

// ---- quilo2 ---------------------------------------------------------------------------------

bool os2_is_connect_report(std::string_view line) {
  return c_text(line).find('/') != std::string_view::npos;
}

Os2SessionParameters os2_parse_connect_report(std::string_view line, FaxHeader& header) {
  // Cutting at the zero byte first keeps all the searches below from finding letters behind it.
  line = c_text(line);
  Os2SessionParameters params;

  const std::size_t s = line.find('S');
  if (s == std::string_view::npos) {
    params.speed = "(na)";
  } else {
    // Five characters leave room for a full "14400". For "S1440V1" the piece is "1440V", the
    // digits are "1440", and the zero is added; "1200" stays as it is here, unlike in the quilo
    // parser.
    std::string_view digits = line.substr(s + 1, 5);
    std::size_t n = 0;
    while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9') ++n;
    params.speed = std::string(digits.substr(0, n));
    if (params.speed == "1440") params.speed += '0';
  }

  params.vertical_resolution = os2_coded(line, kVertical, '2');
  params.coding = os2_coded(line, kCoding, '2');
  params.recording_width = os2_coded(line, kWidth, '3');
  params.recording_length = os2_coded(line, kLength, '3');
  params.scan_line_time = os2_coded(line, kScanTime, '8');

  std::optional<std::string> id = rest_after(line, 'P');
  params.remote_id = id ? os2_clean_id(std::move(*id)) : "[unknown]";

  // An unknown width is stored as 0, where the quilo parser falls back to 1728. The comparison
  // works on digit characters, so '0' is subtracted to get the table index.
  header.page_width = params.recording_width < '3'
                          ? kWidths[params.recording_width - '0']
                          : std::uint16_t{0};
  header.flags = header_flags(params.vertical_resolution == '1', params.coding == '1');
  return params;
}

bool os2_is_disconnect_report(std::string_view text) {
  return c_text(text).find("DISCONNECT") != std::string_view::npos;
}

std::string os2_final_remote_id(std::string_view report_line) {
  std::optional<std::string> id = rest_after(c_text(report_line), 'P');
  // The default line "DISCONNECT3P[unknown]" gives "[unknown]" here, since the first "P" is the
  // one after the status digit.
  std::string cleaned = os2_clean_id(id ? std::move(*id) : std::string("unknown"));
  return cleaned.empty() ? std::string("[unknown]") : cleaned;
}

}  // namespace quilo
