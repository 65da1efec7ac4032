// The automation build's command line, as WebKitWebDriver passes it from the session's capabilities.
#include <gtest/gtest.h>

#include <vector>

#include "automation.h"

namespace kelvarin {
namespace {

Result<AutomationArgs> parse(std::vector<std::string> words) {
  // Stands in for argv[0]; it has to go in before the pointers below are taken, since inserting
  // moves the strings.
  words.insert(words.begin(), "kelvarin-automation");
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which live until the parse returns. No null
  // pointer ends the array, so argc alone gives its length.
  for (auto& word : words) argv.push_back(word.data());
  return parse_automation_args(static_cast<int>(argv.size()), argv.data());
}

TEST(AutomationArgsTest, TakesEveryOptionInAnyOrder) {
  const auto parsed = parse({"--data-dir", "/tmp/d", "--automation", "--trace-file", "/tmp/t"});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_TRUE(parsed.value().automation);
  EXPECT_EQ(parsed.value().data_dir, std::filesystem::path("/tmp/d"));
  EXPECT_EQ(parsed.value().trace_file, std::filesystem::path("/tmp/t"));
}

TEST(AutomationArgsTest, NothingGivenMeansAPlainWindow) {
  const auto parsed = parse({});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_FALSE(parsed.value().automation);
  EXPECT_FALSE(parsed.value().data_dir);
}

TEST(AutomationArgsTest, TheLastArgumentMayBeALinkToStartOn) {
  const auto parsed = parse({"--automation", "--data-dir", "/tmp/d", "kelvarin:map/2000?x=1&y=2"});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value().link, "kelvarin:map/2000?x=1&y=2");
  EXPECT_EQ(parsed.value().data_dir, std::filesystem::path("/tmp/d"));
  // A malformed link is still the link: the window says what is wrong with it.
  EXPECT_EQ(parse({"kelvarin:map/x"}).value().link, "kelvarin:map/x");
  EXPECT_FALSE(parse({"--automation"}).value().link);
  // Only the last, and never in place of an option's value.
  EXPECT_EQ(parse({"kelvarin:map/1", "--automation"}).error(), "unknown option kelvarin:map/1");
  EXPECT_EQ(parse({"--data-dir", "kelvarin:map/1"}).value().data_dir, std::filesystem::path("kelvarin:map/1"));
}

TEST(AutomationArgsTest, RejectsUnknownOptionsAndMissingValues) {
  // The error quotes the whole word, "=9" included, and the accepted option before it does not
  // hide it.
  EXPECT_EQ(parse({"--automation", "--port=9"}).error(), "unknown option --port=9");
  EXPECT_EQ(parse({"--data-dir"}).error(), "missing value for --data-dir");
  // A value option placed last has no word left to take.
  EXPECT_EQ(parse({"--automation", "--trace-file"}).error(), "missing value for --trace-file");
}

}  // namespace
}  // namespace kelvarin
