#include "page_decode.h"

#include <algorithm>
#include <array>

#include "tiff_memory.h"

namespace quilo {

namespace {

constexpr std::array<std::uint8_t, 3> kEolPair = {0x00, 0x08, 0x80};

struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t value;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A little-endian TIFF 6.0 file with one directory whose one strip is `data`, placed right after
// the directory.
std::vector<std::uint8_t> wrap_as_tiff(std::span<const std::uint8_t> data, const PageCoding& coding,
                                       std::uint32_t rows) {
  constexpr std::uint16_t kShort = 3;
  constexpr std::uint16_t kLong = 4;
  constexpr std::size_t kEntries = 11;
  constexpr std::uint32_t kDataOffset = 8 + 2 + kEntries * 12 + 4;
  const std::array<IfdEntry, kEntries> entries = {{
      {TIFFTAG_IMAGEWIDTH, kLong, coding.width},
      {TIFFTAG_IMAGELENGTH, kLong, rows},
      {TIFFTAG_BITSPERSAMPLE, kShort, 1},
      {TIFFTAG_COMPRESSION, kShort, COMPRESSION_CCITTFAX3},
      {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, kShort, FILLORDER_LSB2MSB},
      {TIFFTAG_STRIPOFFSETS, kLong, kDataOffset},
      {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
      {TIFFTAG_ROWSPERSTRIP, kLong, rows},
      {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<std::uint32_t>(data.size())},
      {TIFFTAG_GROUP3OPTIONS, kLong, coding.two_dimensional ? GROUP3OPT_2DENCODING : 0u},
  }};
  std::vector<std::uint8_t> out;
  out.reserve(kDataOffset + data.size());
  out.insert(out.end(), {'I', 'I', 42, 0});
  put32(out, 8);
  put16(out, static_cast<std::uint16_t>(kEntries));
  for (const IfdEntry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, 1);
    if (e.type == kShort) {
      put16(out, static_cast<std::uint16_t>(e.value));
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  put32(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

std::span<const std::uint8_t> strip_trailing_eols(std::span<const std::uint8_t> page) {
  while (page.size() >= kEolPair.size() &&
         std::equal(kEolPair.begin(), kEolPair.end(), page.end() - kEolPair.size())) {
    page = page.first(page.size() - kEolPair.size());
  }
  return page;
}

PageDecode decode_page(std::span<const std::uint8_t> page, const PageCoding& coding,
                       std::uint32_t max_rows) {
  PageDecode result;
  PageImage& image = result.image;
  image.width = coding.width;
  const std::span<const std::uint8_t> data = strip_trailing_eols(page);
  if (data.empty()) {
    result.ok = true;
    return result;
  }
  // One row more than kept, so that a page that goes on past the limit is noticed.
  MemoryTiffFile file{wrap_as_tiff(data, coding, max_rows + 1), 0};
  TiffMessages messages;
  TIFF* tif = open_memory_tiff(file, "r", messages);
  if (tif == nullptr) {
    result.error = messages.first_error.empty() ? "libtiff cannot read the page" : messages.first_error;
    return result;
  }
  const std::size_t stride = image.stride();
  std::vector<std::uint8_t> row(stride);
  std::vector<bool> row_bad;
  for (std::uint32_t r = 0; r <= max_rows; ++r) {
    messages.mark_clear();
    if (TIFFReadScanline(tif, row.data(), r, 0) < 0) {
      break;
    }
    if (r == max_rows) {
      image.cut_at_max_rows = true;
      break;
    }
    image.bits.insert(image.bits.end(), row.begin(), row.end());
    row_bad.push_back(messages.since_mark);
  }
  // EOLs left at the end (a longer RTC, or EOLs not on byte boundaries) decode as bad empty rows.
  while (!row_bad.empty() && row_bad.back() &&
         std::all_of(image.bits.end() - static_cast<std::ptrdiff_t>(stride), image.bits.end(),
                     [](std::uint8_t b) { return b == 0; })) {
    row_bad.pop_back();
    image.bits.resize(image.bits.size() - stride);
  }
  image.rows = static_cast<std::uint32_t>(row_bad.size());
  std::uint32_t bad_run = 0;
  for (const bool bad : row_bad) {
    bad_run = bad ? bad_run + 1 : 0;
    image.bad_rows += bad ? 1u : 0u;
    image.consecutive_bad_rows = std::max(image.consecutive_bad_rows, bad_run);
  }
  TIFFClose(tif);
  result.ok = true;
  return result;
}

}  // namespace quilo
