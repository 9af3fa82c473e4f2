# Script mode: the dynamic symbols that LIBRARY defines are the dai:: interface, the
# simulator's control interface and standard-library instantiations, and nothing of the
# simulator's inside (scene, node runners, sessions, transport) or of the libraries it uses.
execute_process(COMMAND nm -DC --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
foreach(wanted "dai::DeviceBase::DeviceBase(" "dai::Device::getOutputQueue(" "dai::DeviceBase::getAllAvailableDevices()"
               "daisim::registry()" "daisim::DeviceHandle::step(int)")
  string(FIND "${symbols}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not export ${wanted}")
  endif()
endforeach()

# The names the control headers (control/daisim/) declare.
set(control "DeviceHandle|Registry|registry|DeviceSpec|RigPose|Mode|Projector|Faults|FaultStreams|TimedLog|ControlSendFault|FrameFault|TimestampFault|DeliveryFault|StallFault|DisconnectFault|ImuFault")
string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(leaks "")
foreach(line IN LISTS lines)
  # "<address> <type> [vtable for |typeinfo for |...][<return type> ]<qualified name>..."
  if(NOT line MATCHES "^[0-9a-f]* [A-Za-z] (vtable for |typeinfo for |typeinfo name for |guard variable for )?([A-Za-z_][A-Za-z0-9_]* )?([A-Za-z_][A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*)")
    continue()
  endif()
  set(space "${CMAKE_MATCH_3}")
  set(name "${CMAKE_MATCH_4}")
  if(space STREQUAL "std" OR space STREQUAL "__gnu_cxx" OR space STREQUAL "dai")
    continue()
  endif()
  if(space STREQUAL "daisim" AND name MATCHES "^(${control})$")
    continue()
  endif()
  string(APPEND leaks "${line}\n")
endforeach()
if(leaks)
  message(FATAL_ERROR "${LIBRARY} exports what it should keep to itself:\n${leaks}")
endif()
