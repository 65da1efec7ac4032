# kelvarin-pack's command line: --help and --version on stdout, and progress on stderr only when stderr is a
# terminal (`script` runs the command on a pseudo-terminal).
function(run_tool out_var err_var)
  execute_process(COMMAND ${PACK_TOOL} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kelvarin-pack ${ARGN} exited with ${status}: ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${err_var} "${err}" PARENT_SCOPE)
endfunction()

run_tool(out err --help)
if(NOT out MATCHES "usage: kelvarin-pack demo OUT_DIR" OR NOT out MATCHES "kelvarin-pack check DIR")
  message(FATAL_ERROR "--help printed: ${out}")
endif()
run_tool(out err --version)
if(NOT out STREQUAL "kelvarin-pack ${VERSION}\n")
  message(FATAL_ERROR "--version printed: ${out}")
endif()

# Not a terminal: the report on stdout, nothing at all on stderr.
run_tool(out err check ${WORLD})
if(NOT err STREQUAL "" OR NOT out MATCHES "no problems")
  message(FATAL_ERROR "check with stderr to a pipe wrote to stderr: '${err}' (stdout: ${out})")
endif()

# A terminal: the progress line, redrawn in place, then cleared before the summary.
execute_process(COMMAND script -qec "'${PACK_TOOL}' check '${WORLD}'" /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE tty)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check on a terminal exited with ${status}: ${tty}")
endif()
if(NOT tty MATCHES "reading documents [0-9]+/[0-9]+ \\(100%\\)" OR NOT tty MATCHES "no problems")
  message(FATAL_ERROR "check on a terminal showed no progress: ${tty}")
endif()
