// The progress line of kelvarin-pack: silent when not enabled, redrawn in place and throttled when it is.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using kelvarin::pack::Progress;

// What a Progress wrote to a temporary file.
std::string written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) out.push_back(static_cast<char>(c));
  return out;
}

TEST(Progress, DisabledWritesNothing) {
  std::FILE* f = std::tmpfile();
  {
    Progress p("checking", f, false);
    p.callback()(1, 2);
    p.update(2, 2);
  }
  EXPECT_EQ(written(f), "");
  std::fclose(f);
}

TEST(Progress, DrawsInPlaceAndClearsTheLineWhenDone) {
  std::FILE* f = std::tmpfile();
  {
    Progress p("checking", f, true);
    p.update(1, 4);
    p.finish();
    p.finish();  // a second finish (and the destructor's) adds nothing
  }
  EXPECT_EQ(written(f), "\rchecking 1/4 (25%)\x1b[K\r\x1b[K");
  std::fclose(f);
}

TEST(Progress, ThrottlesRedrawsButAlwaysShowsTheLastUnit) {
  std::FILE* f = std::tmpfile();
  std::string out;
  {
    Progress p("writing", f, true);
    for (std::size_t k = 1; k <= 1000; ++k) p.update(k, 1000);
    out = written(f);
  }
  EXPECT_EQ(out.rfind("\rwriting 1/1000 (0%)", 0), 0u) << out.substr(0, 80);
  EXPECT_NE(out.find("\rwriting 1000/1000 (100%)\x1b[K"), std::string::npos);
  // A thousand quick updates make a handful of redraws, not a thousand.
  std::size_t redraws = 0;
  for (char c : out) redraws += c == '\r';
  EXPECT_LT(redraws, 50u) << redraws;
  std::fclose(f);
}

TEST(Progress, NothingShownMeansNothingToClear) {
  std::FILE* f = std::tmpfile();
  { Progress p("idle", f, true); }
  EXPECT_EQ(written(f), "");
  std::fclose(f);
}

}  // namespace
