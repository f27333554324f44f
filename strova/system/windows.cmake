# Windows and their input: the windowing stand-in, and a test program of its own that also
# links the file library, whose embedded cursor images the window layer shows.
target_link_libraries(strova_system PUBLIC platform_windowing)

file(GLOB window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/*.cpp)
if(TARGET strova_system_tests AND window_tests)
  add_executable(strova_system_window_tests ${window_tests})
  tessaline_link_whole(strova_system_window_tests strova_system strova_core strova_file)
  target_link_libraries(strova_system_window_tests PRIVATE tessaline_testing X11 GTest::gtest GTest::gtest_main pthread)
  add_dependencies(strova_system_window_tests platform_windowing_xdnd_source)
  target_compile_definitions(strova_system_window_tests PRIVATE
    TESSALINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TESSALINE_XDND_SOURCE="$<TARGET_FILE:platform_windowing_xdnd_source>")
  gtest_discover_tests(strova_system_window_tests TEST_PREFIX "strova_system." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
