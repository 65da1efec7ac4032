/*
 * Decides between GPU and CPU painting from the user's request and the GL renderer string.
 * parse_rendering_request turns the variable's text into a request, and choose_rendering combines
 * that with the renderer name, consulting is_software_renderer only when the request is automatic.
 * The functions keep no state.
 */
#include "shell/rendering_mode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kelvarin::shell {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, so the lambda takes unsigned
  // char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result points into the caller's text and must not outlive it; all-blank text gives an empty
// view.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<RenderingRequest> parse_rendering_request(std::optional<std::string_view> value) {
  if (!value) return RenderingRequest::automatic;
  const std::string word = lowered(trimmed(*value));
  if (word.empty() || word == "auto") return RenderingRequest::automatic;
  if (word == "gpu") return RenderingRequest::gpu;
  if (word == "cpu") return RenderingRequest::cpu;
  // Quotes the value as given, before trimming and lowering.
  return Error{std::string(kRenderingVariable) + "=" + std::string(*value) + " is not gpu, cpu or auto"};
}

bool is_software_renderer(std::string_view gl_renderer) {
  // Mesa: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer" (swrast); also
  // Windows' and VMware's software paths, and SwiftShader.
  static constexpr std::array<std::string_view, 7> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "gdi generic", "lavapipe"};
  // The list is in lower case and matched anywhere in the name, so the version details after
  // "llvmpipe" do not matter.
  const std::string name = lowered(gl_renderer);
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&name](std::string_view word) { return name.find(word) != std::string::npos; });
}

Rendering choose_rendering(RenderingRequest request, std::optional<std::string_view> gl_renderer) {
  switch (request) {
    case RenderingRequest::gpu:
      return Rendering::gpu;
    case RenderingRequest::cpu:
      return Rendering::cpu;
    case RenderingRequest::automatic:
      break;
  }
  // A blank renderer string counts as no GL at all.
  if (!gl_renderer || trimmed(*gl_renderer).empty()) return Rendering::cpu;
  return is_software_renderer(*gl_renderer) ? Rendering::cpu : Rendering::gpu;
}

const char* rendering_name(Rendering rendering) { return rendering == Rendering::gpu ? "gpu" : "cpu"; }

}  // namespace kelvarin::shell
