#include "png_image_data.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <zlib.h>

namespace quilo {

namespace {

constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 258;

/// A Huffman code (or code and extra bits) ready for the stream: least significant bit first.
struct Code {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
};

std::uint32_t reversed(std::uint32_t code, std::uint32_t length) {
  std::uint32_t out = 0;
  for (std::uint32_t k = 0; k < length; ++k) {
    out = (out << 1) | ((code >> k) & 1u);
  }
  return out;
}

/// The fixed literal/length code of RFC 1951 3.2.6.
Code fixed_code(std::uint32_t symbol) {
  if (symbol < 144) {
    return {reversed(0x30 + symbol, 8), 8};
  }
  if (symbol < 256) {
    return {reversed(0x190 + symbol - 144, 9), 9};
  }
  if (symbol < 280) {
    return {reversed(symbol - 256, 7), 7};
  }
  return {reversed(0xC0 + symbol - 280, 8), 8};
}

// RFC 1951 3.2.5: first length and extra bits of length codes 257..285, first distance and extra
// bits of distance codes 0..29.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,
                                                         4, 4, 5, 5, 6, 6, 7, 7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

/// The codes of every literal and match length, and of a given distance.
struct FixedCodes {
  std::array<Code, 256> literal{};
  std::array<Code, kMaxMatch + 1> length{};  // code with its extra bits; index 3..258
  Code end_of_block{};

  FixedCodes() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      literal[b] = fixed_code(b);
    }
    end_of_block = fixed_code(256);
    for (std::uint32_t n = kMinMatch; n <= kMaxMatch; ++n) {
      std::uint32_t k = kLengthBase.size() - 1;
      while (kLengthBase[k] > n) {
        --k;
      }
      const Code code = fixed_code(257 + k);
      length[n] = {code.bits | ((n - kLengthBase[k]) << code.length), code.length + kLengthExtra[k]};
    }
  }
};

/// Distance code with its extra bits (fixed distance codes are the 5-bit numbers).
Code distance_code(std::uint32_t distance) {
  std::uint32_t k = kDistanceBase.size() - 1;
  while (kDistanceBase[k] > distance) {
    --k;
  }
  return {reversed(k, 5) | ((distance - kDistanceBase[k]) << 5), 5u + kDistanceExtra[k]};
}

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

/// Appends bits to `out`, least significant first.
struct BitWriter {
  std::vector<std::uint8_t>& out;
  std::size_t size = 0;  // bytes of `out` in use
  std::uint64_t pending = 0;
  std::uint32_t pending_bits = 0;

  /// Room for `bytes` more bytes of output.
  void reserve(std::size_t bytes) {
    if (size + bytes + 8 > out.size()) {
      out.resize(std::max(out.size() * 2, size + bytes + 8));
    }
  }
  void put(Code code) {  // code.length <= 32
    pending |= static_cast<std::uint64_t>(code.bits) << pending_bits;
    pending_bits += code.length;
    if (pending_bits >= 32) {
      for (int k = 0; k < 4; ++k) {
        out[size++] = static_cast<std::uint8_t>(pending >> (8 * k));
      }
      pending >>= 32;
      pending_bits -= 32;
    }
  }
  void put_byte(std::uint8_t b) { out[size++] = b; }  // only on a byte boundary
  void align() {
    while (pending_bits > 0) {
      out[size++] = static_cast<std::uint8_t>(pending);
      pending >>= 8;
      pending_bits = pending_bits > 8 ? pending_bits - 8 : 0;
    }
  }
};

/// Length of the common start of a and b, at most `limit`.
std::uint32_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return n;
}

/// How many of the first `limit` bytes of a equal `value`.
std::uint32_t run_length(const std::uint8_t* a, std::uint8_t value, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n < limit && a[n] == value) {
    ++n;
  }
  return n;
}

class RowEncoder {
 public:
  RowEncoder(BitWriter& bits, std::uint32_t row_bytes)
      : bits_(bits),
        codes_(fixed_codes()),
        row_bytes_(row_bytes),
        up_distance_(distance_code(row_bytes)),
        run_distance_(distance_code(1)) {}

  /// A row equal to the previous one: back references one row back.
  void repeat(const std::uint8_t* row) {
    bits_.reserve(row_bytes_);
    std::uint32_t at = 0;
    while (row_bytes_ - at >= kMinMatch) {
      const std::uint32_t n = std::min(kMaxMatch, row_bytes_ - at);
      put_match(n, up_distance_);
      at += n;
    }
    for (; at < row_bytes_; ++at) {
      bits_.put(codes_.literal[row[at]]);
    }
  }

  /// A row after `above` (nullptr for the first row): literals, runs and spans equal to above.
  void fresh(const std::uint8_t* row, const std::uint8_t* above) {
    bits_.reserve(row_bytes_ * 9 / 8 + 8);
    std::uint32_t at = 0;
    while (at < row_bytes_) {
      const std::uint32_t limit = std::min(kMaxMatch, row_bytes_ - at);
      const std::uint32_t up = above != nullptr ? common_length(row + at, above + at, limit) : 0;
      std::uint32_t run = 0;
      if (at > 0) {
        run = run_length(row + at, row[at - 1], limit);
      } else if (above != nullptr) {
        run = run_length(row, above[row_bytes_ - 1], limit);
      }
      if (run >= kMinMatch && run >= up) {
        put_match(run, run_distance_);
        at += run;
      } else if (up >= kMinMatch) {
        put_match(up, up_distance_);
        at += up;
      } else {
        bits_.put(codes_.literal[row[at]]);
        ++at;
      }
    }
  }

  void finish() { bits_.put(codes_.end_of_block); }

 private:
  void put_match(std::uint32_t length, Code distance) {
    bits_.put(codes_.length[length]);
    bits_.put(distance);
  }

  BitWriter& bits_;
  const FixedCodes& codes_;
  std::uint32_t row_bytes_;
  Code up_distance_;
  Code run_distance_;
};

}  // namespace

void png_image_data(const PageImage& image, bool double_rows, std::vector<std::uint8_t>& out) {
  const std::size_t stride = image.stride();
  const auto row_bytes = static_cast<std::uint32_t>(stride + 1);  // filter type byte first
  const std::uint32_t copies = double_rows ? 2 : 1;
  const std::uint32_t rows = std::max<std::uint32_t>(image.rows, 1);
  const std::vector<std::uint8_t> white(image.rows == 0 ? stride : 0);

  out.clear();
  BitWriter bits{out};
  bits.reserve(64);
  bits.put_byte(0x78);  // deflate, 32 KiB window
  bits.put_byte(0x01);  // fastest; header check bits
  bits.put({0b011, 3});  // the last block, fixed Huffman codes
  RowEncoder encoder(bits, row_bytes);

  // The PNG bytes of this row and the one above.
  std::vector<std::uint8_t> current(row_bytes, 0);
  std::vector<std::uint8_t> above(row_bytes, 0);
  const std::uint8_t* previous_source = nullptr;
  uLong checksum = adler32(0, nullptr, 0);
  uLong row_checksum = 0;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* source = image.rows == 0 ? white.data() : image.row(r);
    const bool same = previous_source != nullptr &&
                      std::memcmp(source, previous_source, stride) == 0;
    std::uint32_t copy = 0;
    if (!same) {
      current.swap(above);
      for (std::size_t k = 0; k < stride; ++k) {
        current[k + 1] = static_cast<std::uint8_t>(~source[k]);
      }
      encoder.fresh(current.data(), previous_source != nullptr ? above.data() : nullptr);
      row_checksum = adler32(adler32(0, nullptr, 0), current.data(), row_bytes);
      checksum = adler32_combine(checksum, row_checksum, row_bytes);
      copy = 1;
    }
    for (; copy < copies; ++copy) {
      encoder.repeat(current.data());
      checksum = adler32_combine(checksum, row_checksum, row_bytes);
    }
    previous_source = source;
  }
  bits.reserve(16);
  encoder.finish();
  bits.align();
  bits.reserve(4);
  for (int shift = 24; shift >= 0; shift -= 8) {
    bits.put_byte(static_cast<std::uint8_t>(checksum >> shift));
  }
  out.resize(bits.size);
}

}  // namespace quilo
