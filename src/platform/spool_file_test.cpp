/*
 * Checks that a spool file gives back appended bytes unchanged and in order. Three parts of about
 * 70,000 bytes each, read through a 50,000-byte buffer, make reads straddle part boundaries. The
 * final n of 0 tells the end of the data apart from an error.
 */
#include "platform/spool_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SpoolFile, GivesBackWhatWasAppendedFromTheStart) {
  Result<std::unique_ptr<SpoolFile>> made = SpoolFile::Create();
  ASSERT_TRUE(made.ok()) << made.error().message();
  SpoolFile& file = *made.value();
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    std::string part = "part " + std::to_string(i) + "\r\n" + std::string(70000, char('a' + i));
    ASSERT_TRUE(file.append(part).ok());
    expected += part;
  }
  std::string back;
  char buffer[50000];
  long long n = 0;
  while ((n = file.read(buffer, sizeof buffer)) > 0) back.append(buffer, size_t(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(back, expected);
}

}  // namespace
