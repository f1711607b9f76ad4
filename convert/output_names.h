#pragma once
/// The names quilo-convert gives its output files.
///
/// Without -o an output goes next to its fax file, named after it with the format's extension
/// added: 93Jan05.000 gives 93Jan05.000.tif, 93Jan05.000.pdf, or 93Jan05.000-1.png,
/// 93Jan05.000-2.png (PNG is one file per page, numbered from 1, padded to the width of the page
/// count). -o DIRECTORY puts the same names there; -o NAME (one fax file only) is the output
/// itself, and for PNG the page number goes before its extension: -o fax.png gives fax-1.png.

#include <cstdint>
#include <optional>
#include <string>

namespace quilo {

enum class OutputFormat { tiff, pdf, png };

/// "tiff", "pdf" or "png".
[[nodiscard]] std::optional<OutputFormat> parse_format(const std::string& word);
/// From the extension of a name: .tif/.tiff, .pdf, .png (any letter case).
[[nodiscard]] std::optional<OutputFormat> format_from_name(const std::string& name);

/// The output path (TIFF, PDF) or the stem that page numbers are added to (PNG) for `input`.
/// `output` is the -o value ("" for none); `output_is_directory` whether it names a directory.
[[nodiscard]] std::string output_target(const std::string& input, const std::string& output,
                                        bool output_is_directory, OutputFormat format);

/// The PNG of page `number` (from 1) of `total`, for a stem from output_target.
[[nodiscard]] std::string png_page_path(const std::string& stem, std::uint32_t number,
                                        std::uint32_t total);

}  // namespace quilo
