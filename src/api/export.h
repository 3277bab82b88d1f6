// Definition helpers for the exported C functions.
#pragma once

#include <new>
#include <string>

#include "Trelvo.h"
#include "api/module.h"
#include "platform/exports.h"

namespace trelvo {

// Runs the body of an exported function so that nothing escapes to the
// host: a failed allocation (or any other exception) is reported as an
// error and the function returns its failure value.
template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    try {
      moduleFile().reportError("Error: out of memory");
    } catch (...) {
    }
  } catch (...) {
    try {
      moduleFile().reportError("Error: internal failure");
    } catch (...) {
    }
  }
  return failure;
}

}  // namespace trelvo
