#pragma once
/// The call transcript: one JSON object per line, each with "t" (seconds since the program
/// started) and "ev" (the event), in the order things happened.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilo::sim {

/// Builds one record: Record(t_ms, "tx").text("what", "page").hex("hex", bytes).
class Record {
 public:
  Record(std::int64_t t_ms, std::string_view ev);
  Record& text(std::string_view key, std::string_view value);
  Record& number(std::string_view key, long long value);
  Record& boolean(std::string_view key, bool value);
  Record& hex(std::string_view key, std::span<const std::uint8_t> bytes);
  /// The finished JSON object, without a line end.
  [[nodiscard]] std::string json() const { return json_ + "}"; }

 private:
  void key(std::string_view k);
  std::string json_;
};

/// Where records go: kept in memory (tests) and/or appended to a file, flushed per record so a
/// reader sees every complete line at once.
class Transcript {
 public:
  Transcript() = default;
  explicit Transcript(std::FILE* file) : file_(file) {}
  void add(const Record& record);
  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
  void keep_lines(bool keep) { keep_ = keep; }

 private:
  std::FILE* file_ = nullptr;
  bool keep_ = false;
  std::vector<std::string> lines_;
};

}  // namespace quilo::sim
