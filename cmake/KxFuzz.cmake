# libFuzzer targets: a tree of its own, built with clang, where every library is instrumented
# with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage hooks, and the
# targets under fuzz/ are built instead of the tests and benchmarks. scripts/fuzz.sh
# configures it (CC=clang-15 CXX=clang++-15 -DKX_FUZZ=ON) and runs every target.

option(KX_FUZZ "Build the libFuzzer targets under fuzz/ instead of the tests (clang 15 or later)" OFF)

if(KX_FUZZ)
  # The standard library's <source_location> needs __builtin_source_location, which clang
  # has from version 15 on.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    message(FATAL_ERROR "KX_FUZZ needs clang 15 or later (CC=clang-15 CXX=clang++-15); "
                        "this is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  endif()
  if(KX_SANITIZE)
    message(FATAL_ERROR "KX_FUZZ brings its own sanitizers; leave KX_SANITIZE empty")
  endif()
  # Undefined behaviour stops the run so that libFuzzer reports it with its input. The vptr
  # check stays off for the reason KxSanitizers.cmake gives (oneTBB's type information). The
  # function-type check is off too: the host calls every method, constructor and attribute
  # accessor through the signature of its kind (platform/max/Signatures.h), with `void*` or
  # `t_object*` for the object, and an external declares them with its own object type, as
  # externals do, so it would report each such call (g++, which the sanitizer pass uses, has
  # no such check).
  # float-cast-overflow is named as the sanitizer pass names it; clang's group has it too.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow,fuzzer-no-link
                      -fno-sanitize-recover=undefined,float-cast-overflow
                      -fno-sanitize=vptr,function -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # A file per target, written at generation, names its program, corpus and options.
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/fuzzers")
  add_custom_target(kx_fuzzers)
endif()

# kx_add_fuzzer(<name> SOURCES ... [LINKS ...] CORPUS <dir> [OPTIONS <libFuzzer flag>...])
# A libFuzzer program whose sources define LLVMFuzzerTestOneInput, with its seed corpus: a
# folder in the repository. CTest runs every file of the corpus through it once (label
# "fuzz"); scripts/fuzz.sh fuzzes from a copy of it. OPTIONS (e.g. -detect_leaks=0) go to
# every run of it. Does nothing unless KX_FUZZ is on.
function(kx_add_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LINKS;OPTIONS" ${ARGN})
  if(NOT KX_FUZZ)
    return()
  endif()
  if(NOT A_CORPUS)
    message(FATAL_ERROR "kx_add_fuzzer(${name}): CORPUS is missing")
  endif()
  get_filename_component(corpus "${A_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "kx_add_fuzzer(${name}): no corpus folder ${corpus}")
  endif()
  add_executable(${name} ${A_SOURCES})
  kx_target_defaults(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_LINKS} kx_fuzz_support kx_sanitizer_options)
  add_dependencies(kx_fuzzers ${name})
  # Lines: the program, the corpus, the options (separated by spaces).
  list(JOIN A_OPTIONS " " options)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers/${name}"
       CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n${options}\n")
  # -runs=0 runs the corpus and nothing else.
  add_test(NAME fuzz.${name} COMMAND ${name} ${A_OPTIONS} -runs=0 "${corpus}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()
