# Helpers that give every target of ours the same flags, and tests their labels.

# Our own code: warnings on and fatal; the repository root is the include root.
function(kx_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
endfunction()

# kx_add_library(<name> [STATIC|SHARED|MODULE] SOURCES ... [LINKS ...])
function(kx_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED;MODULE" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  kx_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
endfunction()

# kx_add_test(<name> LABEL <label> SOURCES ... [LINKS ...] [SANITIZE address|thread]
#             [PROPERTIES <test property> <value> ...])
# One GoogleTest executable whose cases CTest discovers, labelled for `ctest -L`.
# SANITIZE instruments the test's own sources; PROPERTIES go to every discovered case.
function(kx_add_test name)
  cmake_parse_arguments(A "" "LABEL;SANITIZE" "SOURCES;LINKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_SANITIZE)
    target_compile_options(${name} PRIVATE -fsanitize=${A_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=${A_SANITIZE})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${A_LABEL} ${A_PROPERTIES})
endfunction()

# kx_add_benchmark(<name> SOURCES ... [LINKS ...]): built with the tree, run by hand.
function(kx_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  kx_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
