/*
 * Tests which listed names count as a day's daily backup.
 */
#include "storage/backup.h"

#include <gtest/gtest.h>

TEST(DailyBackupListed, OnlyADailyBackupOfThatDayCounts) {
  // A name of that date without "_auto" does not count, nor does an "_auto" name of the day before
  // or after; an empty list never counts.
  const std::pair<std::string, bool> cases[] = {
      {"Velmora_Kestova_Free_v1_20250401_100000_auto.sqlite3", true},
      {"Velmora_Kestova_Free_v1_20250401_235959_auto.sqlite3", true},
      {"Velmora_Kestova_Free_v1_20250401_100000_1743501600000000000.sqlite3", false},
      {"Velmora_Kestova_Free_v1_20250401_100000_1_before_restore.sqlite3", false},
      {"Velmora_Kestova_Free_v1_20250331_100000_auto.sqlite3", false},
      {"Velmora_Kestova_Free_v1_20250402_000000_auto.sqlite3", false},
  };
  for (const auto& [name, listed] : cases) {
    EXPECT_EQ(dailyBackupListed({BackupItem{name, 1, ""}}, "20250401"), listed) << name;
  }
  EXPECT_FALSE(dailyBackupListed({}, "20250401"));
}
