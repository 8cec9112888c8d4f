#include <cstdlib>
#include <string>

#include "platform/browser.h"
#include "platform/child_process.h"

void openBrowser(const std::string& url) {
  const char* configured = std::getenv("BROWSER");
  std::string program = (configured != nullptr && configured[0] != '\0') ? configured : "xdg-open";
  startDetached({program, url});
}
