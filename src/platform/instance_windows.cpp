#include <windows.h>

#include <string>

#include "platform/instance.h"
#include "platform/wide_text_windows.h"

Result<InstanceLock> acquireSingleInstance(const std::filesystem::path&) {
  HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\VelmoraKestovaMondrelGuiInstance");
  DWORD code = GetLastError();
  if (h == nullptr) {
    return Error("アプリの二重起動防止を初期化できません: " + systemErrorText(code));
  }
  return InstanceLock{code == ERROR_ALREADY_EXISTS, [h] { CloseHandle(h); }};
}
