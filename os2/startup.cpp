/*
 * Picks the fax file for a call and prints the start-up texts. prepare_fax_file() settles the
 * receive directory, checks its length, tests it by changing into it and back, and then tries
 * numbered names until one can be created. The new file is closed and opened again as a locked
 * stdio stream, which the caller gets in fax and has to close.
 */
#include "startup.h"

#include <cstdlib>
#include <ctime>

#include "console.h"
#include "fax_name.h"
#include "platform/doscalls.h"
#include "platform/shared_stream.h"

namespace quilo2 {
namespace {

// The open of the name search: fail when the file exists, create it when not; read and write,
// deny reading and writing to others, not inherited, errors returned as codes.
constexpr std::uint16_t kCreateOnlyFlag = os2::kOpenNewCreate | os2::kOpenExistFail;
constexpr std::uint16_t kCreateMode = os2::kModeFailOnError | os2::kModeNoInherit |
                                      os2::kModeDenyReadWrite | os2::kModeReadWrite;
// Stops the build if a changed constant alters the combined flags.
static_assert(kCreateOnlyFlag == 0x0010 && kCreateMode == 0x2092);

// The current directory of the current drive as "C:\dir"; empty when it cannot be read. The
// field is as long as the host's paths can be, not 128 bytes.
std::string saved_directory() {
  std::uint16_t drive = 0;
  std::uint32_t map = 0;
  (void)os2::DosQCurDisk(&drive, &map);
  std::string dir(4096, '\0');
  std::uint16_t length = static_cast<std::uint16_t>(dir.size());
  std::uint16_t rc = os2::DosQCurDir(0, dir.data(), &length);
  // The length written back sizes the second try.
  if (rc == os2::kErrorBufferOverflow) {
    dir.assign(length, '\0');
    rc = os2::DosQCurDir(0, dir.data(), &length);
  }
  if (rc != os2::kNoError) return {};
  // The zeros behind the text would otherwise stay part of the string.
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  // Drives count from 1, so 3 gives 'C'.
  return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + dir;
}

void not_a_valid_path(const std::string& test_path) {
  console_write(format_text("\n! '%s' is not a valid path\a\n", test_path.c_str()));
}

}  // namespace

StartTime take_start_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year, local.tm_mon, local.tm_mday};
}

void print_banner() { console_write("\nQuilo/2 1.10; ZyXEL Receivefax for mailers\n"); }

void print_usage() {
  console_write("\nUsage:  QUILO2 <p> <path>\n");
  console_write("\n");
  console_write("        <p>     Hot COM-handle to use, do NOT use 1 for COM1:\n");
  console_write("        <path>  Receive fax directory; path=<dos path>");
  console_write("\n");
  console_write("        Example: QUILO2 5 C:\\FAX\\IN\n");
  console_write("\n");
}

bool prepare_fax_file(const char* path_argument, const StartTime& start, FaxFile& fax) {
  std::string receive_dir;
  if (const char* env = std::getenv("FAXPATH")) receive_dir = env;
  // The argument wins even when empty; "" then becomes ".\" and FAXPATH is not used.
  if (path_argument != nullptr) receive_dir = path_argument;
  if (receive_dir.empty()) receive_dir = ".\\";
  if (receive_dir.back() != '\\') receive_dir += '\\';
  const std::string test_path = receive_dir.substr(0, receive_dir.size() - 1);

  // Counters have three digits, so 999 stands for all names. A directory of 62 with its backslash
  // and 126Dec20.000 of 12 make 74, one over the limit.
  const std::string longest_name =
      receive_dir + quilo::os2_fax_name(start.years_since_1900, start.month_0_to_11, start.day, 999);
  if (receive_dir.size() > kReceiveDirMax || longest_name.size() > kFaxNameMax) {
    not_a_valid_path(test_path);
    return false;
  }

  const std::string saved = saved_directory();
  // Without a way back the directory test is not started.
  if (saved.empty()) {
    not_a_valid_path(test_path);
    return false;
  }
  if (os2::DosChDir(test_path.c_str()) != os2::kNoError) {
    not_a_valid_path(test_path);
    (void)os2::DosChDir(saved.c_str());
    return false;
  }
  (void)os2::DosChDir(saved.c_str());

  std::string name;
  for (int counter = 0; counter <= 999 && name.empty(); ++counter) {
    const std::string candidate =
        receive_dir + quilo::os2_fax_name(start.years_since_1900, start.month_0_to_11, start.day, counter);
    std::uint16_t handle = 0;
    std::uint16_t action = 0;
    // An existing file or directory makes the open fail and the next number is tried, so 000 and
    // 001 taken gives 002. The handle is closed at once because the stream below takes the same
    // lock.
    if (os2::DosOpen(candidate.c_str(), &handle, &action, 0, 0, kCreateOnlyFlag, kCreateMode) ==
        os2::kNoError) {
      (void)os2::DosClose(handle);
      if (action == os2::kActionCreated) name = candidate;
    }
  }
  if (name.empty()) {
    console_write("\n! Can't create fax-file!\n");
    return false;
  }
  const os2::SharedStream opened = os2::open_shared_write_stream(name.c_str(), os2::Share::kDenyReadWrite);
  if (opened.stream == nullptr) {
    console_write(format_text("\n! Can't create faxfile: %s\n", name.c_str()));
    return false;
  }
  // fax is filled in only on success; on failure it keeps what the caller had.
  fax.stream = opened.stream;
  fax.name = name;
  return true;
}

}  // namespace quilo2
