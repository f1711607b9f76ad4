#pragma once
// Test helper: writes T.4 one-dimensional (MH) rows bit by bit, least significant bit first, as a
// fax modem passes them on. Codes are given as strings of '0' and '1' from the T.4 code tables.

#include <cstdint>
#include <string>
#include <vector>

#include "rtc_trailer.h"

namespace quilo::test {

class MhWriter {
 public:
  void bits(const std::string& code) {
    for (const char c : code) {
      if (c == '1') {
        current_ |= static_cast<std::uint8_t>(1u << used_);
      }
      if (++used_ == 8) {
        flush_byte();
      }
    }
  }
  /// EOL (T.4 4.1.2), preceded by fill bits so that it starts on a byte boundary.
  void eol() {
    align();
    bits("000000000001");
  }
  /// A row of 1728 white pixels: makeup 1728 + terminating 0.
  void white_row() {
    eol();
    bits("010011011");
    bits("00110101");
  }
  /// 1700 white pixels and 28 black: makeup 1664, terminating 36, black terminating 28.
  void row_with_black_end() {
    eol();
    bits("011000");
    bits("00010101");
    bits("000011001100");
  }
  /// A row that ends after 64 white pixels: too short for the page.
  void short_row() {
    eol();
    bits("11011");
    bits("00110101");
  }
  /// The RTC trailer, on a byte boundary.
  void trailer() {
    align();
    bytes_.insert(bytes_.end(), kRtcTrailer.begin(), kRtcTrailer.end());
  }
  void align() {
    if (used_ > 0) {
      flush_byte();
    }
  }
  std::vector<std::uint8_t> take() {
    align();
    return std::move(bytes_);
  }

 private:
  void flush_byte() {
    bytes_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

}  // namespace quilo::test
