// The handle interface: inventory, text fields, record export, image field
// bytes and pictures.
#include <algorithm>
#include <cstring>

#include "api/handle.h"
#include "image/binary_field.h"
#include "image/render.h"
#include "platform/text.h"
#include "query/lookup.h"

using namespace trelvo;
using namespace trelvo::handle;

namespace {

// Every record in file order: the parsed ones and those stepped over.
void buildInventory(trelvo_file* h) {
  // `extent` clamps a record's end to the file length and the result to 0 or more. For example, a
  // start of 100, an end of 5000 and a length of 4000 give 3900, and a start beyond the length
  // gives 0.
  NistFile& f = h->file;
  std::vector<trelvo_record>& out = h->inventory;
  out.clear();
  auto extent = [&](std::int64_t start, std::int64_t end) {
    const std::int64_t last = std::min<std::int64_t>(end, f.length);
    return static_cast<size_t>(std::max<std::int64_t>(last - start, 0));
  };
  // In the inventory the Type-1 record has IDC -1. The final member is 1 for records that were
  // parsed and 0 for those stepped over.
  if (f.type_present[1])
    out.push_back({1, -1, static_cast<size_t>(f.type1.record_start),
                   extent(f.type1.record_start, f.type1.record_end), 1});
  for (const int type : layout::kListTypes) {
    const RecordList* list = f.list(type);
    if (!list || !f.type_present[static_cast<std::size_t>(type)]) continue;
    for (const auto& r : *list)
      out.push_back({type, idcNumber(r->idc), static_cast<size_t>(r->record_start),
                     extent(r->record_start, r->record_end), 1});
  }
  // An unreadable IDC of a record that was stepped over becomes -1.
  for (const UnparsedRecord& r : f.unparsed_records)
    out.push_back({r.type, toIntOr(r.idc, -1), static_cast<size_t>(r.offset),
                   extent(r.offset, r.offset + r.length), 0});
  // The sort is stable and by offset, so records keep their list order when offsets tie, and the
  // result is in file order.
  std::stable_sort(out.begin(), out.end(), [](const trelvo_record& a, const trelvo_record& b) {
    return a.offset < b.offset;
  });
  h->inventory_built = true;
}

// The inventory is built once and then reused. `forgetHandedOut` clears the flag, so the first
// call after an edit or load rebuilds it.
trelvo_status ensureInventory(trelvo_file* h) {
  if (!h->file.entryCheck()) return failedCall(h, TRELVO_E_NO_FILE, "");
  if (!h->inventory_built) buildInventory(h);
  return TRELVO_OK;
}

bool validName(int number, const char* mnemonic) { return number != -1 || mnemonic != nullptr; }

// A picture at the depth the handle interface gives: 8-bit gray when every
// colour the image shows is a gray, else red, green, blue.
bool paletteIsGray(const Palette& palette, int entries) {
  for (int i = 0; i < entries; ++i) {
    const PaletteEntry& e = palette[static_cast<std::size_t>(i)];
    if (e.red != e.green || e.green != e.blue) return false;
  }
  return true;
}

// Pixels are read as 3 bytes each, and a pixel is gray only when all three are equal.
bool pixelsAreGray(const Bitmap& image) {
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.row(y);
    for (int x = 0; x < image.width(); ++x)
      if (row[3 * x] != row[3 * x + 1] || row[3 * x + 1] != row[3 * x + 2]) return false;
  }
  return true;
}

// A 1-bit image checks its 2 palette entries and an 8-bit image checks all 256. `None` gives 3
// channels.
int channelsOf(const Bitmap& image) {
  switch (image.pixel_format()) {
    case PixelFormat::Bit1:
      return paletteIsGray(image.palette(), 2) ? 1 : 3;
    case PixelFormat::Bit8:
      return paletteIsGray(image.palette(), 256) ? 1 : 3;
    case PixelFormat::Bit24:
      return pixelsAreGray(image) ? 1 : 3;
    case PixelFormat::None:
      break;
  }
  return 3;
}

// Writes the pixels of `image` as `channels` bytes per pixel, rows packed.
void deliver(const Bitmap& image, int channels, std::uint8_t* out) {
  const Palette& palette = image.palette();
  const auto width = static_cast<std::size_t>(image.width());
  // When an 8-bit image uses the gray palette, each stored byte is already the gray level, so rows
  // are copied as they are. The output rows are packed at `width` times `channels` bytes with no
  // padding.
  if (channels == 1 && image.pixel_format() == PixelFormat::Bit8 && palette == gray_palette()) {
    // Gray levels as they are: row by row.
    for (int y = 0; y < image.height(); ++y)
      std::memcpy(out + static_cast<std::size_t>(y) * width, image.row(y), width);
    return;
  }
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.row(y);
    std::uint8_t* o = out + static_cast<std::size_t>(y) * width * static_cast<std::size_t>(channels);
    for (std::size_t x = 0; x < width; ++x) {
      PaletteEntry c;
      switch (image.pixel_format()) {
        case PixelFormat::Bit1:
          // Bits are read most significant first. For example, x = 10 reads byte 1, bit 7 - 2 = 5.
          c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
          break;
        case PixelFormat::Bit8:
          c = palette[row[x]];
          break;
        default:
          // The stored bytes are in blue, green, red order, so byte 3x+2 is red.
          c = PaletteEntry{row[3 * x + 2], row[3 * x + 1], row[3 * x], 0};
          break;
      }
      if (channels == 1) {
        // One channel is chosen only for gray images, so red equals green and blue here.
        o[x] = c.red;
      } else {
        o[3 * x] = c.red;
        o[3 * x + 1] = c.green;
        o[3 * x + 2] = c.blue;
      }
    }
  }
}

}  // namespace

extern "C" {

trelvo_status trelvo_record_count(trelvo_file* h, size_t* count) {
  return run(h, [&]() -> trelvo_status {
    if (count == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    if (const trelvo_status s = ensureInventory(h)) return s;
    *count = h->inventory.size();
    return succeed(h);
  });
}

trelvo_status trelvo_record_at(trelvo_file* h, size_t index, trelvo_record* record) {
  return run(h, [&]() -> trelvo_status {
    if (record == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    if (const trelvo_status s = ensureInventory(h)) return s;
    // The message contains "there is no", which the rules also map to `TRELVO_E_NOT_FOUND`.
    if (index >= h->inventory.size())
      return fail(h, TRELVO_E_NOT_FOUND,
                  "Error: there is no record number " + std::to_string(index) + " in NIST file.");
    *record = h->inventory[index];
    return succeed(h);
  });
}

trelvo_status trelvo_field_get(trelvo_file* h, int type, int idc, int number, const char* mnemonic,
                               trelvo_field* field) {
  return run(h, [&]() -> trelvo_status {
    if (field == nullptr || !validName(number, mnemonic))
      return fail(h, TRELVO_E_ARGUMENT, "Error: null output or mnemonic");
    NistFile& f = h->file;
    const std::string* value = findCell(f, type, idc, number, mnemonic, Column::Value, true);
    if (!value) return failedCall(h, TRELVO_E_NOT_FOUND, "Error: no such field");
    const FieldTable* table = selectTable(f, type, idc, nullptr);
    // The row is the given number, or else the dictionary's code for the mnemonic; it is -1
    // without a table. Mnemonic and description come from columns 0 and 2 only when the row is 1
    // or more. Otherwise the caller's mnemonic, or "", is used.
    const int row = number != -1 ? number : table ? table->dictionary().findCode(mnemonic) : -1;
    field->number = row;
    field->mnemonic = table && row >= 1 ? table->cell(0, row).c_str()
                                        : (mnemonic ? mnemonic : "");
    field->description = table && row >= 1 ? table->cell(2, row).c_str() : "";
    // `value` points into the table's own string and is not copied. The size is given separately,
    // so embedded NULs still count.
    field->value = value->c_str();
    field->size = value->size();
    f.setOk();
    return succeed(h);
  });
}

trelvo_status trelvo_fields(trelvo_file* h, int type, int idc, const trelvo_field** fields,
                            size_t* count) {
  return run(h, [&]() -> trelvo_status {
    if (fields == nullptr || count == nullptr)
      return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    NistFile& f = h->file;
    if (!entryAndTypeCheck(f, type)) return failedCall(h, TRELVO_E_NOT_FOUND, "");
    const FieldTable* table = selectTable(f, type, idc, nullptr);
    if (!table)
      return failedCall(h, TRELVO_E_NOT_FOUND,
                        "Error: " + layout::typeName(type) + " records are not parsed");
    // The array is rebuilt on every call, so the array handed out by the previous call is no
    // longer valid.
    h->fields.clear();
    // Every field that holds a value, those beyond the dictionary's rows too.
    for (const FieldTable::Entry& entry : table->presentValues()) {
      // Fields with an empty value, and rows below 1, are left out.
      if (entry.value.empty() || entry.row < 1) continue;
      h->fields.push_back({entry.row, table->cell(0, entry.row).c_str(),
                           table->cell(2, entry.row).c_str(), entry.value.c_str(),
                           entry.value.size()});
    }
    *fields = h->fields.data();
    *count = h->fields.size();
    return succeed(h);
  });
}

trelvo_status trelvo_export(trelvo_file* h, int type, int idc, const char** text, size_t* size) {
  return run(h, [&]() -> trelvo_status {
    if (text == nullptr || size == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    // The size first: a value may hold NUL bytes.
    const int length = exportRecordSize(h->file, type, idc);
    // A null result is reported as `TRELVO_E_NOT_FOUND`. Otherwise the size taken before
    // `exportRecord` goes with the text.
    const char* out = exportRecord(h->file, type, idc);
    if (!out) return failedCall(h, TRELVO_E_NOT_FOUND, "Error: the record cannot be exported");
    *text = out;
    *size = static_cast<size_t>(length);
    return succeed(h);
  });
}

trelvo_status trelvo_image_field(trelvo_file* h, int type, int idc, const uint8_t** data,
                                 size_t* size) {
  return run(h, [&]() -> trelvo_status {
    if (data == nullptr || size == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    NistFile& f = h->file;
    // The bytes belong to the file. Their size is read separately because image data may contain
    // NULs.
    const unsigned char* bytes = binaryField(f, type, idc);
    if (!bytes) return failedCall(h, TRELVO_E_NOT_FOUND, "Error: the record has no image field");
    *data = bytes;
    *size = static_cast<size_t>(binaryFieldSize(f, type, idc));
    return succeed(h);
  });
}

trelvo_status trelvo_picture_get(trelvo_file* h, int type, int idc, uint8_t* buffer,
                                 size_t capacity, trelvo_picture* picture) {
  return run(h, [&]() -> trelvo_status {
    if (picture == nullptr) return fail(h, TRELVO_E_ARGUMENT, "Error: null output");
    NistFile& f = h->file;
    CollectingSink sink;
    Bitmap decoded;
    const Bitmap* image = nullptr;
    // Minutiae records take their bitmap from the file's handle table, while every other class is
    // decoded here.
    if (layout::recordClass(type) == layout::RecordClass::Minutiae) {
      const std::uintptr_t handle = recordBitmapHandle(f, type, idc, sink);
      image = f.bitmap_handles.find(handle);
      if (!image) {
        if (!messageIsOk(h)) return failedCall(h, TRELVO_E_NOT_FOUND, "");
        return fail(h, TRELVO_E_NOT_FOUND,
                    "Error: " + layout::typeName(type) + " record has no picture");
      }
    } else {
      // A gray picture that fits the caller's buffer and the limits is
      // written there by a decoder that can (one byte a pixel).
      std::uint64_t into = buffer != nullptr ? capacity : 0;
      if (h->limits.max_pixels > 0) into = std::min(into, h->limits.max_pixels);
      if (h->limits.max_picture_bytes > 0) into = std::min(into, h->limits.max_picture_bytes);
      std::optional<codecs::Decoded> result =
          decodeRecordPicture(f, type, idc, sink, buffer, static_cast<std::size_t>(into));
      if (!result) return failedCall(h, TRELVO_E_NOT_FOUND, "");
      // When the decoder wrote straight into the caller's buffer, the picture is one gray channel
      // with stride equal to its width.
      if (result->ok() && result->written_into) {
        picture->width = result->width;
        picture->height = result->height;
        picture->channels = 1;
        picture->stride = static_cast<size_t>(result->width);
        picture->pixels = buffer;
        f.setOk();
        return succeed(h);
      }
      // An empty image that came with a library message is classified, with `TRELVO_E_FORMAT` as
      // the fallback. Code 0 means there is no picture. Otherwise the decoder's message, or the
      // sink's text, is appended after trailing line ends are trimmed.
      if (result->image.empty()) {
        if (!messageIsOk(h)) return failedCall(h, TRELVO_E_FORMAT, "");
        if (result->code == 0)
          return fail(h, TRELVO_E_NOT_FOUND,
                      "Error: " + layout::typeName(type) + " record has no picture");
        std::string why = !result->message.empty() ? result->message : sink.joined();
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        return fail(h, TRELVO_E_FORMAT,
                    "Error: the picture of the " + layout::typeName(type) +
                        " record could not be decoded" + (why.empty() ? "" : ": " + why));
      }
      decoded = std::move(result->image);
      image = &decoded;
    }
    const int channels = channelsOf(*image);
    const auto width = static_cast<std::uint64_t>(image->width());
    const auto height = static_cast<std::uint64_t>(image->height());
    // For example, a 500 x 400 gray picture needs 200,000 bytes, and the same picture in colour
    // needs 600,000.
    const std::uint64_t bytes = width * height * static_cast<std::uint64_t>(channels);
    // The limits are checked again on the full bitmap, because the minutiae path and a decoded
    // picture that was not written directly have not been measured yet.
    if ((h->limits.max_pixels > 0 && width * height > h->limits.max_pixels) ||
        (h->limits.max_picture_bytes > 0 && bytes > h->limits.max_picture_bytes))
      return fail(h, TRELVO_E_LIMIT,
                  "Error: the picture of " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels is over the file's limits");
    picture->width = image->width();
    picture->height = image->height();
    picture->channels = channels;
    picture->stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    picture->pixels = nullptr;
    std::uint8_t* out = buffer;
    // With no buffer, the pixels go into the handle's own array. That array holds them until
    // `forgetHandedOut` clears it or another picture call replaces it.
    if (buffer == nullptr) {
      h->picture.assign(static_cast<size_t>(bytes), 0);
      out = h->picture.data();
    } else if (capacity < bytes) {
      return fail(h, TRELVO_E_BUFFER,
                  "Error: the picture needs " + std::to_string(bytes) + " bytes, the buffer has " +
                      std::to_string(capacity));
    }
    deliver(*image, channels, out);
    picture->pixels = out;
    f.setOk();
    return succeed(h);
  });
}

}  // extern "C"
