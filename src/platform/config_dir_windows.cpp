#include <shlobj.h>
#include <windows.h>

#include "platform/config_dir.h"

Result<std::filesystem::path> userConfigDir() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  if (FAILED(hr)) {
    if (raw != nullptr) CoTaskMemFree(raw);
    return Error("%AppData% is not defined");
  }
  std::filesystem::path path(raw);
  CoTaskMemFree(raw);
  return path;
}
