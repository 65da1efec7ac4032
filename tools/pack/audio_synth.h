// Short looping background tracks of our own: a few bars of melody, bass and pads, rendered so that the
// end runs seamlessly into the start.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvarin::pack {

enum class TrackMood { Village, Field, Cave, City, Sky, Harbour };

constexpr int kSampleRate = 22050;

std::vector<std::int16_t> synth_track(TrackMood mood, std::uint64_t seed, int bars = 4);
std::vector<std::uint8_t> encode_wav(const std::vector<std::int16_t>& mono);
// True when the program was built with LAME.
bool mp3_available();
// MP3 bytes, or an empty vector without LAME.
std::vector<std::uint8_t> encode_mp3(const std::vector<std::int16_t>& mono);

}  // namespace kelvarin::pack
