# hostline_bench: throughput of the tty and RFC 2217 backends against plain copies.
add_executable(hostline_bench ${CMAKE_CURRENT_SOURCE_DIR}/hostline_bench.cpp)
target_link_libraries(hostline_bench PRIVATE quilo_hostline)
