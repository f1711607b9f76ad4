#pragma once
/// Netpbm bitmaps: reading P1 (plain) and P4 (raw) images from bytes, writing P4. Only the first
/// image of a file is read. 1 is black, as in the format.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bitmap.h"

namespace quilo::sim {

/// Largest width and height accepted, so a bad header cannot make us allocate without bound.
inline constexpr int kPbmMaxSide = 20000;

struct PbmReadResult {
  bool ok = false;
  Bitmap image;
  std::string error;  // what is wrong with the bytes, when !ok
};

[[nodiscard]] PbmReadResult read_pbm(std::span<const std::uint8_t> bytes);

/// The image as a P4 file.
[[nodiscard]] std::vector<std::uint8_t> write_pbm(const Bitmap& image);

}  // namespace quilo::sim
