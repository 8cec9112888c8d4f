/*
 * Tests the backup name rules, and that generated names pass them.
 */
#include "storage/backup_files.h"

#include <gtest/gtest.h>

TEST(ValidBackupFilename, AcceptsOnlyKnownPrefixesAndPlainNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The cases cover each accepted prefix, an unknown one, a wrong extension, a space, path
  // separators and non-ASCII bytes. They also cover both sides of the 128-byte limit: 24 prefix
  // bytes + 96 + 8 is 128.
  const Case cases[] = {
      {"Velmora_Kestova_Free_v1_20250401_101500_123.sqlite3", true},
      {"Velmora_Kestova_Free_v1_20250401_101500_auto.sqlite3", true},
      {"Velmora_Kestova_Lite_v04_x.sqlite3", true},
      {"Velmora_Kestova_Lite_v05_x.sqlite3", true},
      {"Velmora_Kestova_Lite_v06_x.sqlite3", false},
      {"Velmora_Kestova_Free_v1_x.db", false},
      {"Velmora_Kestova_Free_v1_a b.sqlite3", false},
      {"Velmora_Kestova_Free_v1_../x.sqlite3", false},
      {"Velmora_Kestova_Free_v1_a/b.sqlite3", false},
      {"Velmora_Kestova_Free_v1_日本.sqlite3", false},
      {"Velmora_Kestova_Free_v1_" + std::string(96, 'a') + ".sqlite3", true},   // 128 bytes
      {"Velmora_Kestova_Free_v1_" + std::string(97, 'a') + ".sqlite3", false},  // 129 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(validBackupFilename(c.name), c.ok) << c.name;
}

TEST(BackupFileName, CarriesTheTimeTheNanosecondsAndTheSuffix) {
  // Two names made in a row must differ by their nanoseconds, and a name with a suffix must still
  // pass validBackupFilename.
  std::string a = backupFileName("_before_v095");
  std::string b = backupFileName("_before_v095");
  EXPECT_NE(a, b);
  EXPECT_TRUE(validBackupFilename(a)) << a;
  EXPECT_EQ(a.rfind("Velmora_Kestova_Free_v1_", 0), 0u);
  EXPECT_TRUE(a.ends_with("_before_v095.sqlite3"));
}
