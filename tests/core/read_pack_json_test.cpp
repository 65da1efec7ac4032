/*
 * Checks how a pack document is found under the application's roots and returned as text, or
 * refused with a message the user sees. Files are placed under the data and install roots, then
 * requested by relative path. The messages are compared in full, so their wording is part of the
 * contract, including the operating system's and the UTF-8 decoder's descriptions.
 */
#include "core/read_pack_json.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "test_support.h"
#include "result_text.h"

namespace kelvarin {
namespace {

using testing::TempDir;
using testing::write_file;

class ReadPackJson : public ::testing::Test {
 protected:
  // The roots exist before start-up, which resolves them.
  ReadPackJson() {
    for (const char* root : {"data/files", "install", "dev"}) std::filesystem::create_directories(tmp / root);
    state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");
  }
  // Declared before state, so the folder is removed after the state built on its paths is
  // destroyed.
  TempDir tmp;
  std::unique_ptr<AppState> state;
};

TEST_F(ReadPackJson, ReturnsTheDocumentTextUnchanged) {
  const std::string bom_document = "\xEF\xBB\xBF{\"name\":\"龙城\"}";
  write_file(tmp / "data/pack30/data/index.enc", bom_document);
  write_file(tmp / "install/pack60/data/b_0.enc", "");
  EXPECT_EQ(text_of(read_pack_json(*state, "30", "pack30/data/index.enc")), bom_document);  // BOM kept
  const Result<std::string> empty = read_pack_json(*state, "60", "pack60/data/b_0.enc");
  // text_of yields the message of a failed result as well, so success is checked separately.
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(text_of(empty), "");
  // The pack argument plays no part in the lookup.
  const Result<std::string> other_pack = read_pack_json(*state, "60", "pack30/data/index.enc");
  EXPECT_TRUE(other_pack.ok());
  EXPECT_EQ(text_of(other_pack), bom_document);
}

TEST_F(ReadPackJson, FailsWithOneOfThreeMessages) {
  // This file really exists one level above the data root; asking for it through ".." must still
  // report it as not found.
  write_file(tmp / "outside.enc", "{}");
  std::filesystem::create_directories(tmp / "data/files/pack30/data/dir.enc");
  write_file(tmp / "install/pack30/data/dir.enc", "{}");  // not reached: the directory ends the search
  // The explicit length of 16 keeps the embedded zero bytes, at which a plain literal would end.
  write_file(tmp / "data/pack30/data/image.enc", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  // The text before the cut character is six bytes long, hence index 6 in the message.
  write_file(tmp / "data/pack30/data/cut.enc", "{\"n\":\"\xE9\xBE");

  const std::string data_dir = (tmp / "data").string();
  struct Case {
    std::string rel;
    std::string message;
  };
  // An empty path names a root folder itself, so it fails like any other directory.
  const Case cases[] = {
      {"pack30/data/missing.enc", "未找到文件: pack30/data/missing.enc (data_dir=" + data_dir + ")"},
      {"../outside.enc", "未找到文件: ../outside.enc (data_dir=" + data_dir + ")"},
      {"pack30/data/dir.enc", "读取失败: Is a directory"},
      {"", "读取失败: Is a directory"},
      {"pack30/data/image.enc", "UTF-8 解码失败: invalid utf-8 sequence of 1 bytes from index 0"},
      {"pack30/data/cut.enc", "UTF-8 解码失败: incomplete utf-8 byte sequence from index 6"},
  };
  for (const auto& c : cases) {
    const Result<std::string> result = read_pack_json(*state, "30", c.rel);
    EXPECT_FALSE(result.ok()) << c.rel;
    EXPECT_EQ(text_of(result), c.message);
  }
}

TEST(ReadPackJsonFallback, ShowsTheFallbackDataDirectory) {
  // Without a data directory the message shows "." in its place.
  const auto state =
      make_app_state(std::nullopt, "/nonexistent-kelvarin-install", "/nonexistent-kelvarin-dev");
  EXPECT_EQ(text_of(read_pack_json(*state, "30", "pack30/data/kelvarin-test-missing.enc")),
            "未找到文件: pack30/data/kelvarin-test-missing.enc (data_dir=.)");
}

TEST_F(ReadPackJson, ADocumentTooLargeForThePageFailsWithItsSizeBeforeItIsRead) {
  constexpr std::uintmax_t kLimit = std::uintmax_t{512} << 20;
  // One byte over the limit, then 2,150,000,000 bytes, which exceeds the signed 32-bit maximum of
  // 2,147,483,647.
  for (const std::uintmax_t size : {kLimit + 1, std::uintmax_t{2150} * 1000 * 1000}) {
    write_file(tmp / "data/pack30/data/big.enc", "");
    std::filesystem::resize_file(tmp / "data/pack30/data/big.enc", size);  // sparse: no disk, no memory
    EXPECT_EQ(
        text_of(read_pack_json(*state, "30", "pack30/data/big.enc")),
        "读取失败: 文件过大 (" + std::to_string(size) + " 字节, 上限 " + std::to_string(kLimit) + " 字节)");
  }
}

}  // namespace
}  // namespace kelvarin
