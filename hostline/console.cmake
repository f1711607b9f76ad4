# The operator's keyboard on the controlling terminal: library quilo_console and its tests.
add_library(quilo_console STATIC ${CMAKE_CURRENT_LIST_DIR}/console_keyboard.cpp)
target_include_directories(quilo_console PUBLIC ${CMAKE_CURRENT_LIST_DIR})

quilo_add_tests(console_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_keyboard_test.cpp
  LIBS quilo_console util)
