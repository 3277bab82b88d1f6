// The handle interface: edits of text fields, subfields and items, image
// records and records.
#include <climits>

#include "api/handle.h"
#include "writer/writer.h"

using namespace trelvo;
using namespace trelvo::handle;

namespace {

// A null mnemonic becomes an empty view, so the writer always receives a view.
std::string_view nameOf(const char* mnemonic) {
  return mnemonic ? std::string_view(mnemonic) : std::string_view();
}

// A field is named by number or by mnemonic, with number -1 meaning "by mnemonic". So (7, null) is
// valid, while (-1, null) names nothing and is refused.
bool validName(int number, const char* mnemonic) { return number != -1 || mnemonic != nullptr; }

// Runs an edit and reads its outcome: it succeeded when it returned a
// value other than 0 or parsed the file again (every edit that rebuilds the
// bytes does; a Type-2 edit may return IDC 0 on success). The message it
// left stays, a warning about records it cannot read included. What was
// handed out goes either way.
template <class Edit>
trelvo_status edit(trelvo_file* h, const std::string& otherwise, Edit&& run) {
  // The parse count is taken before the edit so that a reparse can be detected afterwards.
  const std::uint64_t parses = h->file.parse_count;
  const int result = run();
  forgetHandedOut(h);
  // For example, a Type-2 edit that returns IDC 0 but moves `parse_count` from 4 to 5 counts as
  // success.
  if (result != 0 || h->file.parse_count != parses) return succeed(h);
  // If the edit left the success message, `otherwise` is stored and classified instead. A text
  // containing "was not found" maps to `TRELVO_E_NOT_FOUND`, and one that matches no rule maps to
  // `TRELVO_E_REFUSED`.
  return failedCall(h, TRELVO_E_REFUSED, otherwise);
}

}  // namespace

extern "C" {

// The value is taken with an explicit size, so it may contain NUL bytes. A null value with size 0
// sets empty text.
trelvo_status trelvo_set_field(trelvo_file* h, int type, int idc, int number, const char* mnemonic,
                               const char* value, size_t size) {
  return run(h, [&]() -> trelvo_status {
    if (!validName(number, mnemonic) || (value == nullptr && size > 0))
      return fail(h, TRELVO_E_ARGUMENT, "Error: null mnemonic or value");
    const std::string_view text = value ? std::string_view(value, size) : std::string_view();
    return edit(h, "Error: the field could not be set", [&] {
      return writer::insertTextField(h->file, type, idc, number, nameOf(mnemonic), text, true);
    });
  });
}

trelvo_status trelvo_set_item(trelvo_file* h, int type, int idc, int number, const char* mnemonic,
                              int subfield, int item, const char* value, size_t size) {
  return run(h, [&]() -> trelvo_status {
    if (!validName(number, mnemonic) || (value == nullptr && size > 0))
      return fail(h, TRELVO_E_ARGUMENT, "Error: null mnemonic or value");
    const std::string_view text = value ? std::string_view(value, size) : std::string_view();
    return edit(h, "Error: the field could not be set", [&] {
      return writer::setFieldPart(h->file, type, idc, number, nameOf(mnemonic), subfield, item,
                                  text, false);
    });
  });
}

trelvo_status trelvo_delete_field(trelvo_file* h, int type, int idc, int number,
                                  const char* mnemonic) {
  return run(h, [&]() -> trelvo_status {
    if (!validName(number, mnemonic)) return fail(h, TRELVO_E_ARGUMENT, "Error: null mnemonic");
    return edit(h, "Error: the field could not be deleted", [&] {
      return writer::deleteField(h->file, type, idc, number, nameOf(mnemonic));
    });
  });
}

// Deleting an item makes the same `setFieldPart` call as `trelvo_set_item` with empty text. The
// two differ only in the final flag, true here and false there.
trelvo_status trelvo_delete_item(trelvo_file* h, int type, int idc, int number,
                                 const char* mnemonic, int subfield, int item) {
  return run(h, [&]() -> trelvo_status {
    if (!validName(number, mnemonic)) return fail(h, TRELVO_E_ARGUMENT, "Error: null mnemonic");
    return edit(h, "Error: the field could not be changed", [&] {
      return writer::setFieldPart(h->file, type, idc, number, nameOf(mnemonic), subfield, item,
                                  std::string_view(), true);
    });
  });
}

trelvo_status trelvo_add_image(trelvo_file* h, int type, int idc, const uint8_t* data, size_t size,
                               const char* compression, int width, int height, int* written_idc) {
  return run(h, [&]() -> trelvo_status {
    if ((data == nullptr && size > 0) || compression == nullptr)
      return fail(h, TRELVO_E_ARGUMENT, "Error: null image or compression");
    // A size above `INT_MAX` is refused before it reaches the writer. For example, a 3 GB image
    // gives `TRELVO_E_LIMIT`.
    if (size > static_cast<size_t>(INT_MAX))
      return fail(h, TRELVO_E_LIMIT, "Error: an image field has at most 2^31 - 1 bytes");
    // `written` starts at -1 and the lambda maps any IDC of 0 or more to 1. This way IDC 0 still
    // counts as success for `edit`.
    int written = -1;
    const trelvo_status status = edit(h, "Error: the record could not be added", [&] {
      written = writer::appendImageRecord(h->file, type, idc, data,
                                          static_cast<std::int64_t>(size), compression, width,
                                          height);
      return written >= 0 ? 1 : 0;
    });
    // `written_idc` is optional and is filled only on success. On failure it keeps whatever the
    // caller had there.
    if (status == TRELVO_OK && written_idc != nullptr) *written_idc = written;
    return status;
  });
}

trelvo_status trelvo_replace_image(trelvo_file* h, int type, int idc, const uint8_t* data,
                                   size_t size, const char* compression, int width, int height) {
  return run(h, [&]() -> trelvo_status {
    if ((data == nullptr && size > 0) || compression == nullptr)
      return fail(h, TRELVO_E_ARGUMENT, "Error: null image or compression");
    if (size > static_cast<size_t>(INT_MAX))
      return fail(h, TRELVO_E_LIMIT, "Error: an image field has at most 2^31 - 1 bytes");
    // The writer's result is used as is: 0 means failure unless the edit reparsed the file.
    return edit(h, "Error: the image could not be replaced", [&] {
      return writer::replaceImage(h->file, type, idc, data, static_cast<std::int64_t>(size),
                                  compression, width, height);
    });
  });
}

trelvo_status trelvo_delete_record(trelvo_file* h, int type, int idc) {
  // The fallback message contains "was not found", so `classify` maps this case to
  // `TRELVO_E_NOT_FOUND`.
  return run(h, [&]() -> trelvo_status {
    // An IDC that no entry of the CNT lists fails without a message.
    return edit(h,
                "Error: " + layout::typeName(type) + " record with IDC " + std::to_string(idc) +
                    " was not found in NIST file.",
                [&] { return writer::deleteRecord(h->file, type, idc); });
  });
}

}  // extern "C"
