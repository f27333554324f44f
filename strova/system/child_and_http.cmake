# Child programs, dynamic libraries and the HTTP client: their libraries and test helpers.
target_link_libraries(strova_system PUBLIC platform_http ${CMAKE_DL_LIBS})

if(TARGET strova_system_tests)
  # A program that reports its arguments and can flood, sleep, exit or crash on request.
  add_executable(strova_system_child_helper ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/child_helper.cpp)
  # The library the bundle tests copy into each bundle layout.
  add_library(strova_system_bundle_fixture SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/bundle_fixture.cpp)
  add_dependencies(strova_system_tests strova_system_child_helper strova_system_bundle_fixture)
  target_compile_definitions(strova_system_tests PRIVATE
    TESSALINE_CHILD_HELPER="$<TARGET_FILE:strova_system_child_helper>"
    TESSALINE_BUNDLE_FIXTURE="$<TARGET_FILE:strova_system_bundle_fixture>"
    TESSALINE_HTTP_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/tests/helpers/http_server.py")
endif()
