#!/bin/sh
# WebKitWebDriver starts this as the browser: it runs the program given first with the arguments after the three
# harness files, and writes the program's PID and then its exit status, so the test sees how the window's process
# ended even if the driver kills this shell.
#   launch-host.sh PROGRAM PID_FILE STATUS_FILE LOG_FILE [program arguments...]
program=$1 pid_file=$2 status_file=$3 log_file=$4
shift 4
(
  "$program" "$@" >>"$log_file" 2>&1 &
  echo $! >"$pid_file"
  wait $!
  echo $? >"$status_file.part" && mv "$status_file.part" "$status_file"
) &
wait
