# One library per folder: static, or shared in the test builds (TESSALINE_SHARED). Sources are picked up from the folder (and its topic
# sub-folders), leaving out tests/, bench/ and fuzz/, so adding a file needs no edit here.
function(tessaline_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SUBDIRS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    # A folder whose first header lands before its first source still builds.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(sources ${empty})
  endif()
  if(TESSALINE_SHARED)
    add_library(${name} SHARED ${sources})
    # No <name>_EXPORTS definition: the objects stay those of the static build, for the cache.
    # All in one folder, where no program lies beside them: code that finds its helper programs
    # beside its own binary finds none there.
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPENDS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  endif()
  # Tests, benchmarks and fuzz targets follow their code into the same sub-folders.
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set_target_properties(${name} PROPERTIES TESSALINE_FOLDERS "${folders}")
  set_property(GLOBAL APPEND PROPERTY TESSALINE_LIBRARIES ${name})
endfunction()

# The files <pattern> matches in each folder of the library.
function(tessaline_library_glob out library pattern)
  get_target_property(folders ${library} TESSALINE_FOLDERS)
  set(patterns "")
  foreach(folder ${folders})
    list(APPEND patterns ${folder}/${pattern})
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS ${patterns})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Framework libraries register their types from static initialisers; link them whole so
# that no object file (and no initialiser) is dropped.
function(tessaline_link_whole target)
  set(libs "")
  set(archives "")
  foreach(lib ${ARGN})
    # The platform folders come last: a library not made yet is one of ours.
    set(type "")
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
    endif()
    if(TESSALINE_SHARED AND (type STREQUAL "SHARED_LIBRARY" OR NOT TARGET ${lib}))
      # A shared library keeps all its objects; it must only stay on the program's list of
      # needed libraries although the program calls nothing in it.
      list(APPEND libs ${lib})
    else()
      list(APPEND archives ${lib})
    endif()
  endforeach()
  if(libs)
    target_link_libraries(${target} PRIVATE ${libs})
    target_link_options(${target} PRIVATE -Wl,--no-as-needed)
  endif()
  set(libs "")
  foreach(lib ${archives})
    list(APPEND libs $<TARGET_FILE:${lib}>)
    add_dependencies(${target} ${lib})
    # The archive is passed as a link option, so the target would not relink when it changes.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${lib}>)
    target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_LINK_LIBRARIES>)
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  if(libs)
    target_link_options(${target} PRIVATE -Wl,--whole-archive ${libs} -Wl,--no-whole-archive)
  endif()
endfunction()

function(tessaline_archive_links archive lib)
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(links)
    set_property(TARGET ${archive} PROPERTY INTERFACE_LINK_LIBRARIES ${links})
  endif()
endfunction()

# A program that builds some of a library's files a second time (as another build kind) takes
# the rest from an archive of the library's objects, so that no shared copy of the same files
# is loaded beside its own. The archive is thin and made only for such programs.
function(tessaline_archive_of out lib)
  if(NOT TESSALINE_SHARED)
    set(${out} ${lib} PARENT_SCOPE)
    return()
  endif()
  set(archive ${lib}_archive)
  if(NOT TARGET ${archive})
    add_library(${archive} STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${lib}>)
    set_target_properties(${archive} PROPERTIES LINKER_LANGUAGE CXX)
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      set_property(TARGET ${archive} PROPERTY INTERFACE_${property} $<TARGET_PROPERTY:${lib},INTERFACE_${property}>)
    endforeach()
    # What the library links, shared as everywhere else; read once every folder has added to it.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL tessaline_archive_links ${archive} ${lib})")
  endif()
  set(${out} ${archive} PARENT_SCOPE)
endfunction()

# Test program of a library: tests/*.cpp of its folder and sub-folders (and of the extra test
# folders named in TESTS, relative to the library's folder), discovered with the library's prefix.
# SOURCES adds the test support of lower folders the program uses (their fakes), here and in
# the benchmarks and fuzz targets below.
# OWN_OBJECTS links the library's own objects into the program even in the shared build, for
# code that looks beside its own binary.
function(tessaline_tests library)
  cmake_parse_arguments(ARG "OWN_OBJECTS" "" "LINK;WHOLE;TESTS;SOURCES" ${ARGN})
  if(NOT TESSALINE_TESTS)
    return()
  endif()
  tessaline_library_glob(sources ${library} tests/*.cpp)
  foreach(extra ${ARG_TESTS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${extra}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  if(TESSALINE_TSAN)
    # Only the concurrency tests run under ThreadSanitizer: its programs keep the files that
    # hold such tests, the files that hold no test (fixtures, support) and those that wrap a
    # library call for the program's link. A program with no such test stays whole (other
    # folders refer to it) and is not built.
    set(kept "")
    set(concurrent OFF)
    foreach(source ${sources})
      # A test that gains or loses a concurrency case changes the program: read it again then.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      file(READ ${source} text)
      if(text MATCHES "Concurrent")
        set(concurrent ON)
        list(APPEND kept ${source})
      elseif(text MATCHES "__wrap_" OR NOT text MATCHES "(^|\n)[ \t]*(TYPED_)?TEST(_F|_P)?[ \t]*\\(")
        list(APPEND kept ${source})
      endif()
    endforeach()
    if(concurrent)
      set(sources ${kept})
    endif()
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${library}_tests ${sources} ${ARG_SOURCES})
  set(own ${library})
  if(ARG_OWN_OBJECTS)
    tessaline_archive_of(own ${library})
  endif()
  tessaline_link_whole(${library}_tests ${own} ${ARG_WHOLE})
  target_link_libraries(${library}_tests PRIVATE tessaline_testing ${ARG_LINK} GTest::gtest GTest::gtest_main pthread)
  gtest_discover_tests(${library}_tests TEST_PREFIX "${library}." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# A test program of its own for windows on Mesa under a private X server (the toolkit's styles
# stay on the first library of a process): the sources, linked with the WHOLE libraries,
# discovered with the prefix.
function(tessaline_mesa_tests name)
  cmake_parse_arguments(ARG "" "PREFIX" "WHOLE;SOURCES" ${ARGN})
  if(NOT TESSALINE_TESTS OR NOT TARGET strova_gl)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tessaline_link_whole(${name} ${ARG_WHOLE})
  target_link_libraries(${name} PRIVATE tessaline_testing X11 platform_startup GTest::gtest GTest::gtest_main pthread)
  gtest_discover_tests(${name} TEST_PREFIX "${ARG_PREFIX}." DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Benchmarks of a library: each <folder>/bench/<name>.cpp becomes <library>_bench_<name>
# (Google Benchmark's main is linked unless the file has its own).
function(tessaline_bench library)
  cmake_parse_arguments(ARG "" "" "LINK;WHOLE;SOURCES" ${ARGN})
  if(NOT TESSALINE_BENCH)
    return()
  endif()
  tessaline_library_glob(sources ${library} bench/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(target ${library}_bench_${name})
    add_executable(${target} ${source} ${ARG_SOURCES})
    tessaline_link_whole(${target} ${library} ${ARG_WHOLE})
    file(READ ${source} text)
    string(FIND "${text}" "BENCHMARK_MAIN" has_main)
    if(has_main EQUAL -1)
      target_link_libraries(${target} PRIVATE benchmark::benchmark_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LINK} benchmark::benchmark pthread)
  endforeach()
endfunction()

# libFuzzer targets of a library: each <folder>/fuzz/<name>.cpp becomes <library>_fuzz_<name>,
# with its seed corpus in fuzz/corpus/<name>/ beside it.
function(tessaline_fuzz library)
  cmake_parse_arguments(ARG "" "" "LINK;WHOLE;SOURCES" ${ARGN})
  if(NOT TESSALINE_FUZZ)
    return()
  endif()
  tessaline_library_glob(sources ${library} fuzz/*.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(folder ${source} DIRECTORY)
    set(target ${library}_fuzz_${name})
    add_executable(${target} ${source} ${ARG_SOURCES})
    tessaline_link_whole(${target} ${library} ${ARG_WHOLE})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} pthread)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TESSALINE_FUZZ_TARGETS
      "${target}|$<TARGET_FILE:${target}>|${folder}/corpus/${name}")
  endforeach()
endfunction()

# The test programs that hold concurrency tests (a source names "Concurrent"): the
# ThreadSanitizer build compiles these and what they link, nothing else.
function(tessaline_concurrent_programs out)
  set(found "")
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subs DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subs})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT type STREQUAL "EXECUTABLE" OR NOT "GTest::gtest" IN_LIST links)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(base ${target} SOURCE_DIR)
      foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base})
        if(EXISTS ${source})
          file(READ ${source} text)
          if(text MATCHES "Concurrent")
            list(APPEND found ${target})
            break()
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
