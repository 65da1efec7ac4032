// The stream WebKit reads a long answer from: its part of the file, and an error when the file shrinks.
#include "shell/file_input_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kelvarin {
namespace {

TEST(FileInputStream, ReadsItsPartAndFailsWhenTheFileShrinks) {
  const auto path = std::filesystem::path(::testing::TempDir()) / ("stream-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  const auto file = std::make_shared<const OpenFile>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file->fd(), 0);

  char buffer[64];
  gsize got = 0;
  GError* error = nullptr;
  // Offset 4 and length 8 cover bytes 4 to 11, "456789ab". The buffer has room for more, so it is
  // the stream that stops there.
  GInputStream* whole = shell::file_input_stream_new(FileStream{file, 4, 8});
  ASSERT_TRUE(g_input_stream_read_all(whole, buffer, sizeof buffer, &got, nullptr, &error));
  EXPECT_EQ(std::string(buffer, got), "456789ab");
  g_object_unref(whole);

  // A second stream on the same open file starts at offset 4 again, although the first has read
  // past it.
  GInputStream* cut = shell::file_input_stream_new(FileStream{file, 4, 8});
  EXPECT_EQ(g_input_stream_read(cut, buffer, 3, nullptr, &error), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // Three of the eight bytes are read, so the next is at offset 7, beyond the new end of 6. Five
  // are still owed: the read must give -1, as 0 would mean a normal end.
  std::filesystem::resize_file(path, 6);
  EXPECT_EQ(g_input_stream_read(cut, buffer, sizeof buffer, nullptr, &error), -1) << "no early end of stream";
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "file shrank while being read");
  g_error_free(error);
  g_object_unref(cut);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kelvarin
