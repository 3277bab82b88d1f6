// The object behind a trelvo_file of include/trelvo/trelvo.h: one file of
// its own and what the handle interface hands out of it. Nothing here is
// shared between two handles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/export.h"
#include "trelvo/trelvo.h"

struct trelvo_file {
  trelvo::NistFile file;
  trelvo_status status = TRELVO_OK;
  trelvo_limits limits{};
  // What the file hands out until its next edit (or next call of the kind).
  std::vector<trelvo_field> fields;
  std::vector<trelvo_record> inventory;  // built at the first inventory call
  bool inventory_built = false;
  std::vector<std::uint8_t> picture;
};

namespace trelvo::handle {

// The text of a success.
inline constexpr const char* kOk = "OK. No error";

// Sets the file's status and, unless it is TRELVO_OK, its message (when one
// is given); returns the status.
trelvo_status fail(trelvo_file* h, trelvo_status status, const std::string& message = "");
trelvo_status succeed(trelvo_file* h);

// The status a message of the library stands for (its message kept), or
// `fallback` when no rule of the table matches.
trelvo_status classify(const std::string& message, trelvo_status fallback);

// After an internal call that failed: the file's message classified, or
// `fallback` with `otherwise` as message when the call reported nothing.
trelvo_status failedCall(trelvo_file* h, trelvo_status fallback, const std::string& otherwise);

// Whether the file's last message is a success.
inline bool messageIsOk(const trelvo_file* h) { return h->file.last_error_message == kOk; }

// Drops what was handed out of the file's contents (after a load or edit).
void forgetHandedOut(trelvo_file* h);

// Runs a function of the handle interface so that nothing escapes to the
// host: an exception becomes TRELVO_E_MEMORY or TRELVO_E_INTERNAL, with the
// message in the file.
template <class Body>
trelvo_status run(trelvo_file* h, Body&& body) noexcept {
  if (h == nullptr) return TRELVO_E_ARGUMENT;
  const int status = guardedOn(h->file, -1, [&]() -> int { return static_cast<int>(body()); });
  if (status >= 0) return static_cast<trelvo_status>(status);
  h->status = h->file.last_error_message == "Error: out of memory" ? TRELVO_E_MEMORY
                                                                    : TRELVO_E_INTERNAL;
  return h->status;
}

}  // namespace trelvo::handle
