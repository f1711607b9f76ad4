# quilo2_bench: CPU share of a real-time call, unthrottled rate against cat, peak RSS.
# Run with: cmake --build BUILD --target quilo2_bench
add_custom_target(quilo2_bench
  COMMAND ${QUILO_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/quilo2_bench.py ${CMAKE_BINARY_DIR}/bin
  DEPENDS quilo2 quilo-sim
  USES_TERMINAL)
