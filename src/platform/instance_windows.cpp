#include <windows.h>

#include <string>

#include "platform/instance.h"

namespace {
std::string systemErrorText(DWORD code) {
  char buf[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                 sizeof buf, nullptr);
  return buf;
}
}  // namespace

Result<InstanceLock> acquireSingleInstance(const std::filesystem::path&) {
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\VelmoraKestovaMondrelGuiInstance");
  DWORD code = GetLastError();
  if (h == nullptr) {
    return Error("アプリの二重起動防止を初期化できません: " + systemErrorText(code));
  }
  return InstanceLock{code == ERROR_ALREADY_EXISTS, [h] { CloseHandle(h); }};
}
