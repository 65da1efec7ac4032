# Starts the program where no display can be opened: it ends with status 101 and one line of ours on stderr.
set(scratch ${WORK_DIR}/no-display)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY GDK_BACKEND=x11
          XDG_DATA_HOME=${scratch}/data XDG_CACHE_HOME=${scratch}/cache XDG_CONFIG_HOME=${scratch}/config
          ${KELVARIN}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 101)
  message(FATAL_ERROR "exit status ${status}, not 101; stderr:\n${err}")
endif()
if(NOT err STREQUAL "kelvarin: cannot open display\n")
  message(FATAL_ERROR "stderr is not the one line 'kelvarin: cannot open display':\n${err}")
endif()
