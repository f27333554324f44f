# The dispatcher's answers, the root's pins and the plug-in hooks depend on the build kind.
# Besides the build's own kind, the tests build the product library once more as the VST
# effect (application type 1, effect flag set), over the engine built as that kind, and run
# the instance tests against it.
if(TESSALINE_TESTS AND TARGET app_tests AND TARGET engine_other_kind)
  get_target_property(app_kind_sources app SOURCES)
  set(app_kind_options -UTESSALINE_APPLICATION_TYPE -DTESSALINE_APPLICATION_TYPE=1 -UTESSALINE_VSTFX -DTESSALINE_VSTFX=1)
  if(TESSALINE_APPLICATION_TYPE STREQUAL "1" AND TESSALINE_VSTFX)
    set(app_kind_options -UTESSALINE_APPLICATION_TYPE -DTESSALINE_APPLICATION_TYPE=0 -UTESSALINE_VSTFX -DTESSALINE_VSTFX=0)
  endif()
  set(app_kind_links engine_players engine_effects engine_script engine_vm engine_plugins ${app_engines} zove nimbrel quib
    drenn strova_vm_framework strova_vm strova_core strova_system strova_data strova_file strova_system_osx dsp)
  set(app_kind_whole engine_players engine_effects engine_script engine_vm engine_plugins)
  if(TESSALINE_SHARED)
    # The shared libraries above the engine core would load the core of the build's own kind
    # beside the other kind's: their objects come in one archive instead, linked after the core
    # as their libraries would be, with what they link.
    set(app_kind_engine_libraries "")
    set(app_kind_engine_objects "")
    foreach(library engine_players engine_effects engine_script engine_vm engine_plugins sampler_v3 sampler ${app_engines} lirrow)
      if(TARGET ${library})
        list(APPEND app_kind_engine_libraries ${library})
        list(APPEND app_kind_engine_objects $<TARGET_OBJECTS:${library}>)
      endif()
    endforeach()
    set(app_kind_engine_links "")
    foreach(library ${app_kind_engine_libraries})
      get_target_property(links ${library} LINK_LIBRARIES)
      list(APPEND app_kind_engine_links ${links})
    endforeach()
    list(REMOVE_ITEM app_kind_engine_links engine_core ${app_kind_engine_libraries})
    list(REMOVE_DUPLICATES app_kind_engine_links)
    add_library(app_other_kind_engines STATIC ${app_kind_engine_objects})
    set_target_properties(app_other_kind_engines PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(app_other_kind_engines PUBLIC engine_other_kind ${app_kind_engine_links})
    list(REMOVE_ITEM app_kind_links ${app_kind_engine_libraries})
    list(APPEND app_kind_links app_other_kind_engines)
    set(app_kind_whole app_other_kind_engines)
  endif()
  add_library(app_other_kind STATIC ${app_kind_sources})
  target_include_directories(app_other_kind PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(app_other_kind PUBLIC engine_other_kind ${app_kind_links})
  target_compile_options(app_other_kind PRIVATE ${app_kind_options})
  target_compile_definitions(app_other_kind PUBLIC ${app_engine_definitions})

  get_target_property(app_test_sources app_tests SOURCES)
  add_executable(app_other_kind_tests ${app_test_sources})
  target_compile_options(app_other_kind_tests PRIVATE ${app_kind_options})
  target_compile_definitions(app_other_kind_tests PRIVATE ${app_engine_definitions} ${app_scan_definitions})
  add_dependencies(app_other_kind_tests tessaline_probe_scanlet tessaline_vst2_Fixture)
  tessaline_link_whole(app_other_kind_tests app_other_kind engine_other_kind ${app_kind_whole} zove nimbrel quib drenn
    strova_vm strova_core strova_system strova_data strova_file strova_system_osx dsp dsp_views platform_rex)
  target_link_libraries(app_other_kind_tests PRIVATE tessaline_testing platform_startup GTest::gtest
    GTest::gtest_main pthread)
  target_compile_definitions(app_other_kind_tests PRIVATE TESSALINE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(app_other_kind_tests TEST_PREFIX "app_other_kind." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
