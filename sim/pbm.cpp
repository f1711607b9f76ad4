/*
 * Parses P1 and P4 images into a Bitmap and writes a Bitmap back as P4. Reading checks the magic,
 * then a Scanner, which holds the read position, takes the size; after that, raw rows are unpacked
 * from computed offsets while plain pixels are scanned one by one. The image is handed over only
 * after its whole raster was read; until then ok stays false and error gives the reason.
 */
#include "pbm.h"

namespace quilo::sim {

namespace {

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class Scanner {
 public:
  explicit Scanner(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  /// Skips white space and comments (from '#' to the end of the line).
  void skip_space() {
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (is_space(bytes_[pos_])) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // Fails if there is no digit or the value passes kPbmMaxSide. The limit is tested after each
  // digit, so value never exceeds 200009 and can't overflow, however long the number is.
  bool number(int& out) {
    skip_space();
    long value = 0;
    std::size_t digits = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      value = value * 10 + (bytes_[pos_] - '0');
      if (value > kPbmMaxSide) return false;
      ++pos_;
      ++digits;
    }
    out = static_cast<int>(value);
    return digits > 0;
  }

  // Open to read_pbm, which starts it after the magic and moves it through the raster itself.
  std::size_t pos_ = 0;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

PbmReadResult read_pbm(std::span<const std::uint8_t> bytes) {
  PbmReadResult r;
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4')) {
    r.error = "not a PBM image (P1 or P4)";
    return r;
  }
  const bool raw = bytes[1] == '4';
  Scanner s(bytes);
  s.pos_ = 2;
  int width = 0;
  int height = 0;
  if (!s.number(width) || !s.number(height) || width < 1 || height < 1) {
    r.error = "bad PBM size (width and height from 1 to " + std::to_string(kPbmMaxSide) + ")";
    return r;
  }
  Bitmap image(width, height);
  if (raw) {
    // Exactly one white-space character separates the header from the raster.
    if (s.pos_ >= bytes.size() || !is_space(bytes[s.pos_])) {
      r.error = "bad PBM header";
      return r;
    }
    ++s.pos_;
    // Rows fill whole bytes: 10 pixels take (10 + 7) / 8 = 2.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
    if (bytes.size() - s.pos_ < row_bytes * static_cast<std::size_t>(height)) {
      r.error = "PBM raster is truncated";
      return r;
    }
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = bytes.data() + s.pos_ + row_bytes * static_cast<std::size_t>(y);
      // The leftmost pixel is the top bit: x = 9 is in byte 1, shifted down by 6.
      for (int x = 0; x < width; ++x) image.set(x, y, (row[x / 8] >> (7 - x % 8)) & 1);
    }
  } else {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      // White space between pixels is optional, so "101" gives three pixels, just as "1 0 1" does.
      s.skip_space();
      if (s.pos_ >= bytes.size() || (bytes[s.pos_] != '0' && bytes[s.pos_] != '1')) {
        r.error = s.pos_ >= bytes.size() ? "PBM raster is truncated" : "bad pixel in PBM raster";
        return r;
      }
      image.pixels[i] = bytes[s.pos_++] == '1' ? 1 : 0;
    }
  }
  r.ok = true;
  r.image = std::move(image);
  return r;
}

std::vector<std::uint8_t> write_pbm(const Bitmap& image) {
  const std::string header =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) + 7) / 8;
  for (int y = 0; y < image.height; ++y) {
    const std::size_t start = out.size();
    // The new row starts as zeros, so only black pixels need setting and the padding bits stay 0.
    out.resize(start + row_bytes, 0);
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y)) out[start + x / 8] = static_cast<std::uint8_t>(out[start + x / 8] | (0x80 >> (x % 8)));
    }
  }
  return out;
}

}  // namespace quilo::sim
