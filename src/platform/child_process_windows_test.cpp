#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/wide_text_windows.h"

namespace {

constexpr const char* kHelperVariable = "KESTOVA_CHILD_HELPER";

// This test program is its own child: started with the helper variable set it
// runs only ChildProcessHelper.Act, which does what the variable says.
std::string selfPath() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return narrow(std::wstring_view(buffer, n));
}

Result<ChildResult> runHelper(const std::string& action, std::chrono::milliseconds limit,
                              const std::vector<std::string>& extra = {},
                              size_t outputLimit = ChildRun{}.outputLimit) {
  _putenv_s(kHelperVariable, action.c_str());
  ChildRun run;
  run.argv = {selfPath(), "--gtest_filter=ChildProcessHelper.Act"};
  run.argv.insert(run.argv.end(), extra.begin(), extra.end());
  run.timeLimit = limit;
  run.outputLimit = outputLimit;
  Result<ChildResult> result = runChild(run);
  _putenv_s(kHelperVariable, "");
  return result;
}

TEST(ChildProcessHelper, Act) {
  const char* action = std::getenv(kHelperVariable);
  if (action == nullptr || action[0] == '\0') return;  // an ordinary run: nothing to do
  std::string what = action;
  if (what == "exit") {
    std::fputs("to stdout\n", stdout);
    std::fputs("to stderr\n", stderr);
    std::fflush(nullptr);
    std::_Exit(7);
  }
  if (what == "args") {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 2; i < count; ++i) std::printf("[%s]", narrow(args[i]).c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (what == "flood") {
    std::string line(1024, 'x');
    for (int i = 0; i < 4096; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (what == "hang") std::this_thread::sleep_for(std::chrono::minutes(5));
  std::_Exit(0);
}

TEST(RunChild, CapturesBothStreamsAndTheExitCode) {
  Result<ChildResult> r = runHelper("exit", std::chrono::seconds(60));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().exitCode, 7);
  EXPECT_FALSE(r.value().timedOut);
  EXPECT_NE(r.value().out.find("to stdout"), std::string::npos) << r.value().out;
  EXPECT_NE(r.value().err.find("to stderr"), std::string::npos) << r.value().err;
}

TEST(RunChild, ArgumentsArriveAsGiven) {
  std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "trailing\\", "C:\\dir with space\\", "日本語"};
  Result<ChildResult> r = runHelper("args", std::chrono::seconds(60), args);
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]";
  EXPECT_TRUE(r.value().out.ends_with(expected)) << r.value().out;
}

TEST(RunChild, LargeOutputIsCutAtTheLimitWithoutBlockingTheChild) {
  Result<ChildResult> r = runHelper("flood", std::chrono::seconds(60), {}, 1000);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r.value().timedOut);
  EXPECT_EQ(r.value().exitCode, 0);
  EXPECT_EQ(r.value().out.size(), 1000u);
}

TEST(RunChild, TheTimeLimitEndsTheChild) {
  auto started = std::chrono::steady_clock::now();
  Result<ChildResult> r = runHelper("hang", std::chrono::milliseconds(1500));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r.value().timedOut);
  EXPECT_EQ(r.value().exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}

TEST(RunChild, AMissingProgramIsAnError) {
  ChildRun run;
  run.argv = {"kestova-no-such-program"};
  EXPECT_FALSE(runChild(run).ok());
  EXPECT_TRUE(findOnPath("kestova-no-such-program").empty());
  EXPECT_FALSE(findOnPath("cmd").empty());
}

}  // namespace
