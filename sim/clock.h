#pragma once
/// Milliseconds on a monotonic clock, behind an interface so that tests can replace it.

#include <chrono>
#include <cstdint>

namespace quilo::sim {

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual std::int64_t now_ms() = 0;
};

/// Milliseconds since the clock was made, on std::chrono::steady_clock.
class SteadyClock : public Clock {
 public:
  SteadyClock() : start_(std::chrono::steady_clock::now()) {}
  std::int64_t now_ms() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace quilo::sim
