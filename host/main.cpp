// Process entry and start-up: configure the shell, build the application context on a thread with an
// 8 MiB stack, run the window until it is closed.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "app_config.h"
#include "core/app_state.h"
#include "core/asset_scheme.h"
#include "bridge_commands.h"
#include "shell/engine_noise.h"
#include "media/media_endpoint.h"
#include "shell/place_link.h"
#include "core/page_assets.h"
#include "shell/runtime.h"
#include "shell/shell.h"
#include "services.h"

#ifdef KELVARIN_AUTOMATION
#include "automation.h"
#endif

#ifndef KELVARIN_DEV_DIR
#error "KELVARIN_DEV_DIR must name the developers' folder of packed content"
#endif

namespace {

using namespace kelvarin;

// Kept whole in the program's data (not folded into code), so the package test can see which folder it names.
[[gnu::used]] constexpr char kDevDir[] = KELVARIN_DEV_DIR;

constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStackSize = 8388608;  // 8 MiB

// One line, named like every other line of ours.
[[noreturn]] void fatal(const std::string& message) {
  shell::restore_standard_error();
  std::fprintf(stderr, "kelvarin: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kFatalStatus);
}

// What the host tells about itself while it runs; only the automation build writes it anywhere.
struct Observers {
  std::function<void(std::string_view)> trace;
  void line(std::string_view text) const {
    if (trace) trace(text);
  }
};

// qzasset: the request stage here on the event-loop thread, the worker stage on the blocking pool.
void serve_asset(const Observers& observers, shell::AppHandle& app, shell::SchemeRequest request,
                 shell::Responder responder) {
  AppState* state = app.state<AppState>();
  if (!state) {
    std::move(responder).respond({503, {}, Slice::whole(Buffer::copy_of("Service Unavailable"))});
    return;
  }
  AssetJob job = asset_request_stage(*state, request.path, request.header("range"));
  shell::spawn_blocking([&observers, state, job = std::move(job),
                         responder = std::move(responder)]() mutable {
    const std::string rel_path = job.rel_path;
    const std::string range = job.range.value_or("-");
    Response response = asset_worker_stage(*state, std::move(job));
    observers.line("qzasset " + std::to_string(response.status) + " " + rel_path + " " + range);
    std::move(responder).respond(std::move(response));
  });
}

// qztile: parsed and answered on the blocking pool; a tile still being built is answered when written.
void serve_tile(const Observers& observers, shell::AppHandle& app, shell::SchemeRequest request,
                shell::Responder responder) {
  auto* pyramids = app.state<pyramid::PyramidService>();
  if (!pyramids) {
    std::move(responder).respond({503, {}, Slice::whole(Buffer::copy_of("Service Unavailable"))});
    return;
  }
  shell::spawn_blocking([&observers, pyramids, path = std::move(request.path),
                         responder = std::move(responder)]() mutable {
    auto shared = std::make_shared<shell::Responder>(std::move(responder));
    pyramids->serve_tile(path, [&observers, path, shared](Response response) {
      observers.line("qztile " + std::to_string(response.status) + " " + path);
      std::move(*shared).respond(std::move(response));
    });
  });
}

// The set-up hook: the pack roots, the data directory and AppState, registered before any request.
void set_up(shell::AppHandle& app, MediaEndpoint* endpoint) {
  auto state = make_app_state(app.app_data_dir(), app.executable_dir(), kDevDir);
  if (endpoint) endpoint->serve(*state);
  app.manage(std::move(state));
  manage_pyramids(app);
  manage_world_index(app);
  manage_player_store(app);
}

struct ContextJob {
  Result<shell::ContextPtr> result = Error{"not built"};
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = shell::build_context(kAppConfig, [](std::string_view path) {
      PageAsset asset = lookup_page_asset(path);
      return shell::OriginAsset{asset.mime, std::move(asset.bytes)};
    });
  } catch (const std::exception& error) {
    job->result = Error{error.what()};
  }
  return nullptr;
}

// The context is built on a thread of its own with a real 8 MiB stack; the main thread waits for it.
shell::ContextPtr build_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_t thread;
  ContextJob job;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackSize) != 0 ||
      pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    fatal("cannot create the start-up thread with an 8 MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the application context failed during creation: " + job.result.error());
  return std::move(job.result).value();
}

#ifndef KELVARIN_AUTOMATION
// The program's one argument: a link to a place (the last one given); every other argument is ignored.
std::optional<std::string> link_argument(int argc, char** argv) {
  std::optional<std::string> link;
  for (int i = 1; i < argc; ++i) {
    if (shell::is_link_argument(argv[i])) link = argv[i];
  }
  return link;
}
#endif

int run(int argc, char** argv) {
#ifdef KELVARIN_AUTOMATION
  // Before the builder, so it outlives it: the app state goes with the builder, and a tile still waiting for
  // its build is answered (and traced) while that happens.
  std::unique_ptr<Trace> trace;
#endif
  Observers observers;
  shell::Builder builder;

#ifdef KELVARIN_AUTOMATION
  const Result<AutomationArgs> parsed_args = parse_automation_args(argc, argv);
  if (!parsed_args) {
    std::fprintf(stderr,
                 "kelvarin-automation: %s\nusage: kelvarin-automation [--automation] "
                 "[--data-dir DIR] [--trace-file FILE] [LINK]\n",
                 parsed_args.error().c_str());
    return 2;
  }
  const AutomationArgs& parsed = parsed_args.value();
  if (parsed.trace_file) {
    trace = std::make_unique<Trace>(*parsed.trace_file);
    observers.trace = [&trace](std::string_view text) { trace->line(text); };
  }
  if (parsed.data_dir) builder.app_data_dir(*parsed.data_dir);
  builder.automation({.enabled = parsed.automation});
  builder.start_link(parsed.link);
#else
  builder.start_link(link_argument(argc, argv));
#endif

  auto started = MediaEndpoint::start([&observers](const MediaEndpoint::Hit& hit) {
    observers.line("media " + std::to_string(hit.status) + " " + hit.rel_path + " " + hit.range.value_or("-"));
  });
  std::unique_ptr<MediaEndpoint> endpoint;
  if (started) {
    endpoint = std::move(started).value();
  } else {
    std::fprintf(stderr, "kelvarin: music will not stream: %s\n", started.error().c_str());
  }

  builder.setup([&endpoint](shell::AppHandle& app) { set_up(app, endpoint.get()); })
      .register_asynchronous_uri_scheme_protocol(
          std::string(kAssetScheme),
          [&observers](shell::AppHandle& app, shell::SchemeRequest request, shell::Responder responder) {
            serve_asset(observers, app, std::move(request), std::move(responder));
          })
      .register_asynchronous_uri_scheme_protocol(
          std::string(pyramid::kTileScheme),
          [&observers](shell::AppHandle& app, shell::SchemeRequest request, shell::Responder responder) {
            serve_tile(observers, app, std::move(request), std::move(responder));
          })
      .invoke_handler([&observers](shell::AppHandle& app, std::string_view name, const nlohmann::json& args,
                                   shell::BridgeResponder responder) {
        const std::string command(name);
        if (!is_bridge_command(command)) observers.line("bridge " + command + " unknown");
        start_bridge_command(
            app, command, args,
            std::move(responder).observed([&observers, command](const shell::BridgeReply& reply) {
              if (is_bridge_command(command)) {
                observers.line("bridge " + command + (reply.ok() ? " ok" : " error"));
              }
            }));
      });
  if (endpoint) builder.initialization_script(endpoint->mapping_script());

  auto context = build_context_on_big_stack();
  const Status ran = builder.run(std::move(context));

  // Nothing may outlive AppState: stop the endpoint, then let running workers finish.
  endpoint.reset();
  shell::shutdown_blocking_pool();
  if (!ran) fatal(ran.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread or child process: the web processes inherit the filtered standard error.
  shell::filter_standard_error();
  const int status = run(argc, argv);
  shell::restore_standard_error();
  return status;
}
