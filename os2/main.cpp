// quilo2: receives one fax on the COM handle the mailer passes, into the receive directory.

#include <csignal>

#include "com.h"
#include "console.h"
#include "decimal.h"
#include "platform/keyboard.h"
#include "reception.h"
#include "startup.h"

int main(int argc, char** argv) {
  using namespace quilo2;
  // A console or line that went away must not end the program before the fax file is final.
  std::signal(SIGPIPE, SIG_IGN);
  const StartTime start = take_start_time();
  print_banner();
  if (argc < 2) {
    print_usage();
    return 1;
  }
  const std::int16_t handle = parse_decimal_i16(argv[1]);
  if (handle < 0 || handle > 255) {
    console_write(format_text("\n! Not a valid COMM-handle: %d\a\n", handle));
    return 1;
  }
  com_set_handle(static_cast<std::uint16_t>(handle));
  (void)com_init();
  if (!com_carrier()) {
    console_write(format_text("\n! No CARRIER on handle: %d\a\n", handle));
    return 1;
  }
  Reception reception;
  if (!prepare_fax_file(argc >= 3 ? argv[2] : nullptr, start, reception.fax)) return 1;
  os2::kbd_open_console();
  return run_reception(reception);
}
