#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace trelvo::platform {

void showMessageBox(const std::string& caption, const std::string& text) {
  // Owned by the window the user is working in, so that it stays in front
  // of the application and disables it until closed.
  const int answer = MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK);
  if (answer <= 0) {
    // No box could be shown (no display, as under a service or a headless
    // Wine): the message goes where the POSIX build puts it.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
  }
}

}  // namespace trelvo::platform
