/*
 * Tests TempDir on POSIX: distinct folders, their place and name, mode 0700, recursive removal,
 * and failure when the temporary folder is missing.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(TempDir, PrivateUniqueAndRemovedWithItsContent) {
  fs::path kept;
  {
    Result<std::unique_ptr<TempDir>> a = TempDir::create("kestova-temp-test-");
    Result<std::unique_ptr<TempDir>> b = TempDir::create("kestova-temp-test-");
    ASSERT_TRUE(a.ok() && b.ok());
    kept = a.value()->path();
    EXPECT_NE(kept, b.value()->path());
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(kept.filename().string().rfind("kestova-temp-test-", 0), 0u);
    // Masking with perms::all drops the special bits, so the folder must be exactly owner read,
    // write and execute.
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
    // A nested folder and a file check that destruction removes content, not just an empty folder.
    fs::create_directory(kept / "inner");
    std::ofstream(kept / "inner" / "file") << "x";
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, MissingSystemFolderIsAnError) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate getenv's pointer. TMPDIR is restored before
  // the check, so later tests see the old value.
  std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", "/nonexistent/kestova-tmp", 1);
  Result<std::unique_ptr<TempDir>> made = TempDir::create("x-");
  if (saved) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(made.ok());
}

}  // namespace
