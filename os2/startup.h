#pragma once
/// quilo2's start-up: start-up time, banner and usage, and the receive directory with the
/// exclusive creation of the fax file under the first free name 000..999. These calls print
/// their own messages (they are the program's driver); the exit codes are main's.

#include <cstdio>
#include <string>

namespace quilo2 {

inline constexpr std::size_t kReceiveDirMax = 85;  // with its final backslash
inline constexpr std::size_t kFaxNameMax = 73;     // directory and name

/// The local date at start-up, which names the fax file.
struct StartTime {
  int years_since_1900 = 0;
  int month_0_to_11 = 0;
  int day = 1;
};

/// The fax file of this call, open for binary writing and empty.
struct FaxFile {
  std::FILE* stream = nullptr;
  std::string name;  // receive directory and file name, as shown in messages
};

/// Reads the local date once (system clock, local calendar time).
[[nodiscard]] StartTime take_start_time();
void print_banner();
void print_usage();

/// Works out and tests the receive directory (path_argument, else FAXPATH, else ".\"), leaving
/// the current directory as it was, and creates the fax file under the first free name. False
/// after a message. A directory or name that does not fit its field is refused as not a valid
/// path.
[[nodiscard]] bool prepare_fax_file(const char* path_argument, const StartTime& start, FaxFile& fax);

}  // namespace quilo2
