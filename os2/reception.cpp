/*
 * Drives one fax call from the first DC2 to the closed file. run_reception() waits for the connect
 * report, writes a first header, stores the page data behind it and at the end overwrites that
 * header with the final page count. The steps share the Reception: reads land in line_buffer,
 * whose text is copied into report_line for parsing, so a step can depend on what the one before
 * left there. The first write error is remembered while the call carries on, and is reported once
 * the file is closed.
 */
#include "reception.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "com.h"
#include "console.h"
#include "deadline.h"
#include "keys.h"
#include "platform/doscalls.h"
#include "report.h"
#include "rtc_trailer.h"
#include "timed_read.h"

namespace quilo2 {
namespace {

std::string_view buffer_text(const Reception& r) {
  const char* text = reinterpret_cast<const char*>(r.line_buffer.data());
  return {text, strnlen(text, r.line_buffer.size())};
}

// The report line holds at most 254 characters; longer text is cut.
void set_report_line(Reception& r, std::string_view text) {
  r.report_line.assign(text.substr(0, kReportLineMax));
}

// Text over 4095 bytes is cut so that the closing zero fits. It must not point into line_buffer,
// since memcpy() does not allow overlap.
void set_buffer_text(Reception& r, std::string_view text) {
  const std::size_t n = std::min(text.size(), r.line_buffer.size() - 1);
  std::memcpy(r.line_buffer.data(), text.data(), n);
  r.line_buffer[n] = 0;
}

void write_fax(Reception& r, const void* data, std::size_t n) {
  if (std::fwrite(data, 1, n, r.fax.stream) != n && !r.write_failed) {
    r.write_failed = true;
    r.write_errno = errno;
  }
}

void drain_and_release(Reception& r) {
  // Bytes are thrown away one by one until a read brings none; the port is released last, since
  // the flushes still need it.
  while (com_read_until(r.line_buffer, 1, 2, nullptr) == 1) {
  }
  com_flush_output();
  com_flush_input();
  (void)com_release();
}

void disconnect_wait(Reception& r) {
  // A disconnect report may have begun in the last page chunk, so that text is kept and the first
  // line read is joined to it: "xxDISCONNEC" and "T0P 77" become "xxDISCONNECT0P 77". Later lines
  // stand alone.
  set_report_line(r, buffer_text(r));
  bool first_line = true;
  do {
    if (com_read_until(r.line_buffer, 1, 3, "\n") < 1) {
      console_write("\n! TimeOut waiting for disconnect string\n");
      set_buffer_text(r, quilo::kOs2DefaultDisconnect);
    } else if (first_line) {
      set_buffer_text(r, r.report_line + std::string(buffer_text(r)));
      first_line = false;
    }
    if (r.line_buffer[0] != 0) set_report_line(r, buffer_text(r));
  } while (!quilo::os2_is_disconnect_report(r.report_line));
  os2::DosSleep(2000);
  drain_and_release(r);
}

void user_break(Reception& r) {
  console_write("\n\nUSER BREAK!\a\n\n");
  (void)com_drop_dtr();
  console_write("Disconnecting modem, please wait\n\n");
  for (int i = 0; i < 5; ++i) {
    console_write(".");
    os2::DosSleep(500);
  }
  (void)com_raise_dtr();
  os2::DosSleep(100);
  drain_and_release(r);
}

// Between pages: DC2 every 50 ms until the modem sends something or the carrier drops.
void ask_for_next_page() {
  do {
    os2::DosSleep(50);
    if (com_carrier()) (void)com_put_byte(kDc2);
  } while (com_carrier() && com_peek_byte() < 0);
}

void header_step(Reception& r) {
  quilo::fax_header_set_up(r.header);
  const quilo::Os2SessionParameters params = quilo::os2_parse_connect_report(r.report_line, r.header);
  console_write(format_text("\376 Remote phone number : %s\n", params.remote_id.c_str()));
  // After a user break this ID is still in report_line when finish_fax_file() looks for the
  // sender; otherwise disconnect_wait() replaces it.
  set_report_line(r, params.remote_id);
  const auto bytes = quilo::encode_fax_header(r.header);
  write_fax(r, bytes.data(), bytes.size());
}

}  // namespace

void wait_connect(Reception& r) {
  const std::int32_t deadline = deadline_after(3000);
  for (;;) {
    // Cleared so that a skipped read, with the carrier gone, gives empty text and not the previous
    // line.
    r.line_buffer[0] = 0;
    if (com_carrier() && com_read_until(r.line_buffer, 1, 10, "\n") < 1) {
      console_write("\n! TimeOut waiting for connect string\n");
      return;
    }
    set_report_line(r, buffer_text(r));
    if (quilo::os2_is_connect_report(r.report_line)) return;
    if (!com_carrier()) return;
    if (deadline_passed(deadline)) return;
  }
}

void receive_pages(Reception& r) {
  quilo::TrailerWindow window = quilo::kOs2TrailerFill;
  std::uint32_t page_bytes = 0;
  std::uint16_t last_second = 0;
  if (com_carrier()) {
    for (;;) {
      if (key_esc_pressed()) {
        user_break(r);
        return;
      }
      const int n = com_read_until(r.line_buffer, kChunkMax, 2, nullptr);
      if (n >= 1) {
        page_bytes += static_cast<std::uint32_t>(n);
        std::uint16_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
        time_of_day(hours, minutes, seconds, hundredths);
        if (seconds != last_second) {
          console_write(format_text("\r\376 Receiving page      : %2d (%lu bytes)",
                                    r.header.page_count + 1, static_cast<unsigned long>(page_bytes)));
          last_second = seconds;
        }
        quilo::update_trailer_window(window, r.line_buffer.data(), static_cast<std::size_t>(n));
        write_fax(r, r.line_buffer.data(), static_cast<std::size_t>(n));
        // The window carries the last bytes over from chunk to chunk, so a trailer split 4 and 5
        // is found. It must end the chunk: bytes behind it push it out of the window.
        if (quilo::is_rtc_trailer(window)) {
          ++r.header.page_count;
          console_write(format_text("\r\376 Received page       : %2d (%lu bytes)\n",
                                    r.header.page_count, static_cast<unsigned long>(page_bytes)));
          page_bytes = 0;
          last_second = 0;
          // A fresh window keeps the finished page's trailer from counting for the next page.
          window = quilo::kOs2TrailerFill;
          ask_for_next_page();
        }
      }
      if (!com_carrier()) break;
    }
  }
  disconnect_wait(r);
}

void finish_fax_file(Reception& r) {
  std::FILE* f = r.fax.stream;
  const long length = std::ftell(f);
  const auto bytes = quilo::encode_fax_header(r.header);
  bool ok = std::fseek(f, 0, SEEK_SET) == 0;
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Going back to the end also makes stdio write out the new header, so a failure shows up in ok.
  ok = ok && std::fseek(f, length, SEEK_SET) == 0;
  if (!ok && !r.write_failed) {
    r.write_failed = true;
    r.write_errno = errno;
  }
  if (std::fclose(f) != 0 && !r.write_failed) {
    r.write_failed = true;
    r.write_errno = errno;
  }
  r.fax.stream = nullptr;
  const std::string sender = quilo::os2_final_remote_id(r.report_line);
  console_write(format_text("\376 Received fax from   : %s  (%lu bytes)\n", sender.c_str(),
                            static_cast<unsigned long>(length < 0 ? 0 : length)));
  if (r.write_failed) {
    console_write(format_text("\n! Error writing faxfile: %s (%s)\a\n", r.fax.name.c_str(),
                              std::strerror(r.write_errno)));
  }
}

int run_reception(Reception& r) {
  (void)com_put_byte(kDc2);
  wait_connect(r);
  // Leaving before header_step() is what makes a call lost here end with a file of 0 bytes.
  if (!com_carrier()) {
    console_write("\n! No CARRIER\a\n");
    std::fclose(r.fax.stream);
    r.fax.stream = nullptr;
    return 1;
  }
  header_step(r);
  receive_pages(r);
  finish_fax_file(r);
  return r.write_failed ? 1 : 0;
}

}  // namespace quilo2
