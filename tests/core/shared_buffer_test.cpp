/*
 * Checks that reading a file yields a shared buffer with its exact bytes, or an error carrying the
 * system's code and text. Slices are then checked as views into such a buffer.
 */
#include "core/shared_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/file_read.h"
#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;

TEST(ReadFile, ReadsWholeFilesOfEverySizeExactly) {
  TempDir dir;
  // Empty, a single byte, both sides of a 4096-byte page, and two large files, the last ending
  // three bytes past a round size.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
    const std::string content = testing::pattern_bytes(size, static_cast<std::uint32_t>(size));
    testing::write_file(dir / "f", content);
    const auto read = read_file(dir / "f");
    ASSERT_TRUE(read) << size;
    EXPECT_EQ(read.value()->view(), content) << size;
  }
}

TEST(ReadFile, ReadsFilesThatReportNoSize) {
  // procfs files stat as empty but have content: the reader must not trust the size.
  const auto read = read_file("/proc/self/status");
  ASSERT_TRUE(read);
  EXPECT_NE(read.value()->view().find("Name:"), std::string_view::npos);
}

TEST(ReadFile, ReportsTheSystemsDescriptionOnFailure) {
  TempDir dir;
  const auto directory = read_file(dir.path());
  ASSERT_FALSE(directory);
  // Linux lets a directory be opened for reading, so this failure may surface only after a
  // successful open.
  EXPECT_EQ(directory.code(), std::error_code(EISDIR, std::system_category()));
  EXPECT_EQ(directory.error(), "Is a directory");

  const auto missing = read_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.code(), std::error_code(ENOENT, std::system_category()));
}

TEST(Slice, IsAWindowOntoTheSharedBytes) {
  const SharedBuffer buffer = Buffer::copy_of("0123456789");
  // Offset 3 and length 4 cover bytes 3 to 6.
  const Slice middle{buffer, 3, 4};
  EXPECT_EQ(middle.view(), "3456");
  // Equal pointers prove that the slice did not copy the bytes.
  EXPECT_EQ(middle.data(), buffer->data() + 3);
  EXPECT_EQ(Slice::whole(buffer).view(), "0123456789");
  EXPECT_EQ(Slice::whole(Buffer::copy_of("")).size(), 0u);
  EXPECT_NE(Slice{}.data(), nullptr);  // an empty body still has a valid pointer to hand to C APIs
}

}  // namespace
}  // namespace kelvarin
