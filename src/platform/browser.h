// Opening a URL in the user's browser: rundll32 url.dll,FileProtocolHandler on
// Windows; the command in $BROWSER (the URL its one argument) or xdg-open
// elsewhere. Fire and forget: failures are not reported.
#pragma once

#include <string>

void openBrowser(const std::string& url);
