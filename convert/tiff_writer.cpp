/*
 * Writes fax pages into one TIFF through libtiff, on a descriptor the caller has opened. Call
 * tiff_writer_open, then tiff_write_page for each page in order, then tiff_writer_close. Each page
 * sets its tags, stores its data as one strip and ends its directory. Failures gather in the
 * writer's file and messages, from which failed() builds the Status text.
 */
#include "tiff_writer.h"

#include <vector>

namespace quilo {

namespace {

// The system's reason goes first, since a libtiff error may only be the result of a failed write.
// With neither recorded, the text is just `what`.
Status failed(TiffWriter& writer, const std::string& what) {
  if (writer.file.error_number != 0) {
    return Status::failure(system_error_text(what, writer.file.error_number));
  }
  if (!writer.messages.first_error.empty()) {
    return Status::failure(what + ": " + writer.messages.first_error);
  }
  return Status::failure(what);
}

}  // namespace

// Covers a writer given up before tiff_writer_close, which clears tif so that the handle is not
// closed twice. Errors met here are not reported.
TiffWriter::~TiffWriter() {
  if (tif != nullptr) {
    TIFFClose(tif);
  }
}

Status tiff_writer_open(TiffWriter& writer, int fd, const char* name) {
  writer.file.fd = fd;
  writer.tif = open_fd_tiff(writer.file, name, writer.messages);
  if (writer.tif == nullptr) {
    return failed(writer, "cannot start the TIFF file");
  }
  return Status::success();
}

Status tiff_write_page(TiffWriter& writer, const TiffPage& page) {
  TIFF* tif = writer.tif;
  const PageImage& image = *page.image;
  // The received bytes are reused only if every row decoded and none were cut off; otherwise the
  // strip would not match the tags and the decoded rows.
  const bool copy = image.bad_rows == 0 && !image.cut_at_max_rows && image.rows > 0;
  // A page without rows still takes its place in the file, as one white row.
  const std::uint32_t rows = image.rows > 0 ? image.rows : 1;
  std::uint32_t options = page.two_dimensional ? GROUP3OPT_2DENCODING : 0;
  if (!copy) {
    options |= GROUP3OPT_FILLBITS;  // libtiff ends each row so that EOL ends on a byte boundary
  }
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  // Has to come before the Group 3 options and the fax mode: libtiff knows those tags only once
  // the fax codec is chosen.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
  TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_CLASSF);
  // All rows are in one strip, so strip 0 below is the whole page.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0F);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.vertical_dpi));
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, page.number, page.total);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, "quilo-convert");
  TIFFSetField(tif, TIFFTAG_BADFAXLINES, image.bad_rows);
  TIFFSetField(tif, TIFFTAG_CLEANFAXDATA,
               image.bad_rows == 0 ? CLEANFAXDATA_CLEAN : CLEANFAXDATA_REGENERATED);
  TIFFSetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, image.consecutive_bad_rows);

  const std::string what = "cannot write TIFF page " + std::to_string(page.number + 1);
  if (copy) {
    // Class F pages carry no RTC: the page data as received, up to its last row.
    const std::span<const std::uint8_t> data = strip_trailing_eols(page.received);
    // A raw strip bypasses the encoder, so the received bytes must already have the coding and bit
    // order named in the tags.
    if (TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(data.data()),
                          static_cast<tmsize_t>(data.size())) < 0) {
      return failed(writer, what);
    }
  } else if (image.rows == 0) {
    // Zero bytes are white because the page is min-is-white.
    std::vector<std::uint8_t> white(image.stride());
    if (TIFFWriteScanline(tif, white.data(), 0, 0) < 0) {
      return failed(writer, what);
    }
  } else {
    for (std::uint32_t r = 0; r < image.rows; ++r) {
      if (TIFFWriteScanline(tif, const_cast<std::uint8_t*>(image.row(r)), r, 0) < 0) {
        return failed(writer, what);
      }
    }
  }
  // Ends this page and leaves the handle with an empty directory, which is why each call sets all
  // its tags again.
  if (!TIFFWriteDirectory(tif)) {
    return failed(writer, what);
  }
  return Status::success();
}

// TIFFClose returns nothing, so failures in its last writes show only in the recorded errors. The
// error count covers the whole file: an error reported during an earlier page fails the close too.
Status tiff_writer_close(TiffWriter& writer) {
  TIFF* tif = writer.tif;
  writer.tif = nullptr;
  TIFFClose(tif);
  if (writer.file.error_number != 0 || writer.messages.errors > 0) {
    return failed(writer, "cannot finish the TIFF file");
  }
  return Status::success();
}

}  // namespace quilo
