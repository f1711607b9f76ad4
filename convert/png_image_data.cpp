#include "png_image_data.h"

#include <algorithm>
#include <array>
#include <bit>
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

/// Distance code numbers: by distance - 1 up to 256, above that by (distance - 1) / 128.
struct DistanceCodes {
  std::array<std::uint8_t, 256> near{};
  std::array<std::uint8_t, 256> far{};

  DistanceCodes() {
    for (std::uint32_t k = 0; k < kDistanceBase.size(); ++k) {
      const std::uint32_t first = kDistanceBase[k] - 1u;
      const std::uint32_t last = first + (1u << kDistanceExtra[k]);  // one past
      for (std::uint32_t d = first; d < last; ++d) {
        if (d < 256) {
          near[d] = static_cast<std::uint8_t>(k);
        } else {
          far[d >> 7] = static_cast<std::uint8_t>(k);
        }
      }
    }
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

/// Distance code with its extra bits (fixed distance codes are the 5-bit numbers); 1..32768.
Code distance_code(std::uint32_t distance) {
  static const DistanceCodes codes;
  const std::uint32_t d = distance - 1;
  const std::uint32_t k = d < 256 ? codes.near[d] : codes.far[d >> 7];
  return {reversed(k, 5) | ((distance - kDistanceBase[k]) << 5), 5u + kDistanceExtra[k]};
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
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data() + size, &pending, 4);
        size += 4;
      } else {
        for (int k = 0; k < 4; ++k) {
          out[size++] = static_cast<std::uint8_t>(pending >> (8 * k));
        }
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
  while (n + 8 <= limit) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      break;
    }
    n += 8;
  }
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

constexpr std::uint32_t kWindow = 32768;   // farthest back reference
constexpr std::uint32_t kHashBits = 14;
constexpr std::uint32_t kHashBytes = 4;    // bytes that pick a table entry
constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

/// Where four page bytes were last seen: a row and the index of the byte in it.
struct Seen {
  std::uint32_t row = kNoRow;
  std::uint32_t at = 0;
};

std::uint32_t hash_of(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, kHashBytes);
  return (v * 2654435761u) >> (32 - kHashBits);
}

/// Encodes the rows of one page. The PNG bytes of a row are its filter type byte (0) and then
/// the page row inverted; bytes are compared in the page's own form, where equal is equal too.
class RowEncoder {
 public:
  RowEncoder(BitWriter& bits, const PageImage& image, std::uint32_t rows)
      : bits_(bits),
        codes_(fixed_codes()),
        image_(image),
        stride_(static_cast<std::uint32_t>(image.stride())),
        row_bytes_(stride_ + 1),
        up_distance_(distance_code(row_bytes_)),
        run_distance_(distance_code(1)),
        row_start_(rows, 0),
        seen_(std::size_t{1} << kHashBits) {}

  /// The PNG row of `source` again, right after itself: back references one row back.
  void repeat(const std::uint8_t* source) {
    bits_.reserve(row_bytes_);
    std::uint32_t at = 0;
    while (row_bytes_ - at >= kMinMatch) {
      const std::uint32_t n = std::min(kMaxMatch, row_bytes_ - at);
      put_match(n, up_distance_);
      at += n;
    }
    for (; at < row_bytes_; ++at) {
      bits_.put(codes_.literal[at == 0 ? 0 : static_cast<std::uint8_t>(~source[at - 1])]);
    }
    position_ += row_bytes_;
  }

  /// Page row `r` (bytes `source`) after the PNG row of `above` (nullptr for the first row):
  /// literals, runs, spans equal to the row above, and repeats of bytes seen in earlier rows.
  void fresh(std::uint32_t r, const std::uint8_t* source, const std::uint8_t* above) {
    bits_.reserve(row_bytes_ * 9 / 8 + 8);
    row_start_[r] = position_;
    std::uint32_t k = 0;  // PNG byte of the row; byte k > 0 is source[k - 1]
    if (above != nullptr) {
      const std::uint32_t up = 1 + common_length(source, above, std::min(kMaxMatch - 1, stride_));
      if (up >= kMinMatch) {
        put_match(up, up_distance_);
        k = up;
      }
    }
    if (k == 0) {
      bits_.put(codes_.literal[0]);
      k = 1;
    }
    while (k < row_bytes_) {
      const std::uint32_t i = k - 1;
      const std::uint32_t limit = std::min(kMaxMatch, stride_ - i);
      const std::uint8_t* here = source + i;
      std::uint32_t best = 0;
      Code distance{};
      // The byte before is the filter type byte 0, which stands for page byte 0xFF.
      const std::uint32_t run = run_length(here, i == 0 ? 0xFF : source[i - 1], limit);
      if (run >= kMinMatch) {
        best = run;
        distance = run_distance_;
      }
      if (above != nullptr && best < limit) {
        const std::uint32_t up = common_length(here, above + i, limit);
        if (up > best && up >= kMinMatch) {
          best = up;
          distance = up_distance_;
        }
      }
      if (i + kHashBytes <= stride_) {
        Seen& entry = seen_[hash_of(here)];
        if (entry.row != kNoRow && best < limit) {
          const std::uint64_t from = row_start_[entry.row] + 1 + entry.at;
          const std::uint64_t back = position_ + k - from;
          if (back <= kWindow) {
            const std::uint8_t* there = image_.row(entry.row) + entry.at;
            const std::uint32_t n = common_length(here, there, std::min(limit, stride_ - entry.at));
            if (n > best && n >= kMinMatch + (back > 4096 ? 1 : 0)) {
              best = n;
              distance = distance_code(static_cast<std::uint32_t>(back));
            }
          }
        }
        entry = {r, i};
      }
      if (best >= kMinMatch) {
        put_match(best, distance);
        k += best;
      } else {
        bits_.put(codes_.literal[static_cast<std::uint8_t>(~*here)]);
        ++k;
      }
    }
    position_ += row_bytes_;
  }

  void finish() { bits_.put(codes_.end_of_block); }

 private:
  void put_match(std::uint32_t length, Code distance) {
    bits_.put(codes_.length[length]);
    bits_.put(distance);
  }

  BitWriter& bits_;
  const FixedCodes& codes_;
  const PageImage& image_;
  std::uint32_t stride_;
  std::uint32_t row_bytes_;
  Code up_distance_;
  Code run_distance_;
  std::uint64_t position_ = 0;          // PNG bytes encoded so far
  std::vector<std::uint64_t> row_start_;  // where each row first went out, for rows encoded fresh
  std::vector<Seen> seen_;
};

/// out[k] = ~in[k] for n bytes, a word at a time.
void invert(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in + k, 8);
    word = ~word;
    std::memcpy(out + k, &word, 8);
  }
  for (; k < n; ++k) {
    out[k] = static_cast<std::uint8_t>(~in[k]);
  }
}

}  // namespace

void png_image_data(const PageImage& image, bool double_rows, std::vector<std::uint8_t>& out) {
  const std::size_t stride = image.stride();
  const auto row_bytes = static_cast<std::uint32_t>(stride + 1);  // filter type byte first
  const std::uint32_t copies = double_rows ? 2 : 1;
  // A page without rows is one white row, which the encoder reads like a page row.
  PageImage white;
  if (image.rows == 0) {
    white.width = image.width;
    white.rows = 1;
    white.bits.assign(stride, 0);
  }
  const PageImage& page = image.rows == 0 ? white : image;

  out.clear();
  BitWriter bits{out};
  bits.reserve(64);
  bits.put_byte(0x78);  // deflate, 32 KiB window
  bits.put_byte(0x01);  // fastest; header check bits
  bits.put({0b011, 3});  // the last block, fixed Huffman codes
  RowEncoder encoder(bits, page, page.rows);

  std::vector<std::uint8_t> png_row(row_bytes, 0);  // filter type, then the row inverted
  const std::uint8_t* previous = nullptr;
  uLong checksum = adler32(0, nullptr, 0);
  uLong row_checksum = 0;
  for (std::uint32_t r = 0; r < page.rows; ++r) {
    const std::uint8_t* source = page.row(r);
    std::uint32_t copy = 0;
    if (previous == nullptr || std::memcmp(source, previous, stride) != 0) {
      encoder.fresh(r, source, previous);
      invert(source, png_row.data() + 1, stride);
      row_checksum = adler32(adler32(0, nullptr, 0), png_row.data(), row_bytes);
      checksum = adler32_combine(checksum, row_checksum, row_bytes);
      copy = 1;
    }
    for (; copy < copies; ++copy) {
      encoder.repeat(source);
      checksum = adler32_combine(checksum, row_checksum, row_bytes);
    }
    previous = source;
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
