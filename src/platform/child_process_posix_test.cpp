#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/temp_dir.h"
#include "platform/test_processes.h"

namespace {

using namespace std::chrono_literals;
using test_processes::endsSoon;

ChildResult runShell(const std::string& script, std::chrono::milliseconds limit = 0ms,
                     size_t outputLimit = 4 * 1024 * 1024) {
  ChildRun run;
  run.argv = {"/bin/sh", "-c", script};
  run.timeLimit = limit;
  run.outputLimit = outputLimit;
  Result<ChildResult> r = runChild(run);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? r.value() : ChildResult{};
}

TEST(RunChild, ExitCodesAndBothStreams) {
  struct Case {
    std::string script;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"exit 0", 0, "", ""},
      {"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
      {"printf 'a\\0b'; exit 255", 255, std::string("a\0b", 3), ""},
      {"cat; echo done", 0, "done\n", ""},  // standard input is empty, not ours
      {"kill -TERM $$", -1, "", ""},        // ended by a signal: no exit code
  };
  for (const Case& c : cases) {
    ChildResult r = runShell(c.script);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_FALSE(r.timedOut) << c.script;
  }
}

TEST(RunChild, LargeOutputOnBothStreamsDoesNotDeadlockAndIsCutAtTheLimit) {
  // Far more than a pipe holds on each stream: a reader that waited for the end of
  // standard output before reading standard error would wait forever. The limit
  // only keeps such a fault from hanging the test run.
  std::string script = "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; echo tail >&2";
  ChildResult whole = runShell(script, 120s);
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.out.size(), 1048576u);
  EXPECT_EQ(whole.err.size(), 1048576u + 5);

  ChildResult cut = runShell(script, 120s, 1000);
  EXPECT_EQ(cut.exitCode, 0);
  EXPECT_EQ(cut.out.size(), 1000u);
  EXPECT_EQ(cut.err.size(), 1000u);
}

TEST(RunChild, TimeLimitKillsTheChildAndWhatItStarted) {
  // The grandchild shares the pipes, so waiting for end of file alone would hang too.
  ChildResult r = runShell("sleep 30 & echo $!; echo $$; sleep 30", 2s);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  std::istringstream pids(r.out);
  pid_t grandchild = 0, child = 0;
  ASSERT_TRUE(pids >> grandchild >> child) << r.out;
  EXPECT_TRUE(endsSoon(child));
  EXPECT_TRUE(endsSoon(grandchild));
}

TEST(RunChild, LeftoversHoldingThePipesAreEndedWhenTheChildExits) {
  ChildResult r = runShell("sleep 30 & echo $!; exit 4");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 4);
  pid_t leftover = std::stoi(r.out);
  EXPECT_TRUE(endsSoon(leftover));
}

TEST(RunChild, WorkingFolder) {
  Result<std::unique_ptr<TempDir>> dir = TempDir::create("child-test-");
  ASSERT_TRUE(dir.ok());
  ChildRun run;
  run.argv = {"pwd"};
  run.workDir = dir.value()->path();
  Result<ChildResult> r = runChild(run);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().out, dir.value()->path().string() + "\n");
}

TEST(RunChild, ProgramNotFound) {
  for (std::string program : {"kestova-no-such-program", "/nonexistent/dir/prog"}) {
    ChildRun run;
    run.argv = {program};
    Result<ChildResult> r = runChild(run);
    ASSERT_FALSE(r.ok()) << program;
    EXPECT_NE(r.error().message().find(program), std::string::npos) << r.error().message();
  }
}

TEST(RunChild, NoDescriptorIsLeftBehind) {
  auto openDescriptors = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  };
  int before = openDescriptors();
  runShell("echo hi; echo there >&2");
  runShell("sleep 5", 50ms);
  ChildRun missing;
  missing.argv = {"kestova-no-such-program"};
  (void)runChild(missing);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(FindOnPath, FindsRunnableFilesOnly) {
  Result<std::unique_ptr<TempDir>> made = TempDir::create("path-test-");
  ASSERT_TRUE(made.ok());
  const std::filesystem::path& dir = made.value()->path();
  std::ofstream(dir / "runnable") << "#!/bin/sh\n";
  std::filesystem::permissions(dir / "runnable", std::filesystem::perms::owner_all);
  std::ofstream(dir / "plain") << "text\n";
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::permissions(dir / "folder", std::filesystem::perms::owner_all);

  const char* saved = std::getenv("PATH");
  std::string savedPath = saved ? saved : "";
  setenv("PATH", ("/nonexistent::" + dir.string()).c_str(), 1);
  EXPECT_EQ(findOnPath("runnable"), dir / "runnable");
  EXPECT_EQ(findOnPath("plain"), std::filesystem::path());
  EXPECT_EQ(findOnPath("folder"), std::filesystem::path());
  EXPECT_EQ(findOnPath("missing"), std::filesystem::path());
  EXPECT_EQ(findOnPath((dir / "runnable").string()), dir / "runnable");
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
