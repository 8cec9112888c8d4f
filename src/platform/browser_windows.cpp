#include <windows.h>

#include <string>

#include "platform/browser.h"
#include "platform/child_process.h"
#include "platform/wide_text_windows.h"

void openBrowser(const std::string& url) {
  // rundll32 from the system folder, not whatever a search would find first.
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  std::string rundll32 = narrow(std::wstring_view(system, n)) + "\\rundll32.exe";
  startDetached({rundll32, "url.dll,FileProtocolHandler", url});
}
