#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/permissions.h"
#include "util/private_file.h"

namespace {

namespace fs = std::filesystem;

// A private folder under the system's temporary folder, removed afterwards. The
// name has Japanese characters, as an operator's profile folder may.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<fs::path> made = makeUniquePrivateDir(fs::temp_directory_path(), "kestova-files-");
    ASSERT_TRUE(made.ok()) << made.error().message();
    root = made.value();
    dir = root / fs::path(u8"山田 太郎");
    ASSERT_TRUE(makePrivateDir(dir).ok());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  fs::path root;
  fs::path dir;
};

TEST_F(PrivateFolder, AtomicWriteKeepsBytesAndReplacesAnExistingFile) {
  fs::path target = dir / fs::path(u8"設定.json");
  ASSERT_TRUE(writePrivateFileAtomic(target, "{\"a\":1}\n").ok());
  // Line ends stay LF: the next reader (and the next launch) sees exactly this.
  const std::string second = "{\"b\":2}\nline two\n\r\n";
  Status replaced = writePrivateFileAtomic(target, second);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  EXPECT_EQ(bytesOf(target), second);
  Result<FileRead> read = readWholeFile(target);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().content, second);
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(PrivateFolder, ReplaceFileMovesOverTheTarget) {
  fs::path from = dir / "new.tmp";
  fs::path to = dir / "current.json";
  std::ofstream(to, std::ios::binary) << "old";
  std::ofstream(from, std::ios::binary) << "new";
  ASSERT_TRUE(replaceFile(from, to).ok());
  EXPECT_EQ(bytesOf(to), "new");
  EXPECT_FALSE(fs::exists(from));
}

TEST_F(PrivateFolder, CreateNewRefusesAnExistingFileAndWritesBinary) {
  fs::path p = dir / "copy.sqlite3";
  Result<File> file = File::open(p, File::Mode::CreateNewPrivate);
  ASSERT_TRUE(file.ok()) << file.error().message();
  ASSERT_TRUE(file.value().writeAll(std::string("a\nb\0c", 5)).ok());
  ASSERT_TRUE(file.value().sync().ok());
  ASSERT_TRUE(file.value().close().ok());
  EXPECT_FALSE(File::open(p, File::Mode::CreateNewPrivate).ok());

  Result<File> in = File::open(p, File::Mode::ReadNoLinks);
  ASSERT_TRUE(in.ok());
  char buffer[16];
  Result<size_t> n = in.value().read(buffer, sizeof buffer);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buffer, n.value()), std::string("a\nb\0c", 5));
  EXPECT_EQ(in.value().read(buffer, sizeof buffer).value(), 0u);
}

TEST_F(PrivateFolder, FileInfoTellsFilesFromFoldersAndReportsMissingOnes) {
  fs::path p = dir / "backup.sqlite3";
  std::ofstream(p, std::ios::binary) << "12345";
  Result<FileInfo> file = fileInfo(p, false);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file.value().isRegular);
  EXPECT_EQ(file.value().size, 5);
  auto age = std::chrono::system_clock::now() - file.value().modified;
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));

  Result<FileInfo> folder = fileInfo(dir, true);
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder.value().isDirectory);
  EXPECT_FALSE(folder.value().isRegular);

  EXPECT_FALSE(fileInfo(dir / "missing", true).ok());
  EXPECT_TRUE(removeFile(dir / "missing").ok());
}

TEST_F(PrivateFolder, AppendedLogLinesKeepTheirLineEnds) {
  fs::path log = dir / "app.log";
  for (const char* line : {"first\n", "second\n"}) {
    std::FILE* f = openPrivateAppend(log);
    ASSERT_NE(f, nullptr);
    std::fputs(line, f);
    std::fclose(f);
  }
  EXPECT_EQ(bytesOf(log), "first\nsecond\n");
}

TEST_F(PrivateFolder, UniqueFoldersDoNotCollide) {
  Result<fs::path> a = makeUniquePrivateDir(dir, "restore-stage-");
  Result<fs::path> b = makeUniquePrivateDir(dir, "restore-stage-");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(a.value().filename().string().size(), std::string("restore-stage-").size() + 6);
  EXPECT_TRUE(makePrivateDir(a.value()).ok());  // an existing folder is fine
  EXPECT_FALSE(makePrivateDir(dir / "no" / "parent").ok());
}

}  // namespace
