# The transport, the root and the class records depend on the build kind. Besides the build's
# own kind, the tests build the engine once more as the VST effect (application type 1, effect
# flag set) and run the tests of those parts against it; the root and its transport run there
# on the product (app_other_kind_tests).
if(TESSALINE_TESTS AND TARGET engine_core_tests)
  get_target_property(engine_sources engine_core SOURCES)
  set(kind_options -UTESSALINE_APPLICATION_TYPE -DTESSALINE_APPLICATION_TYPE=1 -UTESSALINE_VSTFX -DTESSALINE_VSTFX=1)
  if(TESSALINE_APPLICATION_TYPE STREQUAL "1" AND TESSALINE_VSTFX)
    set(kind_options -UTESSALINE_APPLICATION_TYPE -DTESSALINE_APPLICATION_TYPE=0 -UTESSALINE_VSTFX -DTESSALINE_VSTFX=0)
  endif()
  add_library(engine_other_kind STATIC ${engine_sources})
  target_include_directories(engine_other_kind PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(engine_other_kind PUBLIC zove nimbrel quib drenn strova_vm strova_core strova_system strova_data
    strova_file strova_system_osx dsp platform_rex)
  target_compile_options(engine_other_kind PRIVATE ${kind_options})

  add_executable(engine_other_kind_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/groups/tests/processor_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/groups/tests/group_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/support.cpp)
  target_compile_options(engine_other_kind_tests PRIVATE ${kind_options})
  tessaline_link_whole(engine_other_kind_tests engine_other_kind zove nimbrel quib drenn strova_vm strova_core strova_system
    strova_data strova_file strova_system_osx dsp platform_rex)
  target_link_libraries(engine_other_kind_tests PRIVATE tessaline_testing GTest::gtest GTest::gtest_main pthread)
  target_compile_definitions(engine_other_kind_tests PRIVATE TESSALINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(engine_other_kind_tests TEST_PREFIX "engine_other_kind." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
