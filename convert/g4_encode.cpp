/*
 * Gets T.6 data by writing the page as a TIFF file in memory, then opening that file again and
 * copying out its raw strip. Both passes share one message record, from which a failure takes its
 * text.
 */
#include "g4_encode.h"

#include "tiff_memory.h"

namespace quilo {

namespace {

Status libtiff_failure(const TiffMessages& messages) {
  return Status::failure("cannot encode the page for PDF" +
                         (messages.first_error.empty() ? "" : ": " + messages.first_error));
}

}  // namespace

Status encode_g4(const PageImage& image, std::vector<std::uint8_t>& out, std::uint32_t& rows) {
  // Zero rows become one, as an image without rows has nothing to encode.
  rows = image.rows > 0 ? image.rows : 1;
  MemoryTiffFile file;
  TiffMessages messages;
  TIFF* tif = open_memory_tiff(file, "w", messages);
  if (tif == nullptr) {
    return libtiff_failure(messages);
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // The whole page is one strip, so strip 0 read back below is the complete T.6 data.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  bool written = true;
  if (image.rows == 0) {
    // Zero bits are white under MINISWHITE, so a zero-filled row is a blank one.
    std::vector<std::uint8_t> white(image.stride());
    written = TIFFWriteScanline(tif, white.data(), 0, 0) >= 0;
  } else {
    written = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(image.bits.data()),
                                    static_cast<tmsize_t>(image.bits.size())) >= 0;
  }
  // Closing writes out the directory that the second open needs, and it may itself report errors,
  // so they are checked only afterwards.
  TIFFClose(tif);
  if (!written || messages.errors > 0) {
    return libtiff_failure(messages);
  }

  tif = open_memory_tiff(file, "r", messages);
  if (tif == nullptr) {
    return libtiff_failure(messages);
  }
  const tmsize_t size = TIFFRawStripSize(tif, 0);
  bool read = size > 0;
  if (read) {
    out.resize(static_cast<std::size_t>(size));
    read = TIFFReadRawStrip(tif, 0, out.data(), size) == size;
  }
  TIFFClose(tif);
  return read ? Status::success() : libtiff_failure(messages);
}

}  // namespace quilo
