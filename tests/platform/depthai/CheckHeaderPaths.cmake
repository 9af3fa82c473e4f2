# Script mode: the camera-library headers that system code includes, and the stand-in's own
# headers, are at paths the vendor's library has (LIST, one a line), so the system builds
# against the vendor's library as it builds here. ROOT is the repository to check; every
# wrong path is reported as FILE:LINE or FILE.
#   cmake -DROOT=<repository> -DLIST=<vendor-headers.txt> -P CheckHeaderPaths.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/KxIncludedPaths.cmake)

file(STRINGS "${LIST}" vendor REGEX "^[^#]")
if(NOT vendor)
  message(FATAL_ERROR "${LIST} lists no headers")
endif()

set(library "(depthai|depthai-shared|depthai-bootloader-shared|XLink)/")
set(wrong "")

# The stand-in's headers (the simulator's control headers live outside include/).
set(standIn "${ROOT}/platform/depthai/include")
file(GLOB_RECURSE headers RELATIVE "${standIn}" "${standIn}/*")
list(SORT headers)
foreach(header IN LISTS headers)
  if(NOT header IN_LIST vendor)
    string(APPEND wrong "platform/depthai/include/${header}: the vendor's library has no header ${header}\n")
  endif()
endforeach()

# System code: every top-level folder but the stand-in's, the tests', tools', benchmarks' and
# fuzz targets', the bundled libraries and build trees.
file(GLOB entries RELATIVE "${ROOT}" LIST_DIRECTORIES true "${ROOT}/*")
set(sources "")
foreach(entry IN LISTS entries)
  set(path "${ROOT}/${entry}")
  if(entry MATCHES "^(platform|tests|tools|bench|fuzz|third_party|\\..*)$" OR IS_SYMLINK "${path}"
     OR EXISTS "${path}/CMakeCache.txt")
    continue()
  endif()
  if(IS_DIRECTORY "${path}")
    set(patterns "")
    foreach(extension h hh hpp hxx inl ipp c cc cpp cxx m mm)
      list(APPEND patterns "${path}/*.${extension}")
    endforeach()
    file(GLOB_RECURSE found RELATIVE "${ROOT}" ${patterns})
    list(APPEND sources ${found})
  elseif(entry MATCHES "\\.(h|hh|hpp|hxx|inl|ipp|c|cc|cpp|cxx|m|mm)$")
    list(APPEND sources "${entry}")
  endif()
endforeach()
list(SORT sources)

foreach(source IN LISTS sources)
  kx_included_paths("${ROOT}/${source}" "${library}" includes)
  foreach(include IN LISTS includes)
    string(REGEX MATCH "^([0-9]+):(.*)$" include "${include}")
    set(included "${CMAKE_MATCH_2}")
    if(NOT included IN_LIST vendor)
      string(APPEND wrong "${source}:${CMAKE_MATCH_1}: includes ${included}, which the vendor's library does not have\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  # Unformatted, one finding a line; then the failure.
  message(NOTICE "${wrong}")
  message(FATAL_ERROR "Camera-library headers at paths the vendor's library does not have (${LIST})")
endif()
list(LENGTH sources checked)
message(STATUS "${checked} system sources and the stand-in's headers use the vendor's header paths")
