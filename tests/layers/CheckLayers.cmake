# Script mode: the driver, inference and body tracking (sensor/, ml/, tracking/) include
# nothing of the Max wrapper (max/) or of the host (platform/max/), and their libraries link
# neither. ROOT is the repository to check; LINKS the libraries each layer's target links,
# directly or through others, one target a line ("kx_sensor: kx_media kx_utility ...").
# Every finding is reported as FILE:LINE or as the target.
#   cmake -DROOT=<repository> -DLINKS=<layer-links.txt> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KxIncludedPaths.cmake)

set(layers sensor ml tracking)
list(JOIN layers ", " layerNames)
set(host "(max|platform/max)/")
set(hostTargets kx_max kx_max_host)
set(wrong "")

set(sources "")
foreach(layer IN LISTS layers)
  set(patterns "")
  foreach(extension h hpp inl cpp cc)
    list(APPEND patterns "${ROOT}/${layer}/*.${extension}")
  endforeach()
  file(GLOB_RECURSE found RELATIVE "${ROOT}" ${patterns})
  list(APPEND sources ${found})
endforeach()
list(SORT sources)

foreach(source IN LISTS sources)
  kx_included_paths("${ROOT}/${source}" "${host}" includes)
  foreach(include IN LISTS includes)
    string(REGEX MATCH "^([0-9]+):(.*)$" include "${include}")
    string(APPEND wrong "${source}:${CMAKE_MATCH_1}: includes ${CMAKE_MATCH_2}, a header of the Max wrapper or the host\n")
  endforeach()
endforeach()

file(STRINGS "${LINKS}" targets)
if(NOT targets)
  message(FATAL_ERROR "${LINKS} lists no targets")
endif()
foreach(entry IN LISTS targets)
  if(NOT entry MATCHES "^([^:]+):(.*)$")
    continue()
  endif()
  set(target "${CMAKE_MATCH_1}")
  separate_arguments(links UNIX_COMMAND "${CMAKE_MATCH_2}")
  foreach(library IN LISTS hostTargets)
    if(library IN_LIST links)
      string(APPEND wrong "${target}: links ${library}, the Max wrapper or the host\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  # Unformatted, one finding a line; then the failure.
  message(NOTICE "${wrong}")
  message(FATAL_ERROR "The layers ${layerNames} reach the Max wrapper or the host")
endif()
list(LENGTH sources checked)
message(STATUS "${checked} sources of ${layerNames} and their libraries keep clear of the Max wrapper and the host")
