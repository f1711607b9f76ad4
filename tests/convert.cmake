# quilo-convert: round trips through decoders nobody here wrote, the command line, damaged input.
set(_convert_roundtrips
  "tiff_sim_fine:tiff sim fine"
  "tiff_sim_normal:tiff sim normal"
  "tiff_pbmtog3_normal:tiff pbmtog3 normal"
  "tiff_mr_fine:tiff libtiff-mr fine"
  "tiff_damaged_rows:tiff sim normal --damaged"
  "pdf_sim_fine:pdf sim fine"
  "pdf_sim_normal:pdf sim normal"
  "pdf_mr_normal:pdf libtiff-mr normal"
  "png_sim_fine:png sim fine"
  "png_sim_normal:png sim normal"
  "png_sim_normal_raw_aspect:png sim normal --raw-aspect"
  "png_pbmtog3_fine:png pbmtog3 fine"
)
foreach(_entry IN LISTS _convert_roundtrips)
  string(FIND "${_entry}" ":" _colon)
  string(SUBSTRING "${_entry}" 0 ${_colon} _name)
  math(EXPR _rest "${_colon} + 1")
  string(SUBSTRING "${_entry}" ${_rest} -1 _args)
  separate_arguments(_args)
  quilo_add_e2e(convert.roundtrip.${_name} convert_roundtrip.py ${_args})
endforeach()

foreach(_kind cut flip long_page)
  foreach(_format tiff pdf png info)
    quilo_add_e2e(convert.damage.${_kind}_${_format} convert_damage.py ${_kind} ${_format})
  endforeach()
endforeach()

foreach(_case failed_file_does_not_stop_the_others existing_output_is_kept_unless_forced
              incomplete_page_needs_partial info_describes_header_and_pages
              unknown_width_is_taken_as_a4 usage)
  quilo_add_e2e(convert.cli.${_case} convert_cli.py ${_case})
endforeach()
