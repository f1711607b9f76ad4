#pragma once
/// The modem's connect and disconnect reports, as each receiver reads them.
///
/// A connect report such as "/S1440V1T0R0L2C0P+49 30 1234567" carries the session parameters:
/// each letter's value starts right after the first occurrence of that capital letter anywhere in
/// the report; lower-case letters do not count. The disconnect report is "DISCONNECT", a status
/// digit (0 = confirmed) and "P" with the remote id. Parsing returns values and message texts; the
/// drivers print them. Every function is safe on text of any length; callers cut lines to what
/// their program holds (quilo 255 characters, quilo2 254). quilo's functions look at the whole
/// line as given; quilo2's, like the C strings they stand for, only up to the first zero byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fax_header.h"

namespace quilo {

// ---- quilo ----------------------------------------------------------------------------------

inline constexpr std::size_t kDosSpeedMax = 5;
inline constexpr std::size_t kDosRemoteIdMax = 25;

/// quilo's session parameters; the coded ones start at their unknown values.
struct DosSessionParameters {
  std::string speed = "0";
  std::uint8_t vertical_resolution = 2;  // 0 normal, 1 fine, 2 unknown
  std::uint8_t coding = 2;               // 0 1-D, 1 2-D, 2 unknown
  std::uint8_t recording_width = 3;      // 0 1728, 1 2048, 2 2432, 3 unknown
  std::uint8_t recording_length = 3;     // 0 A4, 1 B4, 2 unlimited, 3 unknown
  std::uint8_t scan_line_time = 8;       // 0..7, 8 unknown
  std::string remote_id;                 // at most 25 characters
};

/// A line (as read, line end included) of at least 20 characters is the connect report.
[[nodiscard]] bool dos_is_connect_report(std::string_view line);

struct DosConnectReport {
  std::string report;                 // the line trimmed of codes <= 32 at both ends
  std::vector<std::string> messages;  // texts without the mark, order V T R L C; shown with "!"
};

/// Fills params and the header's width and flags (nothing else of the header) from a connect
/// report line. Speed: the four characters after "S", "1200" and "1440" extended by "0". A coded
/// value outside its range gives the unknown value and a message such as
/// "Illegal coding scheme (x)" showing the character after the letter. A parameter whose letter
/// is missing, or is the report's last character, counts as illegal too; its message then shows
/// empty parentheses, "()", since there is no character to show. Width 1728 when unknown. Remote
/// id: after the first "P", trimmed of codes <= 32, cut to 25; left as it was without a "P".
[[nodiscard]] DosConnectReport dos_parse_connect_report(std::string_view line,
                                                        DosSessionParameters& params,
                                                        FaxHeader& header);

/// During the disconnect wait a line longer than 2 characters (line end included) ends the wait.
[[nodiscard]] bool dos_is_disconnect_line(std::string_view line);

struct DosDisconnectReport {
  bool confirmed = false;
  std::string milestone;  // "Remote confirmed disconnect [id]" or "Remote did not confirm disconnect"
};

/// Confirmed when the 11th character is '0'; then params.remote_id is taken from the line by the
/// connect report's rule (kept as it was when the line has no "P").
[[nodiscard]] DosDisconnectReport dos_parse_disconnect_report(std::string_view line,
                                                              DosSessionParameters& params);

// ---- quilo2 ---------------------------------------------------------------------------------

inline constexpr char kOs2DefaultDisconnect[] = "DISCONNECT3P[unknown]";

/// quilo2's session parameters: coded values as digit characters ('2','2','3','3','8' unknown).
struct Os2SessionParameters {
  std::string speed;  // "(na)" without S
  char vertical_resolution = '2';
  char coding = '2';
  char recording_width = '3';
  char recording_length = '3';
  char scan_line_time = '8';
  std::string remote_id;  // "[unknown]" without P
};

/// A line containing "/" is the connect report.
[[nodiscard]] bool os2_is_connect_report(std::string_view line);

/// Parses the report line and sets the header's width (0 when not valid) and flags. Speed: up to
/// five characters after "S" cut before the first non-digit, "1440" extended by "0", "(na)"
/// without "S". Remote id: after the first "P", trim_left then trim_right; possibly empty.
[[nodiscard]] Os2SessionParameters os2_parse_connect_report(std::string_view line,
                                                            FaxHeader& header);

/// Text containing "DISCONNECT" anywhere is the disconnect report.
[[nodiscard]] bool os2_is_disconnect_report(std::string_view text);

/// The sender shown in the final line: text after the first "P" ("unknown" without one), leading
/// blanks and trailing codes <= 32 or >= 128 removed, "[unknown]" when nothing is left.
[[nodiscard]] std::string os2_final_remote_id(std::string_view report_line);

}  // namespace quilo
