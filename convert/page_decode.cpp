/*
 * Turns the bytes of one fax page into packed pixel rows by building a small TIFF around them in
 * memory and letting libtiff decode it. decode_page strips the closing EOLs, wraps the rest, reads
 * row by row while noting which rows raised messages, then drops empty bad rows at the end and
 * counts the bad ones that remain. Damaged rows are no failure: once there is data, only a TIFF
 * that libtiff will not open gives an error.
 */
#include "page_decode.h"

#include <algorithm>
#include <array>

#include "tiff_memory.h"

namespace quilo {

namespace {

// Two 12-bit EOL codes, least significant bit first: 00 gives 00000000, 08 gives 00010000 and 80
// gives 00000001, which together read 000000000001 twice.
constexpr std::array<std::uint8_t, 3> kEolPair = {0x00, 0x08, 0x80};

// A directory entry with a single value, small enough to be stored in the entry itself instead of
// at an offset.
struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t value;
};

template <std::size_t N>
void put16(std::array<std::uint8_t, N>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

template <std::size_t N>
void put32(std::array<std::uint8_t, N>& out, std::size_t at, std::uint32_t v) {
  put16(out, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A little-endian TIFF 6.0 file with one directory whose one strip is `data`, placed right after
// the directory.
std::vector<std::uint8_t> wrap_as_tiff(std::span<const std::uint8_t> data, const PageCoding& coding,
                                       std::uint32_t rows) {
  constexpr std::uint16_t kShort = 3;
  constexpr std::uint16_t kLong = 4;
  constexpr std::size_t kEntries = 11;
  // Header 8, entry count 2, eleven entries of 12 bytes and the next-directory offset 4: the data
  // starts at byte 146.
  constexpr std::size_t kDataOffset = 8 + 2 + kEntries * 12 + 4;
  // TIFF wants the entries in ascending tag order, so a new one has to go in its place by number,
  // and kEntries has to grow with it.
  const std::array<IfdEntry, kEntries> entries = {{
      {TIFFTAG_IMAGEWIDTH, kLong, coding.width},
      {TIFFTAG_IMAGELENGTH, kLong, rows},
      {TIFFTAG_BITSPERSAMPLE, kShort, 1},
      {TIFFTAG_COMPRESSION, kShort, COMPRESSION_CCITTFAX3},
      {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, kShort, FILLORDER_LSB2MSB},
      {TIFFTAG_STRIPOFFSETS, kLong, static_cast<std::uint32_t>(kDataOffset)},
      {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
      {TIFFTAG_ROWSPERSTRIP, kLong, rows},
      {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<std::uint32_t>(data.size())},
      {TIFFTAG_GROUP3OPTIONS, kLong, coding.two_dimensional ? GROUP3OPT_2DENCODING : 0u},
  }};
  std::array<std::uint8_t, kDataOffset> head{'I', 'I', 42, 0};
  // The directory follows the 8-byte header directly.
  put32(head, 4, 8);
  put16(head, 8, static_cast<std::uint16_t>(kEntries));
  std::size_t at = 10;
  for (const IfdEntry& e : entries) {
    put16(head, at, e.tag);
    put16(head, at + 2, e.type);
    put32(head, at + 4, 1);
    // A SHORT fills the first two bytes of the four-byte value field; the other two stay 0 from
    // the initialisation of head.
    if (e.type == kShort) {
      put16(head, at + 8, static_cast<std::uint16_t>(e.value));
    } else {
      put32(head, at + 8, e.value);
    }
    at += 12;
  }
  // The next-directory offset after the entries stays 0.
  std::vector<std::uint8_t> out(kDataOffset + data.size());
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(data.begin(), data.end(), out.begin() + kDataOffset);
  return out;
}

}  // namespace

std::span<const std::uint8_t> strip_trailing_eols(std::span<const std::uint8_t> page) {
  // The nine-byte trailer is three such groups, so it goes in three passes. The size test comes
  // first because the comparison steps three bytes back from the end.
  while (page.size() >= kEolPair.size() &&
         std::equal(kEolPair.begin(), kEolPair.end(), page.end() - kEolPair.size())) {
    page = page.first(page.size() - kEolPair.size());
  }
  return page;
}

PageDecode decode_page(std::span<const std::uint8_t> page, const PageCoding& coding,
                       std::uint32_t max_rows, PageImage& image) {
  PageDecode result;
  image.width = coding.width;
  // Reset before any return, so that a reused image does not show rows or counts of the page
  // before. clear() empties the buffer without giving up its memory.
  image.rows = 0;
  image.bad_rows = 0;
  image.consecutive_bad_rows = 0;
  image.cut_at_max_rows = false;
  image.bits.clear();
  const std::span<const std::uint8_t> data = strip_trailing_eols(page);
  // A page of nothing but EOLs is valid and has no rows; libtiff is not asked to open an empty
  // strip.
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
  std::vector<bool> row_bad;
  for (std::uint32_t r = 0; r <= max_rows; ++r) {
    // The row past the limit goes into a spare buffer: it only answers whether the data goes on,
    // and bits stays at max_rows rows.
    if (r == max_rows) {
      std::vector<std::uint8_t> spare(stride);
      image.cut_at_max_rows = TIFFReadScanline(tif, spare.data(), r, 0) >= 0;
      break;
    }
    image.bits.resize(image.bits.size() + stride);
    // Marked anew before each read, so that since_mark tells about this row alone.
    messages.mark_clear();
    if (TIFFReadScanline(tif, image.bits.data() + r * stride, r, 0) < 0) {
      // No more rows: take back the space added for the one that could not be read.
      image.bits.resize(r * stride);
      break;
    }
    row_bad.push_back(messages.since_mark);
  }
  // EOLs left at the end (a longer RTC, or EOLs not on byte boundaries) decode as bad empty rows.
  std::size_t keep = row_bad.size();
  // Stops at the first row from the end that is good or has a black pixel, so a damaged last row
  // with something on it is kept and a good white row is too.
  while (keep > 0 && row_bad[keep - 1]) {
    const auto* row_start = image.bits.data() + (keep - 1) * stride;
    if (!std::all_of(row_start, row_start + stride, [](std::uint8_t b) { return b == 0; })) {
      break;
    }
    --keep;
  }
  row_bad.resize(keep);
  image.bits.resize(keep * stride);
  image.rows = static_cast<std::uint32_t>(row_bad.size());
  // Rows good, bad, bad, good, bad, good give 3 bad rows and a longest run of 2, since a good row
  // sets the run back to 0.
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
