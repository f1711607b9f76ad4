// hostline_probe: drives one host line from commands on standard input, one per line, and
// answers each on standard output. A tool for interoperability tests against other servers.
//
//   open NAME | adopt FD      -> "ok STATUS" (modem status, hex) or "error ERRNO DETAIL"
//   write HEX                  -> "ok N"
//   read N TIMEOUT_MS          -> "data HEX" (up to N bytes, waiting at most TIMEOUT_MS in all)
//   wait TIMEOUT_MS            -> "readable" | "timeout" | "error"
//   status                     -> "status HEX"
//   carrier 0|1 TIMEOUT_MS     -> "status HEX" once carrier is as asked, or at the time-out
//   dtr 0|1, rtscts 0|1, xonxoff_off, speed BPS, flush_in, flush_out, resume -> "ok" | "error .."
//   quit

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "line.h"

namespace {

using hostline::Line;
using hostline::LineStatus;

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

bool unhex(const std::string& s, std::vector<std::uint8_t>* out) {
  if (s.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = digit(s[i]);
    const int lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return true;
}

std::string answer(const LineStatus& s) {
  return s ? "ok" : "error " + std::to_string(s.error) + " " + s.detail;
}

std::string status_text(Line& line) {
  const std::uint8_t st = line.modem_status();
  return "status " + hex(&st, 1);
}

std::string run(std::unique_ptr<Line>& line, const std::string& verb, std::istringstream& args) {
  if (verb == "open" || verb == "adopt") {
    std::string name;
    args >> name;
    hostline::OpenResult r =
        verb == "open" ? hostline::open_line(name) : hostline::adopt_line_fd(std::stoi(name), true);
    if (!r.line) return answer(r.status);
    line = std::move(r.line);
    const std::uint8_t st = line->modem_status();
    return "ok " + hex(&st, 1);
  }
  if (!line) return "error 0 no line open";
  if (verb == "write") {
    std::string h;
    args >> h;
    std::vector<std::uint8_t> bytes;
    if (!unhex(h, &bytes)) return "error 0 bad hex";
    std::size_t written = 0;
    const LineStatus s = line->write(bytes.data(), bytes.size(), 5000, &written);
    return s ? "ok " + std::to_string(written) : answer(s);
  }
  if (verb == "read") {
    std::size_t n = 0;
    int timeout_ms = 0;
    args >> n >> timeout_ms;
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n) {
      std::uint8_t buf[4096];
      const std::size_t take = std::min(sizeof buf, n - got.size());
      const std::size_t k = line->read_waiting(buf, take);
      got.insert(got.end(), buf, buf + k);
      if (k > 0) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      (void)line->wait_readable(static_cast<int>(left.count()));
    }
    return "data " + hex(got.data(), got.size());
  }
  if (verb == "wait") {
    int timeout_ms = 0;
    args >> timeout_ms;
    switch (line->wait_readable(timeout_ms)) {
      case hostline::WaitResult::kReadable:
        return "readable";
      case hostline::WaitResult::kTimeout:
        return "timeout";
      case hostline::WaitResult::kError:
        return "error";
    }
  }
  if (verb == "status") return status_text(*line);
  if (verb == "carrier") {
    int want = 0;
    int timeout_ms = 0;
    args >> want >> timeout_ms;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Data in front of the change is taken and dropped so the change can be reached.
    for (;;) {
      std::uint8_t buf[4096];
      while (line->read_waiting(buf, sizeof buf) > 0) {
      }
      const bool dcd = (line->modem_status() & hostline::kModemDcd) != 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (dcd == (want != 0) || left.count() <= 0) return status_text(*line);
      (void)line->wait_readable(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
  }
  int value = 0;
  if (verb == "dtr" && (args >> value)) return answer(line->set_dtr(value != 0));
  if (verb == "rtscts" && (args >> value)) return answer(line->set_rts_cts(value != 0));
  if (verb == "xonxoff_off") return answer(line->set_xon_xoff_off());
  long bps = 0;
  if (verb == "speed" && (args >> bps)) return answer(line->set_speed_8n1(bps));
  if (verb == "flush_in") return answer(line->flush_input());
  if (verb == "flush_out") return answer(line->flush_output());
  if (verb == "resume") return answer(line->resume_output());
  return "error 0 unknown command " + verb;
}

}  // namespace

int main() {
  std::unique_ptr<Line> line;
  std::string text;
  while (std::getline(std::cin, text)) {
    std::istringstream args(text);
    std::string verb;
    args >> verb;
    if (verb.empty()) continue;
    if (verb == "quit") break;
    std::cout << run(line, verb, args) << std::endl;
  }
  return 0;
}
