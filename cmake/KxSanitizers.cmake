# Sanitizers: the whole tree instrumented at once (KX_SANITIZE), or instrumented copies of
# single libraries for the tests that check them (kx_sanitized_copy); and the runtimes'
# default options every instrumented program links (kx_sanitizer_options).

set(KX_SANITIZE "" CACHE STRING
    "Sanitizers that instrument every target, e.g. address,undefined (empty: none)")
set(KX_SANITIZE_LATER "" CACHE STRING
    "Sanitizers that a later pass applies to a whole tree of its own, e.g. address;undefined: the tests that ask for one of them are built uninstrumented here, as that pass runs them instrumented")

# kx_sanitizer_flags(<sanitizers> <compile var> <link var>): the flags for a comma-separated
# list of sanitizers. Undefined behaviour stops the program, so that a test fails on it.
# g++'s undefined group leaves out float-cast-overflow (a float converted to an integer
# type that cannot hold it), which has found real faults here: it is added to the group.
# Instrumented code is optimised at -O1, the level the sanitizers are made for, with line
# tables only: reports still name function, file and line, and it compiles in half the time.
# The vptr check is off: oneTBB, which the image library runs its loops on, trips it with
# classes whose type information lives in its uninstrumented library. With address or
# undefined, g++ 12 warns that std::regex's states move an uninitialized std::function
# (GCC bug 105562, a false report in the standard library's code); the uninstrumented
# build keeps that warning fatal.
function(kx_sanitizer_flags sanitizers compile_var link_var)
  string(REPLACE "," ";" list "${sanitizers}")
  if("undefined" IN_LIST list AND NOT "float-cast-overflow" IN_LIST list)
    string(APPEND sanitizers ",float-cast-overflow")
  endif()
  set(compile -fsanitize=${sanitizers} -fno-omit-frame-pointer -O1 -g1)
  if("undefined" IN_LIST list)
    list(APPEND compile -fno-sanitize-recover=undefined,float-cast-overflow -fno-sanitize=vptr)
  endif()
  if("address" IN_LIST list OR "undefined" IN_LIST list)
    list(APPEND compile -Wno-maybe-uninitialized)
  endif()
  set(${compile_var} ${compile} PARENT_SCOPE)
  set(${link_var} -fsanitize=${sanitizers} PARENT_SCOPE)
endfunction()

# Under KX_SANITIZE every target the tree defines is built instrumented.
if(KX_SANITIZE)
  kx_sanitizer_flags("${KX_SANITIZE}" kx_compile kx_link)
  add_compile_options(${kx_compile})
  add_link_options(${kx_link})
endif()

# The sanitizer runtimes' default options and the leak checker's suppressions
# (SanitizerDefaults/), in one place for every instrumented program: the tests, the fuzz
# targets, the soak and the runner. Linked directly, since an object library's objects reach
# only the targets that name it.
add_library(kx_sanitizer_options OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults/SanitizerOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults/LeakSuppressions.cpp)

# kx_sanitized_copy(<target> <sanitizer> [OUT <var>])
# An instrumented copy of a library target of this project, named <target>_<sanitizer>:
# the same sources, include folders, definitions, options and links, read from the
# target's properties, each library of this project it links replaced by its own
# instrumented copy, so that one copy of each library's state exists and all of it is
# checked. Consumers link with the sanitizer too. Each copy is made once.
# Under KX_SANITIZE no copy is made and <var> names <target> itself: the tree is already
# instrumented, and a ThreadSanitizer copy could not join an AddressSanitizer program. Nor is
# one made for a sanitizer of KX_SANITIZE_LATER.
# Imported libraries have no code of ours and are returned as they are; an interface library
# of ours has no code either, but its copy links the copies of the libraries it links.
function(kx_sanitized_copy target sanitizer)
  cmake_parse_arguments(A "" "OUT" "" ${ARGN})
  set(result ${target})
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT KX_SANITIZE AND NOT sanitizer IN_LIST KX_SANITIZE_LATER AND NOT imported AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
    string(REPLACE "," "_" suffix "${sanitizer}")
    set(result ${target}_${suffix})
    if(NOT TARGET ${result})
      _kx_make_sanitized_copy(${target} ${result} ${sanitizer} ${type})
    endif()
  endif()
  if(A_OUT)
    set(${A_OUT} ${result} PARENT_SCOPE)
  endif()
endfunction()

# Links with each project library replaced by its copy; $<LINK_ONLY:...> kept around it.
function(_kx_sanitized_links out sanitizer)
  set(links)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$" AND TARGET "${CMAKE_MATCH_1}")
      kx_sanitized_copy(${CMAKE_MATCH_1} ${sanitizer} OUT copy)
      set(item "$<LINK_ONLY:${copy}>")
    elseif(NOT item MATCHES "[$<>]" AND TARGET "${item}")
      kx_sanitized_copy(${item} ${sanitizer} OUT item)
    endif()
    list(APPEND links "${item}")
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(_kx_make_sanitized_copy target copy sanitizer type)
  if(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${copy} INTERFACE)
    foreach(property IN ITEMS
        INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
        INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS INTERFACE_LINK_DIRECTORIES)
      get_property(defined TARGET ${target} PROPERTY ${property} SET)
      if(defined)
        get_property(value TARGET ${target} PROPERTY ${property})
        set_property(TARGET ${copy} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    get_property(value TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES)
    _kx_sanitized_links(links ${sanitizer} ${value})
    set_property(TARGET ${copy} PROPERTY INTERFACE_LINK_LIBRARIES "${links}")
    return()
  endif()
  string(REPLACE "_LIBRARY" "" kind ${type})
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    # A library made only of an object library's code, which its links bring.
    set(sources)
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(absolute)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "[$<>]" AND NOT IS_ABSOLUTE "${source}")
      if(EXISTS "${source_dir}/${source}")
        set(source "${source_dir}/${source}")
      else()
        set(source "${binary_dir}/${source}")
      endif()
    endif()
    list(APPEND absolute "${source}")
  endforeach()
  add_library(${copy} ${kind} ${absolute})
  # A shared library's code sees the same export macro as the original's.
  get_target_property(define_symbol ${target} DEFINE_SYMBOL)
  if(NOT define_symbol AND kind MATCHES "SHARED|MODULE")
    set(define_symbol ${target}_EXPORTS)
  endif()
  if(define_symbol)
    set_target_properties(${copy} PROPERTIES DEFINE_SYMBOL ${define_symbol})
  endif()

  foreach(property IN ITEMS
      INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
      COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS
      COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS COMPILE_FEATURES INTERFACE_COMPILE_FEATURES
      LINK_OPTIONS INTERFACE_LINK_OPTIONS LINK_FLAGS LINK_DIRECTORIES INTERFACE_LINK_DIRECTORIES LINK_DEPENDS
      POSITION_INDEPENDENT_CODE C_VISIBILITY_PRESET CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN
      CXX_STANDARD CXX_EXTENSIONS PREFIX SUFFIX)
    get_property(defined TARGET ${target} PROPERTY ${property} SET)
    if(defined)
      get_property(value TARGET ${target} PROPERTY ${property})
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_property(value TARGET ${target} PROPERTY ${property})
    _kx_sanitized_links(links ${sanitizer} ${value})
    set_property(TARGET ${copy} PROPERTY ${property} "${links}")
  endforeach()

  kx_sanitizer_flags("${sanitizer}" compile link)
  target_compile_options(${copy} PRIVATE ${compile})
  target_link_options(${copy} PUBLIC ${link})
endfunction()
