/*
 * Takes one call from opening the port to the disconnect report, working on the single Receiver
 * that the steps share. The order matters: carrier is checked before a fax file is created, the
 * file exists before DC2 goes out, and the connect report is parsed before page data is read. A
 * helper that returns false has already shown its message, and receiver_run then simply returns,
 * leaving reception_result as it was. Failures in closing, finishing or deleting the fax file go
 * to fatal_io_error instead, which does not return.
 */
#include "reception.h"

#include <cstdlib>

#include "command_line.h"
#include "fax_file.h"
#include "page_stream.h"
#include "receiver.h"

namespace quilo::dos {
namespace {

bool carrier_present(Receiver& receiver) {
  return (port_modem_status(receiver.port) & kFossilCarrier) != 0;
}

bool open_port(Receiver& receiver) {
  if (receiver.line_speed == -1) {
    port_open_keep(receiver.port, receiver.port_number, 0, 0);
  } else {
    port_open_line(receiver.port, receiver.port_number, receiver.line_speed, Parity::kNone, 8, 1,
                   0, 0);
  }
  // The result of either open call is picked up here, before anything else touches the port.
  const std::uint16_t status = port_status();
  if (status == kStatusOk) return true;
  show_message(receiver, kMarkError, "Failed to open port, status: " + std::to_string(status));
  show_message(receiver, kMarkContinuation, "(" + port_status_text(status) + ")");
  const std::string reason = port_host_error(receiver.port_number);
  if (!reason.empty()) show_detail(receiver, reason);
  return false;
}

void close_fax_file(Receiver& receiver) {
  const DosResult r = dos_close(receiver.fax_file);
  if (!r) fatal_io_error(receiver, r.error, "closing fax file " + receiver.fax_file_name, r.detail);
}

// Creates the fax file with its provisional header; false when the run must end.
bool create_fax_file(Receiver& receiver) {
  const FaxName name = find_free_fax_name(receiver.receive_path, dos_get_date());
  if (!name.found) {
    const std::string where = receiver.receive_path.empty() ? "the current directory"
                                                            : receiver.receive_path;
    // When no name is free, name.name holds just the part before the three digits, so the message
    // can add 000 and 999 to it.
    show_message(receiver, kMarkError, "No free fax file name: " + name.name + "000 to " +
                                           name.name + "999 all exist in " + where);
    return false;
  }
  receiver.fax_file_name = name.name.substr(0, kFaxNameMax);
  show_message(receiver, kMarkMilestone, "Creating Fax file [" + receiver.fax_file_name + "]");

  // The two parts are joined without a separator, so a receive_path that is not empty must end in
  // one.
  const std::string path = receiver.receive_path + receiver.fax_file_name;
  DosResult r = fax_file_create(path, receiver.fax_file);
  receiver.io_result = r.error;
  if (receiver.io_result != 0) {
    show_message(receiver, kMarkError, "Unable to create fax file " + path);
    show_detail(receiver, r.detail);
    return false;
  }
  r = fax_file_write_header(receiver.fax_file, receiver.fax_header);
  receiver.io_result = r.error;
  if (receiver.io_result != 0) {
    show_message(receiver, kMarkError, "Error writing to fax file (Disk full?)");
    close_fax_file(receiver);
    return false;
  }
  return true;
}

// Reads lines until the connect report; false when the carrier was lost first.
bool wait_for_connect_report(Receiver& receiver, std::string& line) {
  const Terminators lf = terminators({'\n'});
  line.clear();
  while (line.size() < kConnectReportMin) {
    show_detail(receiver, "Waiting for CONNECT message");
    port_read_line(receiver.port, line, lf, kConnectLineTicks);
    // Carrier is tested before the length of the line, so even a full report is dropped once the
    // carrier is gone. While it holds, short lines and timeouts just start another read.
    if (!carrier_present(receiver)) {
      show_message(receiver, kMarkError, "Carrier lost");
      return false;
    }
  }
  return true;
}

void take_connect_report(Receiver& receiver, const std::string& line) {
  const DosConnectReport report =
      dos_parse_connect_report(line, receiver.session, receiver.fax_header);
  show_detail(receiver, "Connect string : " + report.report);
  // Illegal values are reported but do not stop the reception.
  for (const std::string& message : report.messages) show_message(receiver, kMarkError, message);
}

void wait_for_disconnect_report(Receiver& receiver) {
  const Terminators lf = terminators({'\n'});
  std::string line;
  for (;;) {
    show_detail(receiver, "Waiting for DISCONNECT message");
    port_read_line(receiver.port, line, lf, kDisconnectLineTicks);
    // A disconnect line counts even if the read also timed out. Carrier is not tested here,
    // because the remote station may already have hung up when the modem reports. After a timeout
    // the parser gets whatever is in line.
    if (dos_is_disconnect_line(line) || status_code(port_status()) == kStatusTimedOut) break;
  }
  show_detail(receiver, "Disconnect string : " + line);
  const DosDisconnectReport report = dos_parse_disconnect_report(line, receiver.session);
  receiver.reception_result = report.confirmed ? kReceived : kNotConfirmed;
  show_message(receiver, kMarkMilestone, report.milestone);
}

}  // namespace

void receiver_run(Receiver& receiver) {
  if (receiver.show_usage) {
    show_usage_text(receiver);
    return;
  }
  show_detail(receiver, "COMport  : COM" + std::to_string(receiver.port_number + 1));
  show_detail(receiver, "Baud     : " + std::to_string(receiver.line_speed));
  show_detail(receiver, "WorkPath : " + receiver.receive_path);

  if (!open_port(receiver)) return;
  // Set only after a successful open, since receiver_finish closes the port on the strength of
  // this flag.
  receiver.port_open = true;
  show_message(receiver, kMarkMilestone, "Fossil initialized");
  std::uint8_t info[kFossilInfoSize];
  const std::string ident = port_driver_info(receiver.port, info) ? driver_ident_text(info) : "";
  console_write(receiver, "  " + ident + "\r\n");

  const std::uint8_t modem = port_modem_status(receiver.port);
  if ((modem & kFossilCarrier) == 0) {
    show_message(receiver, kMarkError,
                 "Carrier lost " + std::to_string(port_status()) + " " + std::to_string(modem));
    return;
  }
  show_detail(receiver, "Enabling hardware handshaking");
  port_enable_hw_flow(receiver.port, 4095, 4095, kFlowUseRts | kFlowRequireCts);

  if (!create_fax_file(receiver)) return;

  show_message(receiver, kMarkMilestone, "Initiating fax transfer");
  port_send_byte(receiver.port, kDc2);

  std::string line;
  if (!wait_for_connect_report(receiver, line)) {
    close_fax_file(receiver);
    return;
  }
  take_connect_report(receiver, line);

  show_detail(receiver, "Initiating fax recieve");
  // Set before the page stream runs, so that an abort during it can replace the value with
  // kAborted.
  receiver.reception_result = kReceived;
  run_page_stream(receiver);

  const DosResult r = fax_file_finalise(receiver.fax_file, receiver.fax_header);
  if (!r) fatal_io_error(receiver, r.error, "finishing fax file " + receiver.fax_file_name, r.detail);

  if (receiver.reception_result != kAborted) wait_for_disconnect_report(receiver);

  // A call without page data leaves no file behind. The result is kept, so a confirmed but empty
  // call still exits with 0.
  if (receiver.total_bytes == 0) {
    const DosResult d = dos_delete(receiver.receive_path + receiver.fax_file_name);
    if (!d) fatal_io_error(receiver, d.error, "deleting fax file " + receiver.fax_file_name, d.detail);
  }
}

int exit_code_for(std::uint8_t reception_result) {
  switch (reception_result) {
    case kNotConfirmed: return 1;
    case kAborted: return 2;
    default: return 0;
  }
}

void receiver_finish(Receiver& receiver) {
  receiver.block_buffer.reset();
  if (receiver.port_open) port_close(receiver.port);
  // std::exit does not unwind the stack, so a Receiver held by a caller is not destroyed; that is
  // why the buffer and port are released explicitly first. Handlers registered with atexit still
  // run.
  std::exit(exit_code_for(receiver.reception_result));
}

}  // namespace quilo::dos
