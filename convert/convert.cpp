/*
 * Converts one received fax file to TIFF, PDF or PNG, or only describes it. Both entry points open
 * the file, choose the page spans and pass each one through load_page, which reads and decodes it
 * into buffers reused from page to page. A page that cannot be read or decoded becomes a blank
 * page with a warning, so it does not stop the run; a failure to create or write an output does.
 * Outputs are committed only after their writing has succeeded, and are listed in the result only
 * after that.
 */
#include "convert.h"

#include <memory>

#include "fax_file.h"
#include "output_file.h"
#include "page_decode.h"
#include "pdf_writer.h"
#include "png_writer.h"
#include "tiff_writer.h"

namespace quilo {

namespace {

// The limit depends on the resolution and serves both as the decoder's cut-off and as the number
// named in the warning.
std::uint32_t max_rows_for(const FaxFile& file) { return file.fine ? kMaxFineRows : kMaxNormalRows; }

/// The pages a run takes from the file, in order.
std::vector<PageSpan> selected_pages(const FaxFile& file, bool partial) {
  std::vector<PageSpan> pages = file.pages;
  if (partial && file.trailing_bytes > 0) {
    // The incomplete page goes last. The callers rely on this when they mark every page past
    // file.pages.size() as incomplete.
    pages.push_back(file.trailing_page());
  }
  return pages;
}

/// Reads and decodes one page into `image`; problems become warnings and a blank page.
void load_page(const FaxFile& file, const PageSpan& span, std::uint32_t number,
               std::vector<std::uint8_t>& bytes, PageImage& image,
               std::vector<std::string>& warnings) {
  const std::string label = "page " + std::to_string(number) + ": ";
  const auto blank = [&](const std::string& why) {
    // A new image drops the rows of the page before, which would otherwise still be in the reused
    // buffer. The width is set so that the blank page matches the others.
    image = PageImage{};
    image.width = file.coding.width;
    warnings.push_back(label + why + "; left blank");
  };
  const Status read = read_page_bytes(file, span, bytes);
  if (!read.ok) {
    // The TIFF path passes these bytes on as the received data, so nothing of a failed read may
    // remain in them.
    bytes.clear();
    blank(read.error);
    return;
  }
  const PageDecode decoded = decode_page(bytes, file.coding, max_rows_for(file), image);
  if (!decoded.ok) {
    blank(decoded.error);
    return;
  }
  // With no rows at all there is no damage count to give, so the two warnings exclude each other.
  // The cut-off warning below is separate and can come on top.
  if (image.rows == 0) {
    warnings.push_back(label + "no rows could be decoded; left blank");
  } else if (image.bad_rows > 0) {
    warnings.push_back(label + std::to_string(image.bad_rows) + " of " +
                       std::to_string(image.rows) + " rows damaged");
  }
  if (image.cut_at_max_rows) {
    warnings.push_back(label + "longer than " + std::to_string(max_rows_for(file)) +
                       " rows; cut there");
  }
}

PageReport report_of(const PageSpan& span, const PageImage& image, std::uint32_t number,
                     bool complete) {
  return {number, span.length, image.rows, image.bad_rows, complete};
}

Status convert_to_tiff(const FaxFile& file, const std::vector<PageSpan>& pages,
                       const ConvertRequest& request, ConvertResult& result) {
  OutputFile out;
  Status status = output_file_create(out, request.target, request.force);
  if (!status.ok) {
    return status;
  }
  TiffWriter writer;
  // A failed open is not returned at once: the loop condition, the close and the commit all test
  // status, so each is skipped and the error comes out at the end.
  status = tiff_writer_open(writer, out.fd, request.target.c_str());
  std::vector<std::uint8_t> bytes;
  PageImage image;
  for (std::size_t k = 0; status.ok && k < pages.size(); ++k) {
    const auto number = static_cast<std::uint32_t>(k + 1);
    load_page(file, pages[k], number, bytes, image, result.warnings);
    TiffPage page;
    page.received = bytes;
    page.image = &image;
    page.two_dimensional = file.coding.two_dimensional;
    page.vertical_dpi = file.vertical_dpi();
    // Counts from 0, while number in the warnings and reports counts from 1.
    page.number = static_cast<std::uint16_t>(k);
    page.total = static_cast<std::uint16_t>(pages.size());
    status = tiff_write_page(writer, page);
    // With three complete pages and a trailing one, k = 3 is not below 3, so the last is reported
    // as incomplete.
    result.pages.push_back(report_of(pages[k], image, number, k < file.pages.size()));
  }
  if (status.ok) {
    status = tiff_writer_close(writer);
  }
  // The commit must wait for the writer to close, since a failed close means the file is not
  // complete.
  if (status.ok) {
    status = output_file_commit(out);
  }
  if (status.ok) {
    result.outputs.push_back(request.target);
  }
  return status;
}

Status convert_to_pdf(const FaxFile& file, const std::vector<PageSpan>& pages,
                      const ConvertRequest& request, ConvertResult& result) {
  OutputFile out;
  Status status = output_file_create(out, request.target, request.force);
  if (!status.ok) {
    return status;
  }
  PdfWriter writer;
  // The writer needs the page count at the start, so the list of pages must be final by now.
  status = pdf_writer_open(writer, out.fd, request.target, static_cast<std::uint32_t>(pages.size()));
  std::vector<std::uint8_t> bytes;
  PageImage image;
  for (std::size_t k = 0; status.ok && k < pages.size(); ++k) {
    const auto number = static_cast<std::uint32_t>(k + 1);
    load_page(file, pages[k], number, bytes, image, result.warnings);
    status = pdf_write_page(writer, image, kHorizontalDpi, file.vertical_dpi());
    result.pages.push_back(report_of(pages[k], image, number, k < file.pages.size()));
  }
  if (status.ok) {
    status = pdf_writer_close(writer);
  }
  if (status.ok) {
    status = output_file_commit(out);
  }
  if (status.ok) {
    result.outputs.push_back(request.target);
  }
  return status;
}

Status convert_to_png(const FaxFile& file, const std::vector<PageSpan>& pages,
                      const ConvertRequest& request, ConvertResult& result) {
  const auto total = static_cast<std::uint32_t>(pages.size());
  // Refuse before any work when an output is in the way.
  for (std::uint32_t number = 1; number <= total && !request.force; ++number) {
    // The same path is built again in the loop below, so both calls must use the same number and
    // total.
    const std::string path = png_page_path(request.target, number, total);
    if (path_exists(path)) {
      return Status::failure(path + " exists (--force overwrites it)");
    }
  }
  // Kept until all pages are written, so that a failure leaves none of them behind.
  std::vector<std::unique_ptr<OutputFile>> written;
  std::vector<std::uint8_t> bytes;
  PageImage image;
  for (std::uint32_t number = 1; number <= total; ++number) {
    const PageSpan& span = pages[number - 1];
    load_page(file, span, number, bytes, image, result.warnings);
    // number starts at 1, hence <= where the other formats compare k with <.
    result.pages.push_back(report_of(span, image, number, number <= file.pages.size()));
    auto out = std::make_unique<OutputFile>();
    const std::string path = png_page_path(request.target, number, total);
    Status status = output_file_create(*out, path, request.force);
    if (!status.ok) {
      return status;
    }
    PngPage page;
    page.image = &image;
    page.horizontal_dpi = kHorizontalDpi;
    page.vertical_dpi = file.vertical_dpi();
    // Rows are doubled only at normal resolution, where they lie about twice as far apart as the
    // columns; fine pages are never doubled.
    page.double_rows = !file.fine && !request.raw_aspect;
    status = write_png(out->fd, path, page);
    if (status.ok) {
      // The file is closed once its page is written, but its commit waits until every page has
      // succeeded.
      status = output_file_close(*out);
    }
    if (!status.ok) {
      return status;
    }
    written.push_back(std::move(out));
  }
  for (auto& out : written) {
    Status status = output_file_commit(*out);
    if (!status.ok) {
      return status;
    }
    result.outputs.push_back(out->path);
  }
  return Status::success();
}

}  // namespace

ConvertResult convert_fax(const ConvertRequest& request) {
  ConvertResult result;
  FaxFile file;
  result.status = open_fax_file(request.input, file);
  // Copied before the status is checked, so that warnings from a failed open also reach the
  // caller.
  result.warnings = file.warnings;
  if (!result.status.ok) {
    return result;
  }
  const std::vector<PageSpan> pages = selected_pages(file, request.partial);
  if (pages.empty()) {
    // Trailing bytes can be left here only without partial; with it they would have made a page.
    if (file.trailing_bytes > 0) {
      result.status = Status::failure("no complete page; " + std::to_string(file.trailing_bytes) +
                                      " bytes of an incomplete page (--partial converts them)");
    } else {
      result.status = Status::failure("no page data");
    }
    return result;
  }
  if (!request.partial && file.trailing_bytes > 0) {
    result.warnings.push_back(std::to_string(file.trailing_bytes) +
                              " bytes of an incomplete page left out (--partial converts them)");
  }
  switch (request.format) {
    case OutputFormat::tiff:
      // The converter adds pages, warnings and outputs to result as it goes, and its return value
      // then sets the status.
      result.status = convert_to_tiff(file, pages, request, result);
      break;
    case OutputFormat::pdf:
      result.status = convert_to_pdf(file, pages, request, result);
      break;
    case OutputFormat::png:
      result.status = convert_to_png(file, pages, request, result);
      break;
  }
  if (!result.status.ok) {
    // A failed run lists no outputs, but the page reports and warnings gathered so far stay.
    result.outputs.clear();
  }
  return result;
}

FaxInfo inspect_fax(const std::string& input) {
  FaxInfo info;
  FaxFile file;
  info.status = open_fax_file(input, file);
  info.warnings = file.warnings;
  if (!info.status.ok) {
    return info;
  }
  info.header = file.header;
  info.width = file.coding.width;
  info.fine = file.fine;
  info.two_dimensional = file.coding.two_dimensional;
  info.body_bytes = file.body_bytes;
  info.trailing_bytes = file.trailing_bytes;
  // The trailing page is included whether or not a conversion would take it, and its report marks
  // it as incomplete.
  const std::vector<PageSpan> pages = selected_pages(file, true);
  std::vector<std::uint8_t> bytes;
  PageImage image;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const auto number = static_cast<std::uint32_t>(k + 1);
    // Every page is decoded in full although nothing is written, because the row and bad-row
    // counts come only from decoding.
    load_page(file, pages[k], number, bytes, image, info.warnings);
    info.pages.push_back(report_of(pages[k], image, number, k < file.pages.size()));
  }
  return info;
}

}  // namespace quilo
