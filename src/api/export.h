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
// error of the file `f` and the function returns its failure value.
template <class R, class Body>
R guardedOn(NistFile& f, R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    try {
      f.reportError("Error: out of memory");
    } catch (...) {
    }
  } catch (...) {
    try {
      f.reportError("Error: internal failure");
    } catch (...) {
    }
  }
  return failure;
}

// The same for the functions of Trelvo.h, which work on the module's file.
template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
  return guardedOn(moduleFile(), failure, static_cast<Body&&>(body));
}

}  // namespace trelvo
