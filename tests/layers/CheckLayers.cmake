# Script mode: the driver, inference, body tracking and the capture pipeline (sensor/, ml/,
# tracking/, pipeline/ with pipeline_oneapi_tbb.h) include nothing of the Max wrapper (max/),
# the host (platform/max/) or the object above them (external/), and their libraries link
# none of them. ROOT is the repository to check; LINKS the libraries each layer's target
# links, directly or through others, one target a line ("kx_sensor: kx_media kx_utility
# ...").
# Every finding is reported as FILE:LINE or as the target.
#   cmake -DROOT=<repository> -DLINKS=<layer-links.txt> -P CheckLayers.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KxIncludedPaths.cmake)

set(layers sensor ml tracking pipeline)
# The pipeline's graph lies at the top of the tree, beside its folder.
set(layerFiles pipeline_oneapi_tbb.h)
list(JOIN layers ", " layerNames)
set(above "(max|platform/max|external)/")
set(aboveTargets kx_max kx_max_host kx_external)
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
foreach(file IN LISTS layerFiles)
  if(EXISTS "${ROOT}/${file}")
    list(APPEND sources ${file})
  endif()
endforeach()
list(SORT sources)

foreach(source IN LISTS sources)
  kx_included_paths("${ROOT}/${source}" "${above}" includes)
  foreach(include IN LISTS includes)
    string(REGEX MATCH "^([0-9]+):(.*)$" include "${include}")
    string(APPEND wrong "${source}:${CMAKE_MATCH_1}: includes ${CMAKE_MATCH_2}, a header of the Max wrapper, the host or the object\n")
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
  foreach(library IN LISTS aboveTargets)
    if(library IN_LIST links)
      string(APPEND wrong "${target}: links ${library}, the Max wrapper, the host or the object\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  # Unformatted, one finding a line; then the failure.
  message(NOTICE "${wrong}")
  message(FATAL_ERROR "The layers ${layerNames} reach the Max wrapper, the host or the object")
endif()
list(LENGTH sources checked)
message(STATUS "${checked} sources of ${layerNames} and their libraries keep clear of the Max wrapper, the host and the object")
