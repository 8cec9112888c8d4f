/*
 * Checks NativeConn against a fresh in-memory database that holds one table t. Column a has no
 * declared type, so it keeps whatever type is inserted, while b is TEXT. The cases cover Exec
 * stopping after the first statement of a script, how each stored type comes back from Query, text
 * with embedded zero bytes, empty results and no-op updates, error messages, the column limit, a
 * failed open, and the conversions done by dbint.
 */
#include "storage/native_conn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace {

class NativeConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<NativeConn> c = NativeConn::openNative(":memory:");
    ASSERT_TRUE(c.ok()) << c.error().message();
    // openNative answers the connection by value inside a Result, and NativeConn cannot be copied,
    // so it is moved into the fixture.
    db = std::move(c.value());
    ASSERT_TRUE(db.Exec("CREATE TABLE t (a, b TEXT)").ok());
  }
  NativeConn db;
};

TEST_F(NativeConnTest, ExecRunsOnlyTheFirstStatementOfAScript) {
  Result<int64_t> r = db.Exec("INSERT INTO t(a) VALUES (1); INSERT INTO t(a) VALUES (2)");
  ASSERT_TRUE(r.ok());
  // Only the first INSERT is counted and run; the statement after the ';' never executes, so the
  // table holds one row.
  EXPECT_EQ(r.value(), 1);
  Result<Rows> rows = db.Query("SELECT count(*) FROM t");
  EXPECT_EQ(dbint(rows.value()[0], 0), 1);
}

TEST_F(NativeConnTest, QueryReturnsIntegersNullsAndTextsOfEveryOtherType) {
  // The expression 1.5 == 1.5 is a bool, so it selects the Param(bool) constructor and binds as
  // the integer 1.
  ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (?, ?)", {1.5 == 1.5, "x"}).ok());
  ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (1.5, NULL)").ok());
  // This blob has a zero byte inside it; Query must return all four bytes rather than cutting the
  // value at the zero.
  ASSERT_TRUE(db.Exec("INSERT INTO t VALUES (x'41420043', '')").ok());
  Result<Rows> rows = db.Query("SELECT a, b FROM t ORDER BY rowid");
  ASSERT_TRUE(rows.ok());
  const Rows& r = rows.value();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::get<int64_t>(r[0][0]), 1);  // boolean true binds as 1
  EXPECT_EQ(std::get<std::string>(r[0][1]), "x");
  // Column a has no declared type, so the REAL 1.5 stays a REAL and comes back as its text
  // rendering; dbint then yields 0 because "1.5" is not a base-10 integer.
  EXPECT_EQ(std::get<std::string>(r[1][0]), "1.5");
  EXPECT_EQ(dbint(r[1], 0), 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r[1][1]));
  EXPECT_EQ(std::get<std::string>(r[2][0]), std::string("AB\0C", 4));  // blob bytes as text
  EXPECT_EQ(std::get<std::string>(r[2][1]), "");
}

TEST_F(NativeConnTest, TextWithNulIsStoredWithItsWholeLength) {
  std::string withNul("a\0b", 3);
  ASSERT_TRUE(db.Exec("INSERT INTO t(b) VALUES (?)", {withNul}).ok());
  // Casting to BLOB makes length() count bytes rather than characters, so 3 shows the zero byte
  // and the byte after it were both bound.
  Result<Rows> rows = db.Query("SELECT length(CAST(b AS BLOB)) FROM t");
  EXPECT_EQ(dbint(rows.value()[0], 0), 3);
}

TEST_F(NativeConnTest, EmptyResultsAndNoOpUpdatesAreNotErrors) {
  Result<Rows> rows = db.Query("SELECT a FROM t WHERE a = ?", {42});
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows.value().empty());
  Result<int64_t> changed = db.Exec("UPDATE t SET a = 1 WHERE a = 2");
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(changed.value(), 0);
}

TEST_F(NativeConnTest, ErrorsCarryTheCodeAndSQLiteMessage) {
  Result<Rows> r = db.Query("SELECT nope FROM t");
  ASSERT_FALSE(r.ok());
  // Code 1 is SQLITE_ERROR, and the message follows the err() format followed by SQLite's own
  // text.
  EXPECT_EQ(r.error().message(), "SQLite error 1: no such column: nope");
  ASSERT_TRUE(db.Exec("CREATE UNIQUE INDEX u ON t(a)").ok());
  ASSERT_TRUE(db.Exec("INSERT INTO t(a) VALUES (7)").ok());
  Result<int64_t> dup = db.Exec("INSERT INTO t(a) VALUES (7)");
  ASSERT_FALSE(dup.ok());
  // rfind with position 0 is a prefix test, so only the start of the constraint message is fixed
  // here.
  EXPECT_EQ(dup.error().message().rfind("SQLite error 19: UNIQUE constraint failed", 0), 0u);
}

TEST_F(NativeConnTest, QueriesWithTooManyColumnsAreRefused) {
  std::string sql = "SELECT 1";
  // "SELECT 1" plus kMaxResultColumns more ",1" gives 129 result columns, which is one above the
  // limit.
  for (int i = 1; i <= kMaxResultColumns; ++i) sql += ",1";
  Result<Rows> r = db.Query(sql);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "column limit exceeded");
}

TEST(NativeConnOpen, AFolderThatDoesNotExistFailsWithTheOpenCode) {
  // The folder does not exist, so the open fails even though create is requested, and the error
  // starts with the open-code prefix.
  Result<NativeConn> c = NativeConn::openNative("/nonexistent-folder-for-test/x.sqlite3");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message().rfind("sqlite3_open_v2 code=", 0), 0u);
}

TEST(DbInt, ConvertsEveryKindOfValue) {
  struct Case {
    Value v;
    int64_t want;
  };
  // "+8" parses with its sign, "1.5", "abc" and "" are not integers, and twenty digits overflow,
  // so they clamp to the int64 bounds.
  const Case cases[] = {
      {int64_t{42}, 42},
      {std::monostate{}, 0},
      {std::string("123"), 123},
      {std::string("-7"), -7},
      {std::string("+8"), 8},
      {std::string("1.5"), 0},
      {std::string("abc"), 0},
      {std::string(""), 0},
      {std::string("99999999999999999999"), std::numeric_limits<int64_t>::max()},
      {std::string("-99999999999999999999"), std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbint(Row{c.v}, 0), c.want);
  }
  // An index past the end of the row counts as absent and yields 0.
  EXPECT_EQ(dbint(Row{}, 3), 0);
}

}  // namespace
