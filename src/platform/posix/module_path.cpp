#include <dlfcn.h>

#include "platform/platform.h"

namespace trelvo::platform {

namespace {
// Any symbol of this module: its address tells the loader which object holds it.
void moduleAnchor() {}
}  // namespace

std::string moduleFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return info.dli_fname;
}

bool isFolderSeparator(char c) noexcept { return c == '/'; }

}  // namespace trelvo::platform
