#pragma once
/// The script of one simulated fax call, as the modem plays it: opening lines, the connect
/// report, the pages, the end of the call, and the faults to inject on the way.

#include <cstdint>
#include <string>
#include <vector>

namespace quilo::sim {

enum class DisconnectKind { kConfirmed, kUnconfirmed, kNone };

struct CallScript {
  bool carrier_at_start = true;
  bool fine = false;                  // fine resolution (V1)
  int coding = 0;                     // T in the report: 0 one-dimensional, 1 two-dimensional
  int ring_lines = 0;                 // "RING" lines before "CONNECT FAX"
  int line_pause_ms = 0;              // pause after every opening, junk and report line
  std::vector<std::string> junk;      // sent as they are after the go-ahead DC2, before the report
  std::string remote_id = "+1 555 0100";
  std::string report_line;            // the connect report without its CR LF
  bool send_report = true;
  int report_delay_ms = 0;            // pause between the first DC2 and the report
  bool drop_before_report = false;    // carrier off instead of the report
  std::vector<std::vector<std::uint8_t>> pages;  // page bytes, each as sent
  std::vector<std::uint8_t> after_last;          // sent after the last page's go-ahead
  long drop_after_bytes = -1;         // carrier off once this many page bytes went out; -1 never
  std::size_t chunk_bytes = 4096;     // page data goes out in writes of at most this many bytes
  int pause_ms = 0;                   // pause between two writes of page data
  long rate_bytes_per_s = 0;          // 0: as fast as the transport takes it
  int dc2_guard_ms = 200;             // a DC2 this soon after a page's last byte is stale
  int dc2_wait_ms = 15000;            // give up waiting for the go-ahead after this long
  int disconnect_delay_ms = 500;      // between carrier off and the disconnect report
  DisconnectKind disconnect = DisconnectKind::kConfirmed;
  std::string disconnect_line;        // verbatim disconnect report; empty: built from the kind
};

/// "DISCONNECT0P" (confirmed) or "DISCONNECT1P" (not) followed by the padded remote id; empty
/// for kNone. A verbatim disconnect_line wins.
[[nodiscard]] std::string disconnect_report_line(const CallScript& script);

/// The remote id padded with blanks to 20 characters (longer ids stay whole).
[[nodiscard]] std::string padded_remote_id(const std::string& remote_id);

}  // namespace quilo::sim
