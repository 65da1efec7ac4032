// The painting mode: the user's variable, and the default chosen from the display's GL renderer.
#include "shell/rendering_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kelvarin::shell {
namespace {

using Value = std::optional<std::string_view>;

// Unset, empty and auto all mean the same request. Case and surrounding white space are ignored,
// so a value with a leading space and a line end still reads as cpu.
TEST(RenderingRequest, ReadsTheVariable) {
  const struct {
    Value value;
    RenderingRequest want;
  } cases[] = {
      {std::nullopt, RenderingRequest::automatic},
      {"", RenderingRequest::automatic},
      {"auto", RenderingRequest::automatic},
      {"gpu", RenderingRequest::gpu},
      {"cpu", RenderingRequest::cpu},
      {" CPU\n", RenderingRequest::cpu},
      {"Gpu", RenderingRequest::gpu},
  };
  for (const auto& c : cases) {
    const auto got = parse_rendering_request(c.value);
    // An unset value has no text to print, so the message tests the optional before it
    // dereferences it.
    ASSERT_TRUE(got) << (c.value ? *c.value : "(unset)");
    EXPECT_EQ(got.value(), c.want) << (c.value ? *c.value : "(unset)");
  }
  // The whole value has to be one of the words: cpu2 begins with a good one and gpu,cpu holds two,
  // yet both are refused.
  for (const Value bad : {Value("software"), Value("1"), Value("gpu,cpu"), Value("cpu2")}) {
    const auto got = parse_rendering_request(bad);
    ASSERT_FALSE(got) << *bad;
    // The error repeats the user's value, so the message alone shows what was set.
    EXPECT_EQ(got.error(), "KELVARIN_RENDERING=" + std::string(*bad) + " is not gpu, cpu or auto");
  }
}

// Automatic goes by the software renderers' names, not by stray words: the Radeon row mentions
// LLVM just as the llvmpipe row does, but must paint on the GPU. A renderer of only white space
// counts as none.
TEST(RenderingChoice, SoftwareGlPaintsOnTheCpuAndAGpuOnTheGpu) {
  const struct {
    RenderingRequest request;
    // Empty when the display offers no GL, which an explicit gpu request still overrides.
    Value renderer;
    Rendering want;
  } cases[] = {
      {RenderingRequest::automatic, "llvmpipe (LLVM 15.0.6, 256 bits)", Rendering::cpu},
      {RenderingRequest::automatic, "softpipe", Rendering::cpu},
      {RenderingRequest::automatic, "Software Rasterizer", Rendering::cpu},
      {RenderingRequest::automatic, "Mesa DRI swrast", Rendering::cpu},
      {RenderingRequest::automatic, "Google SwiftShader", Rendering::cpu},
      {RenderingRequest::automatic, "GDI Generic", Rendering::cpu},
      {RenderingRequest::automatic, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Rendering::gpu},
      {RenderingRequest::automatic, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)",
       Rendering::gpu},
      {RenderingRequest::automatic, "NVIDIA GeForce RTX 3060/PCIe/SSE2", Rendering::gpu},
      {RenderingRequest::automatic, "virgl (Intel(R) Iris(R) Xe Graphics)", Rendering::gpu},
      // No GL at all: nothing to paint on but the CPU.
      {RenderingRequest::automatic, std::nullopt, Rendering::cpu},
      {RenderingRequest::automatic, " ", Rendering::cpu},
      // The user's word wins over the renderer.
      {RenderingRequest::gpu, "llvmpipe (LLVM 15.0.6, 256 bits)", Rendering::gpu},
      {RenderingRequest::gpu, std::nullopt, Rendering::gpu},
      {RenderingRequest::cpu, "NVIDIA GeForce RTX 3060/PCIe/SSE2", Rendering::cpu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_rendering(c.request, c.renderer), c.want) << (c.renderer ? *c.renderer : "(no GL)");
  }
}

}  // namespace
}  // namespace kelvarin::shell
