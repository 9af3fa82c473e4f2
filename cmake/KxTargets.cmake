# Helpers that give every target of ours the same flags, and tests their labels.

# Our own code: warnings on and fatal; the repository root is the include root.
function(kx_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
endfunction()

# kx_add_library(<name> [STATIC|SHARED|MODULE|OBJECT] SOURCES ... [LINKS ...])
function(kx_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED;MODULE;OBJECT" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_MODULE)
    set(kind MODULE)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  kx_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
endfunction()

# kx_add_test(<name> LABEL <label> SOURCES ... [LINKS ...] [SANITIZE <sanitizers>]
#             [PROPERTIES <property> <value> ...])
# One GoogleTest executable whose cases CTest discovers as "<name>.<Suite>.<Case>", each
# labelled <label> for `ctest -L` and given the PROPERTIES. SANITIZE (e.g. thread) builds
# the test's sources instrumented and links the instrumented copies (kx_sanitized_copy) of
# the project libraries in LINKS; under KX_SANITIZE the whole tree is instrumented already
# and SANITIZE is ignored, as it is for a sanitizer of KX_SANITIZE_LATER, whose pass builds
# and runs the test instrumented. Instrumented tests link the sanitizers' default options
# (kx_sanitizer_options).
function(kx_add_test name)
  cmake_parse_arguments(A "" "LABEL;SANITIZE" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "kx_add_test(${name}): LABEL is missing")
  endif()
  add_executable(${name} ${A_SOURCES})
  kx_target_defaults(${name})
  set(links ${A_LINKS})
  if(A_SANITIZE AND NOT KX_SANITIZE AND NOT A_SANITIZE IN_LIST KX_SANITIZE_LATER)
    kx_sanitizer_flags("${A_SANITIZE}" compile link)
    target_compile_options(${name} PRIVATE ${compile})
    target_link_options(${name} PRIVATE ${link})
    set(links)
    foreach(library IN LISTS A_LINKS)
      if(TARGET ${library})
        kx_sanitized_copy(${library} ${A_SANITIZE} OUT library)
      endif()
      list(APPEND links ${library})
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE ${links} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_SANITIZE OR KX_SANITIZE)
    target_link_libraries(${name} PRIVATE kx_sanitizer_options)
  endif()
  # A test that opens a model without a cache folder of its own still never writes to the
  # user's real cache.
  gtest_discover_tests(${name}
    TEST_PREFIX ${name}.
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${CMAKE_BINARY_DIR}/tests/cache"
      ${A_PROPERTIES})
endfunction()

# kx_add_benchmark(<name> SOURCES ... [LINKS ...]): built with the tree, run by hand.
function(kx_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
