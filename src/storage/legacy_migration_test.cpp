/*
 * Tests readLines on raw byte inputs, sqliteReadOnlyFileURI on two awkward paths, and MigrateV02
 * against a release-0.2 database built by hand in a folder whose name is full of URI characters.
 * The LinesFile fixture writes bytes to one file in a scratch folder and gathers every line
 * readLines hands over, or returns its error. The MigrateV02 test checks three things after the
 * copy: the source file's write time is unchanged, a lead marked do-not-call is blocked, and the
 * source attachment is gone.
 */
#include "storage/legacy_migration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/scratch_store.h"

namespace fs = std::filesystem;

namespace {

class LinesFile : public ::testing::Test {
 protected:
  // Binary mode keeps "\r\n" bytes as written on every platform, so the carriage-return cases test
  // readLines rather than text-mode translation; the temporary stream is closed at the end of the
  // statement, before anything reads the file.
  void write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  Result<std::vector<std::string>> lines() {
    std::vector<std::string> got;
    // Each view is copied into an owned string, so the collected lines do not depend on readLines'
    // buffer.
    Status read = readLines(path, [&](std::string_view line) {
      got.emplace_back(line);
      return OkStatus();
    });
    if (!read.ok()) return read.error();
    return got;
  }
  ScratchStore scratch{"lines"};
  // Nothing in the fixture creates this file; it exists only after write(), which the missing-file
  // test relies on.
  fs::path path = scratch.get()->dir / "leads.jsonl";
};

TEST_F(LinesFile, SplitsOnLineFeedsDroppingCarriageReturnsAndKeepsBlankLines) {
  using V = std::vector<std::string>;
  // A lone "\r" not followed by "\n" stays in the line, and "\n" gives one empty line while ""
  // gives none, so a final line feed does not open an extra line.
  const std::pair<std::string, V> cases[] = {
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb", V{"a", "b"}},
      {"a\n\n\r\nb\n", V{"a", "", "", "b"}},
      {"a\rb\n", V{"a\rb"}},
      {"", V{}},
      {"\n", V{""}},
  };
  // Each write truncates the file, so one case's bytes never reach the next.
  for (const auto& [bytes, want] : cases) {
    write(bytes);
    Result<V> got = lines();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value(), want) << bytes;
  }
}

TEST_F(LinesFile, AMissingFileHasNoLinesAndTooLongALineFails) {
  EXPECT_TRUE(lines().ok() && lines().value().empty());

  // Both lines are exactly the limit; the first also carries a "\r" before its "\n", so passing
  // shows the dropped carriage return is not counted against it.
  std::string longest(kMaxLineBytes, 'x');
  write(longest + "\r\n" + longest);
  Result<std::vector<std::string>> fits = lines();
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(fits.value().size(), 2u);
  // One byte over, once as a first line ended by "\n" and once as a last line without one; both
  // must fail.
  for (const std::string& tooLong : {longest + "x\n", "a\n" + longest + "x"}) {
    write(tooLong);
    EXPECT_FALSE(lines().ok());
  }
}

TEST_F(LinesFile, TheFirstFailureOfTheHandlerStopsTheReading) {
  write("a\nb\nc\n");
  int seen = 0;
  Status read = readLines(path, [&](std::string_view line) -> Status {
    ++seen;
    // Failing on "b" must keep "c" from ever reaching the handler, hence two calls.
    return line == "b" ? Status(Error("stop")) : OkStatus();
  });
  EXPECT_EQ(read.error().message(), "stop");
  EXPECT_EQ(seen, 2);
}

// Space, '#', '?' and '%' must be percent-encoded, or SQLite would read them as a fragment, a
// query or an escape and open a different file.
TEST(SQLiteReadOnlyFileURI, EncodesThePathAndAsksForReadOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(C:\Users\山田\AppData\Roaming\VelmoraKestovaLiteV02Preview\kestova.sqlite3)",
       "file:///C:/Users/%E5%B1%B1%E7%94%B0/AppData/Roaming/VelmoraKestovaLiteV02Preview/"
       "kestova.sqlite3?mode=ro"},
      {"/home/a b/x#y?z%w.sqlite3", "file:///home/a%20b/x%23y%3Fz%25w.sqlite3?mode=ro"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(sqliteReadOnlyFileURI(path), uri);
}

// SQLite must read the file the URI names, however odd its folder's name, and
// never write to it.
TEST(MigrateV02, AttachesAFolderWithAnyNameReadOnly) {
  ScratchStore scratch("v02");
  Store& store = *scratch.get();
  // Every character that means something in a URI; Windows allows no '?' in a name.
  fs::path folder = store.dir / fs::path(u8"旧 データ #1?x=%41&mode=rw");
  std::error_code noQuestionMark;
  // Where the '?' name can't be made, a name without '?' keeps the other awkward characters.
  if (!fs::create_directories(folder, noQuestionMark)) {
    folder = store.dir / fs::path(u8"旧 データ #1 x=%41&mode=rw");
    fs::create_directories(folder);
  }
  {
    // The block ends the old connection's lifetime before the copy opens the file.
    Result<NativeConn> old = NativeConn::openNative((folder / "kestova.sqlite3").string());
    ASSERT_TRUE(old.ok());
    for (const char* sql :
         {"CREATE TABLE leads (id INTEGER PRIMARY KEY, name TEXT, trade_name TEXT, phone TEXT, "
          "industry TEXT, address TEXT, city TEXT, contact_name TEXT, status TEXT, memo TEXT, "
          "callback_at TEXT, appointment_at TEXT, do_not_call INTEGER, import_key TEXT)",
          "CREATE TABLE calls (id TEXT PRIMARY KEY, lead_id INTEGER, called_at TEXT, result "
          "TEXT, memo TEXT, callback_at TEXT, appointment_at TEXT, contact_name TEXT, "
          "idempotency_key TEXT)",
          "INSERT INTO leads VALUES (7, 'A社', '', '03-1111-2222', '', '', '', '', '未架電', '', "
          "'', '', 1, 'a|0311112222|')"}) {
      ASSERT_TRUE(old.value().Exec(sql).ok()) << sql;
    }
  }
  // An unchanged write time shows the attachment wrote nothing to the source.
  auto before = fs::last_write_time(folder / "kestova.sqlite3");
  Result<V02MigrationResult> copied = MigrateV02(store, folder);
  ASSERT_TRUE(copied.ok()) << copied.error().message();
  EXPECT_EQ(copied.value().leads, 1);
  EXPECT_EQ(fs::last_write_time(folder / "kestova.sqlite3"), before);
  // store.scalar is called with the mutex held, as the clearing code does.
  std::lock_guard<std::mutex> lock(store.mu);
  // The inserted lead has do_not_call = 1.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM dnc_numbers").value(), 1)
      << "a marked number is blocked at once";
  EXPECT_EQ(store.scalar("SELECT count(*) FROM pragma_database_list WHERE name = 'source_v02'").value(), 0)
      << "the old file was detached";
}

}  // namespace
