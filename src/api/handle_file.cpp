// The handle interface: making, loading, writing and releasing files, their
// limits and their status.
#include <algorithm>
#include <cstring>
#include <limits>

#include "api/handle.h"
#include "platform/platform.h"
#include "reader/load.h"
#include "writer/writer.h"

namespace trelvo::handle {

namespace {

// Which status a message of the library stands for: the first rule whose
// text the message contains.
struct MessageRule {
  const char* text;
  trelvo_status status;
};
// The rules are scanned in order and the first case-sensitive substring match wins. For example,
// "Error: Type-14 record with IDC 3 was not found in NIST file." gives `TRELVO_E_NOT_FOUND`. A
// message containing both "was not found" and "cannot" also gives `TRELVO_E_NOT_FOUND`, because
// that rule comes first.
constexpr MessageRule kMessageRules[] = {
    {"not yet created or read", TRELVO_E_NO_FILE},
    {"memory limit", TRELVO_E_LIMIT},
    {"out of memory", TRELVO_E_MEMORY},
    {"malloc", TRELVO_E_MEMORY},
    {"file not found", TRELVO_E_IO},
    {"open file failed", TRELVO_E_IO},
    {"write to file failed", TRELVO_E_IO},
    {"invalid filename", TRELVO_E_IO},
    {"filelength", TRELVO_E_IO},
    {"was not found", TRELVO_E_NOT_FOUND},
    {"there is no", TRELVO_E_NOT_FOUND},
    {"has no field", TRELVO_E_NOT_FOUND},
    {"has no subfield", TRELVO_E_NOT_FOUND},
    {"has no item", TRELVO_E_NOT_FOUND},
    {"is invalid", TRELVO_E_ARGUMENT},
    {"out of range", TRELVO_E_ARGUMENT},
    {"not supported", TRELVO_E_REFUSED},
    {"is unknown", TRELVO_E_REFUSED},
    {"cannot", TRELVO_E_REFUSED},
    {"already", TRELVO_E_REFUSED},
    {"longer than", TRELVO_E_REFUSED},
    {"internal failure", TRELVO_E_INTERNAL},
};

}  // namespace

// The message is stored only for a failure that comes with text. Otherwise the file's previous
// message stays; for example, `failedCall` passing "" leaves the library's own message in place.
trelvo_status fail(trelvo_file* h, trelvo_status status, const std::string& message) {
  h->status = status;
  if (status != TRELVO_OK && !message.empty()) h->file.last_error_message = message;
  return status;
}

// Only the status changes here, so any warning the library left in the file's message is kept.
trelvo_status succeed(trelvo_file* h) {
  h->status = TRELVO_OK;
  return TRELVO_OK;
}

// No rule text is empty, so an empty message matches nothing and gets `fallback`.
trelvo_status classify(const std::string& message, trelvo_status fallback) {
  for (const MessageRule& rule : kMessageRules)
    if (message.find(rule.text) != std::string::npos) return rule.status;
  return fallback;
}

// A message still reading `kOk` means the failed call left nothing, so `otherwise` is classified
// and stored in its place. If `otherwise` is also empty, nothing is stored and the status is
// `fallback`.
trelvo_status failedCall(trelvo_file* h, trelvo_status fallback, const std::string& otherwise) {
  if (messageIsOk(h)) return fail(h, classify(otherwise, fallback), otherwise);
  return fail(h, classify(h->file.last_error_message, fallback));
}

// Only the picture buffer is released with `shrink_to_fit`. The other arrays keep their capacity,
// and clearing `inventory_built` makes the next inventory call rebuild from the current bytes.
void forgetHandedOut(trelvo_file* h) {
  h->fields.clear();
  h->inventory.clear();
  h->inventory_built = false;
  h->picture.clear();
  h->picture.shrink_to_fit();
}

}  // namespace trelvo::handle

using namespace trelvo;
using namespace trelvo::handle;

namespace {

// After a load: a file whose walk found no Type-1 record is no transaction.
trelvo_status loaded(trelvo_file* h, int result) {
  // Whatever was handed out before is dropped even when the load failed, because the file's
  // contents may already have changed.
  forgetHandedOut(h);
  if (!result) return failedCall(h, TRELVO_E_IO, "Error: the file could not be loaded");
  if (!h->file.type_present[1]) {
    // A message the loader left, such as a warning, is kept in preference to the generic text.
    return fail(h, TRELVO_E_FORMAT,
                messageIsOk(h) ? "Error: no Type-1 record: this is not a transaction file"
                               : h->file.last_error_message);
  }
  return succeed(h);
}

trelvo_status overFileLimit(trelvo_file* h, std::uint64_t size) {
  return fail(h, TRELVO_E_LIMIT,
              "Error: the file has " + std::to_string(size) + " bytes, more than the limit of " +
                  std::to_string(h->limits.max_file_bytes));
}

}  // namespace

extern "C" {

// Any value outside the enumeration, such as a number cast from elsewhere, falls through to
// "unknown status".
const char* trelvo_strerror(trelvo_status status) {
  switch (status) {
    case TRELVO_OK:
      return "success";
    case TRELVO_E_ARGUMENT:
      return "invalid argument";
    case TRELVO_E_NO_FILE:
      return "no transaction loaded or created";
    case TRELVO_E_NOT_FOUND:
      return "no such record, field, subfield or item";
    case TRELVO_E_IO:
      return "file could not be found, read or written";
    case TRELVO_E_MEMORY:
      return "out of memory";
    case TRELVO_E_LIMIT:
      return "over a limit";
    case TRELVO_E_FORMAT:
      return "damaged or unsupported data";
    case TRELVO_E_REFUSED:
      return "edit refused";
    case TRELVO_E_BUFFER:
      return "buffer too small";
    case TRELVO_E_INTERNAL:
      return "internal failure";
  }
  return "unknown status";
}

const char* trelvo_version(void) { return TRELVO_VERSION_TEXT; }

// A failed allocation or an exception during setup gives null instead of escaping. The host
// allocator is used only when both `allocate` and `release` are given, and its context is copied
// alongside them.
trelvo_file* trelvo_create(const trelvo_allocator* allocator) {
  try {
    auto* h = new trelvo_file;
    h->file.ensureInitialized();
    h->file.error_report_mode = 0;
    if (allocator != nullptr && allocator->allocate != nullptr && allocator->release != nullptr) {
      h->file.host_allocator.allocate = allocator->allocate;
      h->file.host_allocator.release = allocator->release;
      h->file.host_allocator.context = allocator->context;
    }
    return h;
  } catch (...) {
    return nullptr;
  }
}

void trelvo_free(trelvo_file* file) { delete file; }

trelvo_status trelvo_open(trelvo_file* h, const char* path) {
  return run(h, [&]() -> trelvo_status {
    if (path == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: no path given");
    // The length is checked before loading only when a limit is set. For example, a limit of
    // 1,000,000 with a 1,000,001-byte file gives `TRELVO_E_LIMIT`. If the length cannot be read or
    // is negative, the load goes ahead and reports its own error.
    if (h->limits.max_file_bytes > 0) {
      const auto length = platform::fileLength(path);
      if (length && *length >= 0 && static_cast<std::uint64_t>(*length) > h->limits.max_file_bytes)
        return overFileLimit(h, static_cast<std::uint64_t>(*length));
    }
    return loaded(h, loadFromFile(h->file, path));
  });
}

trelvo_status trelvo_open_memory(trelvo_file* h, const void* data, size_t size) {
  return run(h, [&]() -> trelvo_status {
    if (data == nullptr && size > 0) return fail(h, TRELVO_E_ARGUMENT, "Error: no data given");
    if (h->limits.max_file_bytes > 0 && size > h->limits.max_file_bytes)
      return overFileLimit(h, size);
    // `loadFromMemory` takes an `int` size, so anything above `INT_MAX` is refused before the
    // cast.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
      return fail(h, TRELVO_E_LIMIT, "Error: a file has at most 2^31 - 1 bytes");
    return loaded(h, loadFromMemory(h->file, static_cast<const char*>(data),
                                    static_cast<int>(size)));
  });
}

trelvo_status trelvo_new(trelvo_file* h) {
  return run(h, [&]() -> trelvo_status {
    const int result = writer::createNewFile(h->file);
    forgetHandedOut(h);
    if (!result) return failedCall(h, TRELVO_E_INTERNAL, "Error: no new file could be made");
    return succeed(h);
  });
}

// The pointer refers to the file's own bytes and is not copied here.
trelvo_status trelvo_bytes(trelvo_file* h, const uint8_t** data, size_t* size) {
  return run(h, [&]() -> trelvo_status {
    if (data == nullptr || size == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    if (!h->file.entryCheck()) return failedCall(h, TRELVO_E_NO_FILE, "");
    *data = h->file.data();
    *size = static_cast<size_t>(h->file.length);
    return succeed(h);
  });
}

trelvo_status trelvo_write(trelvo_file* h, const char* path) {
  return run(h, [&]() -> trelvo_status {
    if (path == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: no path given");
    if (!writer::writeFile(h->file, path))
      return failedCall(h, TRELVO_E_IO, "Error: write to file failed");
    return succeed(h);
  });
}

// With `max_pixels` of 1,000,000, the decoder budget becomes 3,000,000 bytes. `kMost` caps the
// pixel count so that multiplying by 3 stays within `int64_t`. A value of 0 restores the default
// budget.
trelvo_status trelvo_set_limits(trelvo_file* h, const trelvo_limits* limits) {
  return run(h, [&]() -> trelvo_status {
    if (limits == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null limits");
    h->limits = *limits;
    // The pixel ceiling is the decoders' memory budget of the file (3 bytes
    // a pixel), checked before a picture is allocated; without one, the
    // library's default budget.
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max() / 3;
    h->file.max_image_bytes = limits->max_pixels == 0 ? NistFile::kDefaultMaxImageBytes
                              : 3 * std::min<std::uint64_t>(limits->max_pixels, kMost);
    h->file.setOk();
    return succeed(h);
  });
}

// This is not wrapped in `run` and leaves the handle's status alone. A null argument returns
// `TRELVO_E_ARGUMENT` without recording anything.
trelvo_status trelvo_get_limits(const trelvo_file* h, trelvo_limits* limits) {
  if (h == nullptr || limits == nullptr) return TRELVO_E_ARGUMENT;
  *limits = h->limits;
  return TRELVO_OK;
}

trelvo_status trelvo_last_status(const trelvo_file* h) {
  return h == nullptr ? TRELVO_E_ARGUMENT : h->status;
}

// The returned pointer refers to the file's message string, which is replaced by the next call
// that sets a message.
const char* trelvo_last_message(const trelvo_file* h) {
  return h == nullptr ? "Error: no file handle" : h->file.last_error_message.c_str();
}

}  // extern "C"
