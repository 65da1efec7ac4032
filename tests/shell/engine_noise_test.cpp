// The engine's notices about optional GStreamer elements are cut from standard error; all else passes.
#include "shell/engine_noise.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin::shell {
namespace {

constexpr const char* kVtt =
    "WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be degraded unless gst-plugins-bad "
    "is "
    "installed.";
constexpr const char* kFake = "GStreamer element fakevideosink not found. Please install it";

TEST(EngineNoise, CutsTheNoticesAndKeepsEverythingElse) {
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {kVtt, ""},
      {kFake, ""},
      // Written without a line end: the next writer's text follows on the same line.
      {std::string(kFake) + "kelvarin: music will not stream: x", "kelvarin: music will not stream: x"},
      {std::string(kVtt) + kVtt, ""},
      {"kelvarin: the page's web process ended (it crashed or was killed); reloading kelvarin://localhost/",
       "kelvarin: the page's web process ended (it crashed or was killed); reloading kelvarin://localhost/"},
      // Near misses are someone else's words.
      {"GStreamer element webvttenc not found. Please install it",
       "GStreamer element webvttenc not found. Please install it"},
      {"WebKit wasn't able to find a WebVTT encoder.", "WebKit wasn't able to find a WebVTT encoder."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_engine_noise(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace kelvarin::shell
