/*
 * Builds JSON objects piece by piece and writes them out as lines. A Record stays an open object:
 * each field appends a comma, key and value, and json() puts the closing brace on a copy, so
 * fields can still be added afterwards.
 */
#include "transcript.h"

namespace quilo::sim {

Record::Record(std::int64_t t_ms, std::string_view ev) {
  char t[32];
  // The fraction is padded to three digits, so 1050 ms reads 1.050 and not 1.50.
  std::snprintf(t, sizeof t, "{\"t\":%lld.%03lld", static_cast<long long>(t_ms / 1000),
                static_cast<long long>(t_ms % 1000));
  json_ = t;
  text("ev", ev);
}

// The comma can come first because the constructor has already written "t". Keys are not escaped,
// so they must be free of quotes, backslashes and control characters.
void Record::key(std::string_view k) {
  json_ += ",\"";
  json_ += k;
  json_ += "\":";
}

Record& Record::text(std::string_view k, std::string_view value) {
  key(k);
  json_ += '"';
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      json_ += '\\';
      json_ += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      json_ += esc;
    } else {
      json_ += static_cast<char>(c);
    }
  }
  json_ += '"';
  return *this;
}

Record& Record::number(std::string_view k, long long value) {
  key(k);
  json_ += std::to_string(value);
  return *this;
}

Record& Record::boolean(std::string_view k, bool value) {
  key(k);
  json_ += value ? "true" : "false";
  return *this;
}

Record& Record::hex(std::string_view k, std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  key(k);
  json_ += '"';
  for (std::uint8_t b : bytes) {
    json_ += kDigits[b >> 4];
    json_ += kDigits[b & 15];
  }
  json_ += '"';
  return *this;
}

void Transcript::add(const Record& record) {
  const std::string line = record.json();
  if (file_) {
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  if (keep_) lines_.push_back(line);
}

}  // namespace quilo::sim
