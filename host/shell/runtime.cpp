#include "shell/runtime.h"

#include <glib.h>

#include <cstdio>
#include <mutex>

namespace kelvarin::shell {

namespace {

// Enough threads that a slow disk read never holds up the images behind it, few enough to stay cheap.
constexpr int kWorkerThreads = 8;

std::mutex pool_mutex;
GThreadPool* pool = nullptr;
bool pool_closed = false;

void run_task(gpointer data, gpointer) {
  Task* task = static_cast<Task*>(data);
  (*task)();
  delete task;
}

gboolean run_dispatched(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_dispatched(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void spawn_blocking(Task work) {
  std::lock_guard lock(pool_mutex);
  if (pool_closed) return;
  GError* error = nullptr;
  if (!pool) {
    pool = g_thread_pool_new(run_task, nullptr, kWorkerThreads, FALSE, &error);
    if (!pool) {
      std::fprintf(stderr, "kelvarin: cannot start the worker pool: %s\n", error->message);
      g_error_free(error);
      return;
    }
  }
  Task* task = new Task(std::move(work));
  if (!g_thread_pool_push(pool, task, &error)) {
    std::fprintf(stderr, "kelvarin: cannot start a worker: %s\n", error->message);
    g_error_free(error);
    delete task;
  }
}

void dispatch(GMainContext* context, Task fn) {
  GSource* source = g_idle_source_new();
  // Answers must not starve behind redraws, which run at a higher priority than plain idle sources.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_dispatched, new Task(std::move(fn)), delete_dispatched);
  g_source_attach(source, context);
  g_source_unref(source);
}

void shutdown_blocking_pool() {
  GThreadPool* closing = nullptr;
  {
    std::lock_guard lock(pool_mutex);
    pool_closed = true;
    closing = pool;
    pool = nullptr;
  }
  if (closing) g_thread_pool_free(closing, TRUE, TRUE);
}

}  // namespace kelvarin::shell
