/*
 * Formats the result of an inspection as lines for a reader or as one JSON object for a program.
 * Both forms take their values from the same FaxInfo and do no file access. The JSON form also
 * covers failed files and carries the warnings; the text form leaves both to its caller.
 */
#include "info_text.h"

#include <cstdio>

namespace quilo {

namespace {

// The figures repeat the dpi constants of fax_file.h as text, as does the JSON below, so a change
// there has to be made here too.
std::string resolution_text(bool fine) { return fine ? "fine (204 x 196 dpi)" : "normal (204 x 98 dpi)"; }

std::string coding_text(bool two_dimensional) {
  return two_dimensional ? "two-dimensional (MR)" : "one-dimensional (MH)";
}

}  // namespace

std::string info_text(const std::string& name, const FaxInfo& info) {
  std::string out = name + "\n";
  out += "  page width:  " + std::to_string(info.header.page_width);
  // A width of 0 is shown as the header has it, followed by the width used instead, for example "0
  // (unknown; decoded as 1728)".
  if (info.header.page_width == 0) {
    out += " (unknown; decoded as " + std::to_string(info.width) + ")";
  }
  out += "\n  resolution:  " + resolution_text(info.fine) + "\n";
  out += "  coding:      " + coding_text(info.two_dimensional) + "\n";
  out += "  flags:       " + std::to_string(info.header.flags) + "\n";
  out += "  header pages: " + std::to_string(info.header.page_count) + "\n";
  out += "  body bytes:  " + std::to_string(info.body_bytes) + "\n";
  // The list may end with the incomplete page, so its size is not the number of complete ones.
  // Three entries with the last one cut give "2 complete, 1 incomplete".
  std::size_t complete = 0;
  for (const PageReport& page : info.pages) {
    complete += page.complete ? 1 : 0;
  }
  out += "  pages:       " + std::to_string(complete) + " complete";
  if (info.trailing_bytes > 0) {
    out += ", 1 incomplete (" + std::to_string(info.trailing_bytes) + " bytes after the last RTC)";
  }
  out += "\n";
  for (const PageReport& page : info.pages) {
    // Even with every number at its largest, the line has 97 characters and a terminator, so it
    // fits.
    char line[160];
    std::snprintf(line, sizeof line, "  page %u: %llu bytes, %u rows, %u bad rows%s\n", page.number,
                  static_cast<unsigned long long>(page.bytes), page.rows, page.bad_rows,
                  page.complete ? "" : " (incomplete)");
    out += line;
  }
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // As a signed char, a byte from 0x80 up would be negative and be taken for a control
    // character. Unsigned, it passes through unchanged, which keeps UTF-8 names intact.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string info_json(const std::string& name, const FaxInfo& info) {
  std::string out = "{\"file\": " + json_string(name);
  // The other fields are left out, since a failed inspection may not have filled them.
  if (!info.status.ok) {
    return out + ", \"error\": " + json_string(info.status.error) + "}";
  }
  out += ", \"page_width\": " + std::to_string(info.header.page_width);
  out += ", \"decode_width\": " + std::to_string(info.width);
  out += ", \"flags\": " + std::to_string(info.header.flags);
  out += std::string(", \"fine\": ") + (info.fine ? "true" : "false");
  out += ", \"horizontal_dpi\": 204, \"vertical_dpi\": " + std::string(info.fine ? "196" : "98");
  out += std::string(", \"two_dimensional\": ") + (info.two_dimensional ? "true" : "false");
  out += ", \"header_page_count\": " + std::to_string(info.header.page_count);
  out += ", \"body_bytes\": " + std::to_string(info.body_bytes);
  out += ", \"trailing_bytes\": " + std::to_string(info.trailing_bytes);
  out += ", \"pages\": [";
  for (std::size_t k = 0; k < info.pages.size(); ++k) {
    const PageReport& page = info.pages[k];
    // The separator goes before each element but the first, so an empty list stays "[]" and no
    // comma trails.
    out += (k == 0 ? "" : ", ");
    out += "{\"number\": " + std::to_string(page.number) + ", \"bytes\": " +
           std::to_string(page.bytes) + ", \"rows\": " + std::to_string(page.rows) +
           ", \"bad_rows\": " + std::to_string(page.bad_rows) +
           ", \"complete\": " + (page.complete ? "true" : "false") + "}";
  }
  out += "], \"warnings\": [";
  for (std::size_t k = 0; k < info.warnings.size(); ++k) {
    out += (k == 0 ? "" : ", ") + json_string(info.warnings[k]);
  }
  return out + "]}";
}

}  // namespace quilo
