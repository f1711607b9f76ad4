# quilo against quilo-sim: CPU share of a real-rate call, unthrottled rate against cat, the DC2
# turn-around between pages, peak RSS. Run with: cmake --build BUILD --target bench_quilo
add_custom_target(bench_quilo
  COMMAND ${CMAKE_COMMAND} -E env QUILO_BIN_DIR=${CMAKE_BINARY_DIR}/bin
          PYTHONPATH=${CMAKE_SOURCE_DIR}/tests
          ${QUILO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/quilo_bench.py
  DEPENDS quilo quilo-sim
  USES_TERMINAL)
