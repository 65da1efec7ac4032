// How the web engine paints: Skia on the GPU (WebKitGTK's default) or on the CPU. On a software GL
// (Mesa's llvmpipe, softpipe, swrast) the GPU path is many times slower on dense maps and its worker
// thread has crashed inside the driver, so there the CPU path is the default. Free of GTK and WebKit:
// the shell reads the renderer string and applies the choice.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.h"

namespace kelvarin::shell {

enum class Rendering { gpu, cpu };
// What the user asked for: KELVARIN_RENDERING=gpu|cpu|auto; unset or empty is auto.
enum class RenderingRequest { automatic, gpu, cpu };

// The user's variable that picks the mode.
inline constexpr const char* kRenderingVariable = "KELVARIN_RENDERING";
// WebKitGTK's own switch to Skia's CPU painting; read by each web process as it starts.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Fails for any value but gpu, cpu or auto (any case, surrounding blanks ignored).
Result<RenderingRequest> parse_rendering_request(std::optional<std::string_view> value);

// A GL_RENDERER string of a renderer that runs on the CPU.
bool is_software_renderer(std::string_view gl_renderer);

// auto: the CPU where the renderer is software or there is no GL at all (no renderer string), the GPU
// otherwise.
Rendering choose_rendering(RenderingRequest request, std::optional<std::string_view> gl_renderer);

const char* rendering_name(Rendering rendering);

}  // namespace kelvarin::shell
