#pragma once
/// quilo's fax file: the search for the day's next free name, creation with the provisional
/// header, the finalisation (header rewritten at offset 0, file closed) and the discard of a
/// file without page data. Results carry DOS I/O error numbers; nothing prints.

#include <string>

#include "fax_header.h"
#include "platform/dos_file.h"

namespace quilo::dos {

inline constexpr unsigned kFaxCounterLast = 999;

struct FaxName {
  bool found = false;     // false when 000 to 999 all exist
  std::string name;       // "93Jan05.000"
  std::string path;       // receive path followed by the name
};

/// The first counter from 000 on whose path does not exist as a file (a directory of that name
/// counts as free, as the attribute test sees it), at most 999.
[[nodiscard]] FaxName find_free_fax_name(const std::string& receive_path, const DosDate& date);

/// Creates the file at path (truncating one that exists).
DosResult fax_file_create(const std::string& path, DosFile& file);
/// Writes the 16 header bytes at the current position.
DosResult fax_file_write_header(DosFile& file, const FaxHeader& header);
/// Seeks to offset 0, writes the header again and closes the file.
DosResult fax_file_finalise(DosFile& file, const FaxHeader& header);

}  // namespace quilo::dos
