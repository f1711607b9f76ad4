/*
 * Turns a call script into the text of its disconnect report; the confirmed and unconfirmed forms
 * differ in one digit.
 */
#include "call_script.h"

namespace quilo::sim {

std::string padded_remote_id(const std::string& remote_id) {
  std::string id = remote_id;
  // Without this test, 20 - id.size() would wrap around for a longer id, since it is unsigned.
  if (id.size() < 20) id.append(20 - id.size(), ' ');
  return id;
}

std::string disconnect_report_line(const CallScript& script) {
  if (!script.disconnect_line.empty()) return script.disconnect_line;
  switch (script.disconnect) {
    case DisconnectKind::kConfirmed: return "DISCONNECT0P" + padded_remote_id(script.remote_id);
    case DisconnectKind::kUnconfirmed: return "DISCONNECT1P" + padded_remote_id(script.remote_id);
    case DisconnectKind::kNone: break;
  }
  return {};
}

}  // namespace quilo::sim
