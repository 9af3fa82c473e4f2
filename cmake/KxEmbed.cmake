# kx_embed_resources(<target> FUNCTION <qualified name> BASE_DIR <dir> FILES <file>...)
# Compiles the files into <target>: the generated source defines
#   std::span<const kx::utility::ResourceFile> <qualified name>()
# whose paths are the files' paths relative to BASE_DIR, '/'-separated.
function(kx_embed_resources target)
  cmake_parse_arguments(A "" "FUNCTION;BASE_DIR" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${A_FUNCTION}" stem)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${stem}_resources.cpp")
  set(inputs)
  foreach(file IN LISTS A_FILES)
    get_filename_component(absolute "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND inputs "${absolute}")
  endforeach()
  get_filename_component(base "${A_BASE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE ";" "|" encoded "${inputs}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${output}" "-DFUNCTION=${A_FUNCTION}" "-DBASE_DIR=${base}"
            "-DFILES=${encoded}" -P "${PROJECT_SOURCE_DIR}/cmake/KxEmbedGenerate.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/KxEmbedGenerate.cmake"
    COMMENT "Embedding resources for ${A_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
