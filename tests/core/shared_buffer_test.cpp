/*
 * Checks that read_file returns exact contents or the system's error code, and that a Slice views
 * a shared buffer without copying it. The read tests use real files, a procfs entry and a
 * directory, since each can report its size or fail in a different way.
 */
#include "shared_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;

TEST(ReadFile, ReadsWholeFilesOfEverySizeExactly) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
    // Seeding with the size gives each round different bytes, so content left in "f" by the round
    // before would not match.
    const std::string content = testing::pattern_bytes(size, static_cast<std::uint32_t>(size));
    testing::write_file(dir / "f", content);
    const FileRead read = read_file(dir / "f");
    // Size 0 must also give a buffer: a null one means failure, not an empty file.
    ASSERT_TRUE(read.bytes) << size;
    EXPECT_EQ(read.bytes->view(), content) << size;
  }
}

TEST(ReadFile, ReadsFilesThatReportNoSize) {
  // procfs files stat as empty but have content: the reader must not trust the size.
  const FileRead read = read_file("/proc/self/status");
  ASSERT_TRUE(read.bytes);
  EXPECT_NE(read.bytes->view().find("Name:"), std::string_view::npos);
}

TEST(ReadFile, ReportsTheSystemsDescriptionOnFailure) {
  TempDir dir;
  const FileRead directory = read_file(dir.path());
  EXPECT_FALSE(directory.bytes);
  EXPECT_EQ(directory.error, std::error_code(EISDIR, std::system_category()));
  EXPECT_EQ(directory.error.message(), "Is a directory");

  const FileRead missing = read_file(dir / "missing");
  EXPECT_FALSE(missing.bytes);
  EXPECT_EQ(missing.error, std::error_code(ENOENT, std::system_category()));
}

TEST(Slice, IsAWindowOntoTheSharedBytes) {
  const SharedBuffer buffer = Buffer::copy_of("0123456789");
  // Offset 3 and length 4 cover bytes 3 to 6. The pointer comparison below proves that they were
  // not copied.
  const Slice middle{buffer, 3, 4};
  EXPECT_EQ(middle.view(), "3456");
  EXPECT_EQ(middle.data(), buffer->data() + 3);
  EXPECT_EQ(Slice::whole(buffer).view(), "0123456789");
  EXPECT_EQ(Slice::whole(Buffer::copy_of("")).size(), 0u);
  EXPECT_NE(Slice{}.data(), nullptr);  // an empty body still has a valid pointer to hand to C APIs
}

}  // namespace
}  // namespace kelvarin
