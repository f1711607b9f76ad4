// quilo: receives one fax for a mailer on a ZyXEL modem through a FOSSIL port.
#include <csignal>
#include <string>
#include <vector>

#include "console_keyboard.h"
#include "receiver.h"
#include "reception.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output, or a file grown to the size limit the process was given,
  // is an I/O error with its number (160, 101), not death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<hostline::ConsoleKeyboard> keyboard = hostline::open_console_keyboard();
  static quilo::dos::Receiver receiver;
  quilo::dos::receiver_init(receiver, std::vector<std::string>(argv + 1, argv + argc),
                            quilo::dos::standard_output(), *keyboard);
  quilo::dos::receiver_run(receiver);
  quilo::dos::receiver_finish(receiver);
}
