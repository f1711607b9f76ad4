#pragma once
/// Converts one fax file, or describes it, one page at a time.
///
/// convert_fax reads the pages of one fax file (the complete ones, and with `partial` also the
/// incomplete one after them), decodes each with libtiff and writes it to the output before the
/// next page is read, so memory stays bounded by one page. A page that cannot be read or decoded
/// is kept in its place as a blank page with a warning, so that page numbers stay those of the
/// receiver. Outputs appear only when complete (output_file.h).

#include <cstdint>
#include <string>
#include <vector>

#include "fax_header.h"
#include "output_names.h"
#include "status.h"

namespace quilo {

/// Rows kept per page: about 4.2 metres of paper at either resolution.
inline constexpr std::uint32_t kMaxNormalRows = 16384;
inline constexpr std::uint32_t kMaxFineRows = 32768;

struct ConvertRequest {
  std::string input;
  std::string target;  // output path, or for PNG the stem (output_names.h)
  OutputFormat format = OutputFormat::pdf;
  bool partial = false;     // also the bytes after the last RTC trailer
  bool raw_aspect = false;  // PNG: normal-resolution rows not doubled
  bool force = false;       // replace existing outputs
};

struct PageReport {
  std::uint32_t number = 0;  // from 1
  std::uint64_t bytes = 0;
  std::uint32_t rows = 0;
  std::uint32_t bad_rows = 0;
  bool complete = true;  // ended with the RTC trailer
};

struct ConvertResult {
  Status status;
  std::vector<std::string> warnings;
  std::vector<std::string> outputs;  // files written
  std::vector<PageReport> pages;
};

[[nodiscard]] ConvertResult convert_fax(const ConvertRequest& request);

/// What --info shows of one fax file.
struct FaxInfo {
  Status status;
  std::vector<std::string> warnings;
  FaxHeader header;
  std::uint32_t width = 0;  // used for decoding (1728 when the header says 0)
  bool fine = false;
  bool two_dimensional = false;
  std::uint64_t body_bytes = 0;
  std::uint64_t trailing_bytes = 0;
  std::vector<PageReport> pages;  // complete pages, then the incomplete one if there are bytes
};

[[nodiscard]] FaxInfo inspect_fax(const std::string& input);

}  // namespace quilo
