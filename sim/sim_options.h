#pragma once
/// quilo-sim's command line: what to serve, which call to play, and which faults to inject.
/// Parsing gives a value or a message; the program driver prints the message and the usage text.

#include <cstdint>
#include <string>
#include <vector>

#include "call_script.h"

namespace quilo::sim {

enum class Transport { kRfc2217, kPty, kNone };

/// One page source in command-line order.
struct PageSource {
  enum class Kind { kPbm, kRaw } kind = Kind::kPbm;
  std::string path;
};

struct SimOptions {
  Transport transport = Transport::kRfc2217;
  std::string listen_host = "127.0.0.1";
  int listen_port = 0;      // 0: an ephemeral port
  int calls = 1;            // connections to serve; 0 for no limit
  std::vector<PageSource> pages;
  int builtin_pages = -1;   // -1: one built-in page when no page file is given
  long speed = 14400;
  std::string rate;         // "" none, "line" speed / 8, or bytes per second
  double timeout_s = 300;   // 0: no bound
  std::string transcript_path;
  std::string write_fax_path;
  std::string write_pages_prefix;
  bool show_help = false;
  CallScript script;        // report text, faults and pacing; pages filled in by the driver
};

struct SimOptionsResult {
  bool ok = false;
  SimOptions options;
  std::string error;  // what is wrong with the command line, when !ok
};

[[nodiscard]] SimOptionsResult parse_sim_options(const std::vector<std::string>& args);

/// The text of --help.
[[nodiscard]] const char* sim_usage();

/// Undoes the escapes \r \n \t \\ \xHH of a command-line text; false on a malformed escape.
[[nodiscard]] bool unescape_text(const std::string& text, std::string& out);

/// The S field of the connect report: speeds of five digits lose their last digit (14400 gives
/// "1440", 12000 "1200"); shorter speeds stay as they are (9600).
[[nodiscard]] std::string speed_field(long bits_per_second);

/// "/S1440V0T0R0L2C0P" followed by the remote id padded with blanks to 20 characters.
[[nodiscard]] std::string connect_report_line(long bits_per_second, bool fine, int coding,
                                              const std::string& remote_id);

}  // namespace quilo::sim
