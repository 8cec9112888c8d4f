#include <windows.h>

#include <cstdlib>
#include <thread>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/wide_text_windows.h"

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

bool hasDirectoryPart(const std::string& program) {
  return program.find_first_of("\\/:") != std::string::npos;
}

bool hasExtension(const std::filesystem::path& p) {
  return p.has_extension();
}

bool isFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string environmentText(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return narrow(value);
}

// The program to start: a path as given, or found on PATH. The current folder is
// never searched, so a file dropped beside a document cannot stand in for a tool.
std::filesystem::path resolveProgram(const std::string& program) {
  if (hasDirectoryPart(program)) return pathFromUtf8(program);
  return findOnPath(program);
}

// Lets the child inherit exactly the given handles and nothing else of ours.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

// Reads a pipe to its end on its own thread, keeping up to `limit` bytes; the
// rest is read and dropped so the child never blocks on a full pipe.
class PipeReader {
 public:
  PipeReader(HANDLE pipe, size_t limit)
      : thread_([this, pipe, limit] {
          char buffer[65536];
          DWORD n = 0;
          while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            size_t keep = text_.size() < limit ? std::min<size_t>(n, limit - text_.size()) : 0;
            text_.append(buffer, keep);
          }
        }) {}
  std::string finish() {
    thread_.join();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::thread thread_;
};

struct Pipe {
  Handle read;
  Handle write;  // inheritable: the child's end
};

bool makePipe(Pipe& pipe) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!CreatePipe(pipe.read.out(), pipe.write.out(), &inheritable, 0)) return false;
  return SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::filesystem::path findOnPath(const std::string& program) {
  std::filesystem::path name = pathFromUtf8(program);
  std::vector<std::string> suffixes{""};
  if (!hasExtension(name)) {
    std::string pathext = environmentText(L"PATHEXT");
    suffixes = splitList(pathext.empty() ? ".COM;.EXE;.BAT;.CMD" : pathext);
  }
  for (const std::string& folder : splitList(environmentText(L"PATH"))) {
    for (const std::string& suffix : suffixes) {
      std::filesystem::path candidate = pathFromUtf8(folder) / name;
      candidate += pathFromUtf8(suffix);
      if (isFile(candidate)) return candidate;
    }
  }
  return {};
}

void startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::filesystem::path program = resolveProgram(argv[0]);
  if (program.empty()) return;
  std::wstring commandLine = widen(windowsCommandLine(argv));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

Result<ChildResult> runChild(const ChildRun& run) {
  if (run.argv.empty()) return Error("no program to run");
  std::filesystem::path program = resolveProgram(run.argv[0]);
  if (program.empty()) return Error(run.argv[0] + ": " + systemErrorText(ERROR_FILE_NOT_FOUND));

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
  Pipe out, err;
  if (input.get() == nullptr || !makePipe(out) || !makePipe(err)) {
    return Error(run.argv[0] + ": " + systemErrorText(GetLastError()));
  }
  InheritList inherit({input.get(), out.write.get(), err.write.get()});
  if (!inherit.ok()) return Error(run.argv[0] + ": " + systemErrorText(GetLastError()));

  // Every process the child starts joins its job, so the time limit ends them all,
  // and so does our own end: nothing outlives the run.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.get() == nullptr || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                                                       &limits, sizeof limits)) {
    return Error(run.argv[0] + ": " + systemErrorText(GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = err.write.get();
  startup.lpAttributeList = inherit.get();
  std::wstring commandLine = widen(windowsCommandLine(run.argv));
  std::wstring workDir = run.workDir.empty() ? L"" : run.workDir.wstring();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      workDir.empty() ? nullptr : workDir.c_str(), &startup.StartupInfo,
                      &process)) {
    return Error(run.argv[0] + ": " + systemErrorText(GetLastError()));
  }
  Handle child(process.hProcess);
  Handle thread(process.hThread);
  AssignProcessToJobObject(job.get(), child.get());
  ResumeThread(thread.get());
  // Our copies of the child's ends go, so the readers see the end of the output
  // once every process holding them has ended.
  input.reset();
  out.write.reset();
  err.write.reset();

  PipeReader stdoutReader(out.read.get(), run.outputLimit);
  PipeReader stderrReader(err.read.get(), run.outputLimit);
  DWORD wait = run.timeLimit.count() > 0 ? static_cast<DWORD>(run.timeLimit.count()) : INFINITE;
  ChildResult result;
  result.timedOut = WaitForSingleObject(child.get(), wait) == WAIT_TIMEOUT;
  // Whatever the child left running ends with it; that also closes the pipes
  // those processes inherited, so the readers finish.
  TerminateJobObject(job.get(), 1);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD code = 0;
  if (!result.timedOut && GetExitCodeProcess(child.get(), &code)) {
    result.exitCode = static_cast<int>(code);
  }
  result.out = stdoutReader.finish();
  result.err = stderrReader.finish();
  return result;
}
