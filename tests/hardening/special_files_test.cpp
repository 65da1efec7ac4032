// Pack entries that are not regular files: a FIFO, and a link to a device that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/asset_scheme.h"
#include "peak_memory.h"
#include "core/read_pack_json.h"
#include "sanitized.h"
#include "temp_tree.h"
#include "result_text.h"

namespace kelvarin {
namespace {

using namespace std::chrono_literals;
using hardening::TempTree;

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("data/pack30/data");
    tree.mkdir("data/pack30/bgm");
    state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));
  }

  // Runs work on its own thread and reports whether it came back within a second. A call stuck opening
  // the FIFO is then released by opening and closing the FIFO's writing end, so the test never hangs.
  template <class Work>
  bool returns_promptly(const std::filesystem::path& fifo, Work work) {
    auto done = std::async(std::launch::async, work);
    const bool prompt = done.wait_for(1s) == std::future_status::ready;
    while (done.wait_for(50ms) != std::future_status::ready) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    (void)done.get();
    return prompt;
  }

  TempTree tree;
  std::unique_ptr<AppState> state;
};

// read_pack_json runs on the event-loop thread and every asset request holds one of the few pool threads:
// a FIFO in a pack, opened for reading with no writer, would stall the window or the pool for good.
TEST_F(SpecialFiles, AFifoInAPackDoesNotBlock) {
  const auto doc = tree.at("data/pack30/data/b_3.enc");
  const auto track = tree.at("data/pack30/bgm/fifo.enc");
  ASSERT_EQ(::mkfifo(doc.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);

  EXPECT_TRUE(returns_promptly(doc, [&] { return read_pack_json(*state, "30", "pack30/data/b_3.enc"); }))
      << "read_pack_json blocked opening a FIFO";
  EXPECT_TRUE(returns_promptly(track, [&] {
    return asset_worker_stage(*state, asset_request_stage(*state, "/pack30/bgm/fifo.enc", "bytes=0-"));
  })) << "the worker stage blocked opening a FIFO";
}

// /dev/zero reads forever. Links inside a pack no longer reach it, but a pack directory linked to another
// folder is trusted, so pack60 -> /dev makes pack60/zero that device. In a child given 512 MiB more address
// space than it has, both entry points must give their read-failure answer instead of growing until an
// allocation fails.
TEST_F(SpecialFiles, AnEndlessFileFailsAsARead) {
  if (KELVARIN_SANITIZED) GTEST_SKIP() << "address-space limits do not work under sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tree.symlink("data/pack60", "/dev");
  state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));
  const auto limit_address_space = [] {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = hardening::virtual_size_bytes().value_or(0) + (512ull << 20);
    ::setrlimit(RLIMIT_AS, &limit);
  };
  // The child runs the whole test again with a tree of its own, which _Exit would leave behind.
  const auto finish = [this](bool ok) {
    std::error_code ignored;
    std::filesystem::remove_all(tree.top(), ignored);
    std::_Exit(ok ? 0 : 3);
  };

  EXPECT_EXIT(
      {
        limit_address_space();
        try {
          const Result<std::string> r = read_pack_json(*state, "60", "pack60/zero");
          finish(!r.ok() && text_of(r).starts_with("读取失败: "));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "threw %s\n", e.what());
          finish(false);
        }
      },
      ::testing::ExitedWithCode(0), "")
      << "read_pack_json on an endless file";
  EXPECT_EXIT(
      {
        limit_address_space();
        try {
          const Response r =
              asset_worker_stage(*state, asset_request_stage(*state, "/pack60/zero", std::nullopt));
          finish(r.status == 500 && r.headers.empty());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "threw %s\n", e.what());
          finish(false);
        }
      },
      ::testing::ExitedWithCode(0), "")
      << "the worker stage on an endless file";
}

}  // namespace
}  // namespace kelvarin
