// Keeps the web engine's complaints about optional GStreamer elements off the player's terminal. The web
// processes write to the host's standard error, so the host routes its own standard error through a pipe
// and passes on all but those texts. The texts are fixed; everything else, ours and the engine's, passes.
#pragma once

#include <string>
#include <string_view>

namespace kelvarin::shell {

// The line with every engine notice in it cut out; empty when nothing else was on it (the engine writes
// one of them without a line end, so it may share a line with the next writer's text).
std::string without_engine_noise(std::string_view line);

// From here on, standard error passes through a filter thread that drops engine_noise texts. Call once,
// before any thread or child process starts. restore_standard_error() puts the terminal back (for the
// last lines before the process exits; what is still in the pipe is passed on first).
void filter_standard_error();
void restore_standard_error();

}  // namespace kelvarin::shell
