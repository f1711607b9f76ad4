#pragma once
/// The receiver object: all state of one run of quilo, the console it writes to and the
/// keyboard it reads, and receiver_init, which builds it at program start.
///
/// Console lines (show_message): a class mark, a blank, the text, CR LF; at most 255 characters
/// before the line end. Marks: '-' detail (only when verbose), '!' error, 0xFE milestone,
/// ' ' continuation. A console write that fails ends the program as a fatal I/O error.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_keyboard.h"
#include "fax_header.h"
#include "platform/dos_file.h"
#include "platform/serial_kit.h"
#include "report.h"
#include "rtc_trailer.h"

namespace quilo::dos {

inline constexpr std::size_t kBlockBufferSize = 8192;
inline constexpr std::size_t kBlockReadMax = 4096;
inline constexpr std::size_t kPathMax = 72;
inline constexpr std::size_t kFaxNameMax = 12;
inline constexpr std::size_t kMessageLineMax = 255;

inline constexpr char kMarkDetail = '-';
inline constexpr char kMarkError = '!';
inline constexpr char kMarkMilestone = '\xFE';
inline constexpr char kMarkContinuation = ' ';

inline constexpr char kBanner[] = "Quilo 1.10; ZyXEL Recievefax for mailers";

enum ReceptionResult : std::uint8_t {
  kNothingReceived = 0,
  kReceived = 1,
  kNotConfirmed = 2,
  kAborted = 3,
};

/// Where console text goes: standard output in the program, a string in tests.
class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  /// Writes all of text; 0, or the errno of the failed write.
  [[nodiscard]] virtual int write(std::string_view text) = 0;
  /// True when the text goes to a terminal (the milestone mark is then shown as a square).
  [[nodiscard]] virtual bool is_terminal() const = 0;
};

/// Standard output, unbuffered: every write goes out at once.
[[nodiscard]] ConsoleOutput& standard_output();

struct Receiver {
  Port port;
  std::unique_ptr<std::uint8_t[]> block_buffer;
  std::uint8_t port_number = 0;
  std::int32_t line_speed = -1;
  std::string receive_path;
  std::string mailer_log_path;
  std::string log_path;
  std::string fax_file_name;
  bool extended_info = false;
  std::uint8_t log_style = 1;
  DosSessionParameters session;
  std::uint16_t page_count = 0;
  std::int32_t total_bytes = 0;
  std::int32_t page_bytes = 0;
  TrailerWindow trailer_window = kDosTrailerFill;
  std::uint16_t block_length = 0;
  std::uint16_t io_result = 0;
  bool show_usage = false;
  bool port_open = false;
  bool verbose = false;
  std::uint8_t reception_result = kNothingReceived;

  // The host's side of the run: the fax file header record and the open fax file, and the
  // console and keyboard the run talks to.
  FaxHeader fax_header;
  DosFile fax_file;
  ConsoleOutput* console = nullptr;
  hostline::ConsoleKeyboard* keyboard = nullptr;
};

/// Builds the receiver at program start: banner, initial values, block buffer, the command line
/// (args without the program name), the fax file header record.
void receiver_init(Receiver& receiver, const std::vector<std::string>& args,
                   ConsoleOutput& console, hostline::ConsoleKeyboard& keyboard);

/// Writes one console line; the caller decides whether it is shown.
void show_message(Receiver& receiver, char mark, std::string_view text);
/// A detail line, written only when verbose is on.
void show_detail(Receiver& receiver, std::string_view text);
/// Writes text as it is (progress line, banner, usage text).
void console_write(Receiver& receiver, std::string_view text);

/// Reports a fatal I/O error and ends the process with its number as exit code.
[[noreturn]] void fatal_io_error(Receiver& receiver, std::uint16_t dos_error, std::string_view what,
                                 std::string_view detail);

}  // namespace quilo::dos
