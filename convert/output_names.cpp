/*
 * Works out output paths by string handling alone, without looking at the file system. A format
 * comes from a word or from a name's extension, output_target combines it with the input and the
 * -o value, and for PNG the result is a stem that png_page_path completes for each page.
 */
#include "output_names.h"

#include <algorithm>
#include <cctype>

namespace quilo {

namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values other than EOF, so the characters go through unsigned
  // char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension_of(OutputFormat format) {
  switch (format) {
    case OutputFormat::tiff:
      return ".tif";
    case OutputFormat::pdf:
      return ".pdf";
    case OutputFormat::png:
      // No extension yet: png_page_path adds ".png" after the page number.
      return "";
  }
  return "";
}

}  // namespace

std::optional<OutputFormat> parse_format(const std::string& word) {
  const std::string w = lower(word);
  if (w == "tiff" || w == "tif") {
    return OutputFormat::tiff;
  }
  if (w == "pdf") {
    return OutputFormat::pdf;
  }
  if (w == "png") {
    return OutputFormat::png;
  }
  return std::nullopt;
}

std::optional<OutputFormat> format_from_name(const std::string& name) {
  const std::string base = base_name(name);
  const std::size_t dot = base.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".pdf" has no format.
  if (dot == std::string::npos || dot == 0) {
    return std::nullopt;
  }
  return parse_format(base.substr(dot + 1));
}

std::string output_target(const std::string& input, const std::string& output,
                          bool output_is_directory, OutputFormat format) {
  if (!output.empty() && !output_is_directory) {
    if (format == OutputFormat::png && format_from_name(output) == OutputFormat::png) {
      // The extension found is ".png" in some letter case, four characters: "fax.PNG" becomes
      // "fax".
      return output.substr(0, output.size() - 4);
    }
    return output;
  }
  std::string name = base_name(input) + extension_of(format);
  if (output.empty()) {
    const std::size_t slash = input.rfind('/');
    return slash == std::string::npos ? name : input.substr(0, slash + 1) + name;
  }
  // output is not empty here, as that case returned above, so back() is valid.
  return output.back() == '/' ? output + name : output + "/" + name;
}

std::string png_page_path(const std::string& stem, std::uint32_t number, std::uint32_t total) {
  std::string digits = std::to_string(number);
  const std::size_t width = std::to_string(total).size();
  // For page 3 of 12 the width is 2, which gives "03". A number that is already wide enough is
  // left as it is.
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  return stem + "-" + digits + ".png";
}

}  // namespace quilo
