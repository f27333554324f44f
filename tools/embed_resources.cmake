# tessaline_embed_resources(<target> <manifest>): compiles the files the manifest lists into
# <target> as embedded resource items (tools/embed_resources.py describes the manifest).
# Debian's python3 is used because it has the LZO module for compressed items.
find_program(TESSALINE_EMBED_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TESSALINE_EMBED_PYTHON)
  find_program(TESSALINE_EMBED_PYTHON python3 REQUIRED)
endif()

function(tessaline_embed_resources target manifest)
  get_filename_component(manifest ${manifest} ABSOLUTE)
  get_filename_component(folder ${manifest} DIRECTORY)
  get_filename_component(stem ${manifest} NAME_WE)
  file(STRINGS ${manifest} lines)
  set(inputs ${manifest})
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 3 path)
    list(APPEND inputs ${folder}/${path})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_resources.cpp)
  set(script ${CMAKE_SOURCE_DIR}/tools/embed_resources.py)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TESSALINE_EMBED_PYTHON} ${script} ${manifest} ${output}
    DEPENDS ${script} ${inputs}
    COMMENT "Embedding the resources of ${stem}")
  target_sources(${target} PRIVATE ${output})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
endfunction()

# tessaline_embed_manifests(<target> <folder>): embeds what every *.manifest in the folder lists.
function(tessaline_embed_manifests target folder)
  file(GLOB manifests CONFIGURE_DEPENDS ${folder}/*.manifest)
  foreach(manifest ${manifests})
    tessaline_embed_resources(${target} ${manifest})
  endforeach()
endfunction()
