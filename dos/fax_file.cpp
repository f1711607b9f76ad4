/*
 * Picks an unused dated name in the receive path and wraps the file calls behind one fax. The
 * order is create, header, page data, finalise, with one DosFile carried through.
 */
#include "fax_file.h"

#include "fax_name.h"

namespace quilo::dos {

FaxName find_free_fax_name(const std::string& receive_path, const DosDate& date) {
  const std::string base = dos_fax_base(date.year, date.month, date.day);
  for (unsigned counter = 0; counter <= kFaxCounterLast; ++counter) {
    FaxName candidate;
    candidate.name = dos_fax_name(date.year, date.month, date.day, counter);
    candidate.path = receive_path + candidate.name;
    if (!dos_file_exists(candidate.path)) {
      candidate.found = true;
      return candidate;
    }
  }
  // With 1000 names taken, found stays false and the path ends in the base alone, so callers must
  // test found first.
  FaxName none;
  none.name = base;
  none.path = receive_path + base;
  return none;
}

DosResult fax_file_create(const std::string& path, DosFile& file) { return dos_create(path, file); }

DosResult fax_file_write_header(DosFile& file, const FaxHeader& header) {
  const auto bytes = encode_fax_header(header);
  return dos_write(file, bytes.data(), bytes.size());
}

DosResult fax_file_finalise(DosFile& file, const FaxHeader& header) {
  // A failed seek or write returns with the file still open.
  if (DosResult r = dos_seek(file, 0); !r) return r;
  if (DosResult r = fax_file_write_header(file, header); !r) return r;
  return dos_close(file);
}

}  // namespace quilo::dos
