# kx_included_paths(<file> <path-regex> <out>): the #include lines of <file> whose path starts
# with a match of <path-regex> (one group around alternatives), as list elements
# "LINE:PATH", in file order. For the checks in script mode that name a wrong include by
# file and line.
function(kx_included_paths file regex out)
  file(READ "${file}" text)
  set(found "")
  if(text MATCHES "#[ \t]*include[ \t]*[<\"]${regex}")
    # One list element per line, empty lines kept: the characters that CMake lists give a
    # meaning to are masked first.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<open>" text "${text}")
    string(REPLACE "]" "<close>" text "${text}")
    string(REPLACE "\\" "<backslash>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"](${regex}[^>\"]*)[>\"]")
        list(APPEND found "${number}:${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
