#include <windows.h>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {
// Any symbol of this module: its address tells the loader which module holds it.
void moduleAnchor() {}
}  // namespace

std::string moduleFileName() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&moduleAnchor), &module))
    return {};
  // A path longer than the buffer is cut short and reported as such: try a
  // larger buffer until it fits.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

bool isFolderSeparator(char c) noexcept { return c == '/' || c == '\\'; }

}  // namespace trelvo::platform
