// The asynchronous runtime under the shell: a pool of blocking worker threads, and the one way back from
// any thread to a thread that runs a GLib main context.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

typedef struct _GMainContext GMainContext;

namespace kelvarin::shell {

// A move-only piece of work (a responder may ride along, and responders cannot be copied).
class Task {
 public:
  template <class F>
  requires(!std::same_as<std::decay_t<F>, Task>) Task(F work)
      : work_(std::make_unique<Work<F>>(std::move(work))) {}
  void operator()() { work_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Work final : Base {
    explicit Work(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> work_;
};

// Runs work on a worker thread of the blocking pool, never on an event-loop thread.
void spawn_blocking(Task work);

// Runs fn on the thread that iterates context (nullptr: the main context), through an idle source. If
// the context is never iterated again, fn is destroyed without running.
void dispatch(GMainContext* context, Task fn);

// At exit: lets running work finish and drops queued work, so nothing outlives the state it uses.
void shutdown_blocking_pool();

}  // namespace kelvarin::shell
