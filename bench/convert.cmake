# quilo-convert: pages per second to TIFF and PNG against libtiff's fax2tiff, and peak memory, for
# 200-page fax files. Run with: cmake --build BUILD --target bench_convert
add_custom_target(bench_convert
  COMMAND ${CMAKE_COMMAND} -E env QUILO_BIN_DIR=${CMAKE_BINARY_DIR}/bin
          PYTHONPATH=${CMAKE_SOURCE_DIR}/tests
          ${QUILO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/convert_bench.py
  DEPENDS quilo-convert quilo-sim
  USES_TERMINAL)
