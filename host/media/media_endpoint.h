// WebKitGTK's media player loads only http, https and blob URLs, so music cannot stream from qzasset.
// This loopback HTTP endpoint serves the same answers as the qzasset scheme (same request and worker
// stages: ranges, 206, the music cache), and a document-start script points media elements at it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/result.h"

namespace kelvarin {

class MediaEndpoint {
 public:
  // One answered request, for the automation build's trace.
  struct Hit {
    int status;
    std::string rel_path;
    std::optional<std::string> range;
  };
  using Observer = std::function<void(const Hit&)>;

  // Listens on 127.0.0.1, on a port the system picks, on a thread of its own. An error when that fails;
  // the program then runs without streamed music.
  static Result<std::unique_ptr<MediaEndpoint>> start(Observer observer = {});
  ~MediaEndpoint();
  MediaEndpoint(const MediaEndpoint&) = delete;
  MediaEndpoint& operator=(const MediaEndpoint&) = delete;

  // Until this is called every request is answered 503; the set-up hook calls it.
  void serve(AppState& state);

  std::uint16_t port() const;
  // http://127.0.0.1:{port}/{token}/ ; the token is random per process, so other local programs and
  // web pages cannot reach the packs through this port.
  std::string base_url() const;
  // Maps qzasset://localhost/{path} given to a media element to base_url() + {path}.
  std::string mapping_script() const;

  struct Impl;

 private:
  explicit MediaEndpoint(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarin
