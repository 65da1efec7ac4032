// open_beneath and open_within on both of their ways (openat2 and the portable walk): the same answer for
// every path.
#include "core/open_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "test_support.h"

namespace kelvarin {
namespace {

using testing::TempDir;
using testing::write_file;

// What opening rel below dir gives: the file's first bytes, or the errno name.
std::string outcome(int dir_fd, const std::string& rel, int flags, const TrustedDirs* trusted = nullptr) {
  // A null trusted selects open_beneath; otherwise open_within also gets the callback that
  // supplies extra allowed directories.
  const int fd = trusted ? open_within(dir_fd, rel, flags, *trusted) : open_beneath(dir_fd, rel, flags);
  if (fd < 0) return std::string("errno ") + strerrorname_np(errno);
  char buffer[32];
  // Opening a directory read-only succeeds and the read then fails with EISDIR, so that case is
  // reported as opened rather than as a failed open.
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n < 0 ? std::string("opened, ") + strerrorname_np(errno)
               : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(OpenBeneath, BothWaysGiveTheSameAnswer) {
  TempDir tmp;
  write_file(tmp / "root/dir/file", "file");
  write_file(tmp / "root/dir/sub/deep", "deep");
  write_file(tmp / "outside", "outside");
  std::filesystem::create_symlink("file", tmp / "root/dir/same");
  std::filesystem::create_symlink("sub/", tmp / "root/dir/to-sub");
  // Climbs from root/dir/sub to root and down again, so it never passes the root and is followed.
  std::filesystem::create_symlink("../../dir/file", tmp / "root/dir/sub/up");
  std::filesystem::create_symlink("../../outside", tmp / "root/dir/out");
  // Its target lies inside the root, yet the expected answer is EXDEV: open_beneath refuses this
  // absolute link, while open_within follows the same one below.
  std::filesystem::create_symlink((tmp / "root/dir/file").string(), tmp / "root/dir/absolute");
  std::filesystem::create_symlink("loop", tmp / "root/dir/loop");
  std::filesystem::create_symlink("missing", tmp / "root/dir/dangling");
  // The trailing slash demands a directory, so following this link to a regular file gives
  // ENOTDIR.
  std::filesystem::create_symlink("file/", tmp / "root/dir/file-as-dir");
  const int root = ::open((tmp / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);

  struct Case {
    std::string rel;
    std::string expected;
  };
  // What counts is whether the walk passes the root at some step, not the mere presence of dots:
  // dir/../dir/file returns to the root and stays valid, while the second step up in
  // dir/../../outside leaves it. The 300-character name exceeds the usual 255-byte limit for one
  // component.
  const Case cases[] = {
      {"dir/file", "file"},
      {"./dir//./file", "file"},
      {"dir/sub/../file", "file"},
      {"dir/same", "file"},
      {"dir/to-sub/deep", "deep"},
      {"dir/to-sub/../file", "file"},
      {"dir/sub/up", "file"},
      {"dir/../dir/file", "file"},
      {"dir", "opened, EISDIR"},
      {"dir/", "opened, EISDIR"},
      {"", "opened, EISDIR"},
      {"dir/missing", "errno ENOENT"},
      {"dir/file/", "errno ENOTDIR"},
      {"dir/file/x", "errno ENOTDIR"},
      {"dir/file-as-dir", "errno ENOTDIR"},
      {"dir/dangling", "errno ENOENT"},
      {"dir/loop", "errno ELOOP"},
      {"..", "errno EXDEV"},
      {"../outside", "errno EXDEV"},
      {"dir/../../outside", "errno EXDEV"},
      {"dir/out", "errno EXDEV"},
      {"dir/absolute", "errno EXDEV"},
      {"/dir/file", "errno EXDEV"},
      {std::string(300, 'x'), "errno ENAMETOOLONG"},
  };
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "portable walk" : "openat2");
    force_portable_beneath_walk(walk);
    for (const Case& c : cases) EXPECT_EQ(outcome(root, c.rel, O_RDONLY), c.expected) << c.rel;
  }
  // The switch outlives the call, so it is put back for tests that run later in the same process.
  force_portable_beneath_walk(false);
  ::close(root);
}

// open_within follows links of any form and judges where they end: at or below the directory or a trusted
// one is served, anywhere else is EXDEV, and what lies elsewhere is never opened for real (a FIFO without a
// reader, opened for writing, would fail with ENXIO).
TEST(OpenWithin, ServesWhatEndsInsideWhateverTheWay) {
  TempDir tmp;
  write_file(tmp / "root/dir/file", "file");
  write_file(tmp / "other/shared", "shared");
  write_file(tmp / "outside", "outside");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((tmp / "root/dir/fifo").c_str(), 0600), 0);
  const auto link = [&tmp](const char* name, const std::filesystem::path& target) {
    std::filesystem::create_symlink(target, tmp / "root/dir" / name);
  };
  link("absolute", tmp / "root/dir/file");
  link("absolute-dir", tmp / "root/dir");
  link("out-and-in", "../../root/dir/file");
  link("to-other", tmp / "other/shared");
  link("to-other-dir", tmp / "other");
  link("out", tmp / "outside");
  // Leads to the parent of the root, so a path through it is outside until it comes back down:
  // dir/up/outside is refused, dir/up/root/dir/file is served.
  link("up", tmp.path());
  link("fifo-out", tmp / "fifo");
  link("fifo-in", tmp / "root/dir/fifo");
  link("climb", "../../outside");
  const int root = ::open((tmp / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  int asked = 0;
  // Names the trusted directory by device and inode, so its identity does not depend on the path
  // used to reach it; a failed stat yields an empty list. The counter records how often the list
  // was asked for.
  const TrustedDirs trusted = [&tmp, &asked] {
    ++asked;
    struct stat info {};
    if (::stat((tmp / "other").c_str(), &info) != 0) return std::vector<DirId>{};
    return std::vector<DirId>{{info.st_dev, info.st_ino}};
  };

  struct Case {
    std::string rel;
    int flags;
    std::string expected;
  };
  // The place where the path ends decides, not the links passed: dir/to-other-dir/../outside steps
  // from the trusted directory to its parent and is refused. O_NONBLOCK makes the open of a FIFO
  // without a reader fail with ENXIO instead of waiting, which shows that the inner one was really
  // opened.
  const Case cases[] = {
      {"dir/file", O_RDONLY, "file"},
      {"dir/absolute", O_RDONLY, "file"},
      {"dir/absolute-dir/file", O_RDONLY, "file"},
      {"dir/absolute-dir/absolute-dir/../dir/file", O_RDONLY, "file"},
      {"dir/out-and-in", O_RDONLY, "file"},
      {"dir/to-other", O_RDONLY, "shared"},
      {"dir/to-other-dir/shared", O_RDONLY, "shared"},
      {"dir/to-other-dir/../outside", O_RDONLY, "errno EXDEV"},
      {"dir/out", O_RDONLY, "errno EXDEV"},
      {"dir/up/outside", O_RDONLY, "errno EXDEV"},
      {"dir/up", O_RDONLY, "errno EXDEV"},
      {"dir/climb", O_RDONLY, "errno EXDEV"},
      {"..", O_RDONLY, "errno EXDEV"},
      {"dir/up/root/dir/file", O_RDONLY, "file"},
      {"dir/fifo-out", O_WRONLY | O_NONBLOCK, "errno EXDEV"},
      {"dir/fifo-in", O_WRONLY | O_NONBLOCK, "errno ENXIO"},
  };
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "portable walk" : "openat2");
    force_portable_beneath_walk(walk);
    for (const Case& c : cases) EXPECT_EQ(outcome(root, c.rel, c.flags, &trusted), c.expected) << c.rel;
    // Only links that lead out ask for the trusted directories.
    asked = 0;
    // This path meets no link, so the counter, reset after the table's lookups, must stay at zero.
    EXPECT_EQ(outcome(root, "dir/file", O_RDONLY, &trusted), "file");
    EXPECT_EQ(asked, 0);
  }
  force_portable_beneath_walk(false);
  ::close(root);
}

}  // namespace
}  // namespace kelvarin
