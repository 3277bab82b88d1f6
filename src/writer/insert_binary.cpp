// InsertRecordBinaryFieldFromMemory and InsertRecordBinaryFieldFromFile:
// one whole image record, written with the image bytes exactly as given. A
// record of the type and IDC that the CNT lists is replaced in place (its
// IDC and position kept, every field it had replaced by the fixed set);
// otherwise the record is appended with a new IDC and entered in the CNT.
// The image is only looked at to learn its width and height.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "codecs/codec.h"
#include "layout/edits.h"
#include "platform/allocator.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "query/lookup.h"
#include "reader/load.h"
#include "writer/writer.h"

namespace trelvo::writer {

namespace {

struct Image {
  const unsigned char* data = nullptr;
  std::int64_t size = 0;
  int width = 0;
  int height = 0;
};

codecs::Bytes bytesOf(const Image& image) {
  return {image.data, static_cast<std::size_t>(image.size)};
}

int widthOf(const codecs::ImageSize& s) { return s.ok() ? s.width : 0; }
int heightOf(const codecs::ImageSize& s) { return s.ok() ? s.height : 0; }

enum class Sizer { Caller, Wsq, Jpeg, JpegLossless, Jpeg2000, Png };

// What a compression key stands for; nullopt for a key the library does not
// know.
std::optional<Sizer> sizerOf(const std::string& key) {
  if (key == "0" || key == "NONE") return Sizer::Caller;
  if (key == "1" || key == "WSQ20" || key == "WSQ") return Sizer::Wsq;
  if (key == "2" || key == "JPEGB") return Sizer::Jpeg;
  if (key == "3" || key == "JPEGL") return Sizer::JpegLossless;
  if (key == "4" || key == "JP2" || key == "5" || key == "JP2L") return Sizer::Jpeg2000;
  if (key == "6" || key == "PNG") return Sizer::Png;
  return std::nullopt;
}

// Width and height by the compression key. Streams that the key's decoder
// refuses give 0 and 0 without a message.
void learnSize(Sizer sizer, Image& image) {
  auto take = [&](const codecs::ImageSize& s) {
    image.width = widthOf(s);
    image.height = heightOf(s);
  };
  switch (sizer) {
    case Sizer::Caller:
      return;
    case Sizer::Wsq:
      return take(codecs::probe_wsq(bytesOf(image)));
    case Sizer::Jpeg:
      return take(codecs::probe_jpeg(bytesOf(image)));
    case Sizer::JpegLossless:
      return take(codecs::probe_jpeg_lossless(bytesOf(image)));
    case Sizer::Jpeg2000:
      return take(codecs::probe_jpeg2000(bytesOf(image)));
    case Sizer::Png:
      return take(codecs::probe_png(bytesOf(image)));
  }
}

std::string bytesText(const Image& image) {
  return image.size > 0 ? std::string(reinterpret_cast<const char*>(image.data),
                                      static_cast<std::size_t>(image.size))
                        : std::string();
}

// Puts `record` in place of the listed record of `type` with IDC `idc`, or
// appends it with `entry`'s CNT. The record's IDC, or -1 when the listed
// record has no object or the rebuild failed (reported).
int writeRecord(NistFile& f, int type, int idc, const std::optional<NewEntry>& entry,
                const std::string& record) {
  if (entry) return AppendRecord(f, type, record, entry->cnt) ? entry->idc : -1;
  Record* old = findRecordByIdc(f, type, idc);
  if (!old) {
    reportIdcNotFound(f, type, idc);
    return -1;
  }
  Splice splice(f);
  splice.replace(old->record_start, std::min<std::int64_t>(old->record_end, f.length), record);
  if (!splice.commit()) return -1;
  f.rebuild[static_cast<std::size_t>(type)] = 1;
  reparse(f);
  return idc;
}

int writeBinaryRecord(NistFile& f, int type, int idc, const Image& image, int code,
                      int chosenIdc = -1) {
  f.setOk();
  const std::optional<NewEntry> entry = AddCntEntry(f, type, idc, chosenIdc);
  const int recordIdc = entry ? entry->idc : idc;
  const std::int64_t len = layout::binaryHeaderSize(type) + image.size;
  const std::string record =
      layout::binaryHeader(type, len, recordIdc, image.width, image.height, code) +
      bytesText(image);
  const int written = writeRecord(f, type, idc, entry, record);
  return written < 0 ? 0 : written;
}

int writeTaggedRecord(NistFile& f, int type, int idc, const Image& image, std::string_view name,
                      int chosenIdc = -1) {
  f.setOk();
  const std::optional<NewEntry> entry = AddCntEntry(f, type, idc, chosenIdc);
  const int recordIdc = entry ? entry->idc : idc;
  const bool withImage = image.size > 0;
  std::string fields;
  for (const layout::NewImageField& field : layout::newImageRecordFields(type, withImage)) {
    fields += GS;
    fields += TagText(f, type, field.field);
    switch (field.value) {
      case layout::NewImageField::Value::Empty:
        break;
      case layout::NewImageField::Value::Idc:
        fields += IdcText(f, recordIdc);
        break;
      case layout::NewImageField::Value::Width:
        fields += decimal(image.width);
        break;
      case layout::NewImageField::Value::Height:
        fields += decimal(image.height);
        break;
      case layout::NewImageField::Value::CompressionName:
        fields += name;
        break;
    }
  }
  fields += bytesText(image);
  fields += FS;
  const std::string lenTag = TagText(f, type, layout::kLenRow);
  const std::int64_t len =
      newRecordLength(static_cast<std::int64_t>(lenTag.size() + fields.size()));
  const int written = writeRecord(f, type, idc, entry, lenTag + decimal(len) + fields);
  return written < 0 ? 0 : written;
}

}  // namespace

int insertBinaryField(NistFile& f, int type, int idc, const unsigned char* data, int size,
                      const char* nameText, int code, int width, int height) {
  if (!f.entryCheck()) return 0;
  const std::string name = nameText ? nameText : "";
  if (data && size < 0) {
    f.reportError("Error: size of binary data field < 0");
    return 0;
  }
  const std::string key = code == -1 ? name : decimal(code);
  Image image;
  if (!data) {
    code = 0;
  } else {
    image = {data, size, width, height};
    if (f.try_to_decode_binary_field == 1) {
      // A key the library cannot size the image by would leave the record
      // without its image while the call reported success: the call is
      // refused instead, and the file stays as it was. (With the sizing
      // switched off the key is not looked at: the bytes are kept as given.)
      const std::optional<Sizer> sizer = sizerOf(key);
      if (!sizer) {
        f.reportError("Error: grayscale compression algorithm is unknown");
        return 0;
      }
      learnSize(*sizer, image);
    } else {
      image.width = image.height = 0;
    }
  }
  switch (layout::recordClass(type)) {
    case layout::RecordClass::BinaryImage:
      return writeBinaryRecord(f, type, idc, image, code);
    case layout::RecordClass::TaggedImage:
      return writeTaggedRecord(f, type, idc, image, name);
    case layout::RecordClass::Header:
    case layout::RecordClass::TaggedText:
    case layout::RecordClass::Minutiae:
      f.reportError("Error: " + layout::typeName(type) + " cannot contain binary data field");
      return 0;
    case layout::RecordClass::ListedOnly:
    case layout::RecordClass::Unknown:
      break;
  }
  f.reportError("Error: record_type_number = " + std::to_string(type) + "is not supported");
  return 0;
}

namespace {

struct Compression {
  const char* name;
  int code;
};

// By the extension of the file's name, compared in lower case.
Compression compressionOf(std::string_view path) {
  const std::size_t slash = platform::lastFolderSeparator(path);
  const std::size_t dot = path.rfind('.');
  std::string extension;
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    for (char c : path.substr(dot))
      extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".wsq") return {"WSQ20", 1};
  if (extension == ".jpg" || extension == ".jpeg") return {"JPEGB", 2};
  if (extension == ".jp2") return {"JP2", 4};
  if (extension == ".png") return {"PNG", 6};
  return {"NONE", 0};
}

}  // namespace

int insertBinaryFieldFromFile(NistFile& f, int type, int idc, const char* pathText) {
  if (!f.entryCheck()) return 0;
  if (layout::takesNullImagePath(type) && !pathText)
    return insertBinaryField(f, type, idc, nullptr, 0, nullptr, 0, 0, 0);
  const std::string path = pathText ? pathText : "";
  // Part of an image is not an image: on any failure the file stays as it is.
  std::size_t size = 0;
  const HeapBytes buffer = readFileBytes(f, path, size);
  if (!buffer) return 0;
  const Compression compression = compressionOf(path);
  return insertBinaryField(f, type, idc, buffer.get(), static_cast<int>(size), compression.name,
                           compression.code, 0, 0);
}

namespace {

// The compression code of a binary record for a compression name, or -1.
int binaryCode(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kCodes[] = {
      {"NONE", 0}, {"0", 0}, {"WSQ20", 1}, {"WSQ", 1}, {"1", 1}, {"JPEGB", 2}, {"2", 2},
      {"JPEGL", 3}, {"3", 3}, {"JP2", 4}, {"4", 4}, {"JP2L", 5}, {"5", 5}, {"PNG", 6}, {"6", 6}};
  for (const auto& [key, code] : kCodes)
    if (key == name) return code;
  return -1;
}

bool isImageClass(layout::RecordClass kind) {
  return kind == layout::RecordClass::BinaryImage || kind == layout::RecordClass::TaggedImage;
}

// The image of an edit, sized as InsertRecordBinaryFieldFromMemory sizes it;
// false with the message reported when the compression is unknown or the
// size out of range.
bool prepareImage(NistFile& f, int type, const unsigned char* data, std::int64_t size,
                  std::string_view compression, int width, int height, Image& image) {
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max() || (size > 0 && !data)) {
    f.reportError("Error: size of binary data field is invalid");
    return false;
  }
  if (layout::recordClass(type) == layout::RecordClass::BinaryImage &&
      binaryCode(compression) < 0) {
    f.reportError("Error: grayscale compression algorithm is unknown");
    return false;
  }
  image = {size > 0 ? data : nullptr, size, width, height};
  if (size > 0 && f.try_to_decode_binary_field == 1) {
    const std::optional<Sizer> sizer = sizerOf(std::string(compression));
    if (!sizer) {
      f.reportError("Error: grayscale compression algorithm is unknown");
      return false;
    }
    learnSize(*sizer, image);
  }
  return true;
}

}  // namespace

int appendImageRecord(NistFile& f, int type, int idc, const unsigned char* data,
                      std::int64_t size, std::string_view compression, int width, int height) {
  if (!f.entryCheck()) return -1;
  const layout::RecordClass kind = layout::recordClass(type);
  if (!isImageClass(kind)) {
    f.reportError("Error: " + layout::typeName(type) + " cannot contain binary data field");
    return -1;
  }
  if (!typePresent(f, 1)) {
    reportTypeNotFound(f, 1);
    return -1;
  }
  const int largest = kind == layout::RecordClass::BinaryImage ? 255 : 99;
  if (idc < -1 || idc > largest) {
    f.reportError("Error: IDC " + std::to_string(idc) + " is out of range for a " +
                  layout::typeName(type) + " record (0 to " + std::to_string(largest) + ")");
    return -1;
  }
  if (idc >= 0 && !IdcFree(f, type, idc)) {
    const bool listed = cntLists(f.type1.table.value(layout::type1::kCntRow), type, idc);
    f.reportError("Error: the file " + std::string(listed ? "lists" : "holds") + " a " +
                  layout::typeName(type) + " record with IDC " + std::to_string(idc) + " already");
    return -1;
  }
  // The next free IDC: past those the CNT lists, and past any a record of
  // the type holds while its entry lists another.
  int chosen = idc;
  if (chosen < 0)
    for (chosen = NextNewIdc(f); chosen <= largest && !IdcFree(f, type, chosen);) ++chosen;
  if (chosen > largest) {
    f.reportError("Error: no free IDC is left for a " + layout::typeName(type) + " record (0 to " +
                  std::to_string(largest) + ")");
    return -1;
  }
  Image image;
  if (!prepareImage(f, type, data, size, compression, width, height, image)) return -1;
  f.setOk();
  // An IDC no entry of the type lists: AddCntEntry gives a new entry. The
  // record was written when the file was parsed again (the IDC may be 0).
  const int unlisted = -2;
  const std::uint64_t parses = f.parse_count;
  const int written =
      kind == layout::RecordClass::BinaryImage
          ? writeBinaryRecord(f, type, unlisted, image, binaryCode(compression), chosen)
          : writeTaggedRecord(f, type, unlisted, image, compression, chosen);
  return f.parse_count != parses ? written : -1;
}

int replaceImage(NistFile& f, int type, int idc, const unsigned char* data, std::int64_t size,
                 std::string_view compression, int width, int height) {
  if (!entryAndTypeCheck(f, type)) return 0;
  const layout::RecordClass kind = layout::recordClass(type);
  if (!isImageClass(kind)) {
    f.reportError("Error: " + layout::typeName(type) + " cannot contain binary data field");
    return 0;
  }
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return 0;
  }
  Image image;
  if (!prepareImage(f, type, data, size, compression, width, height, image)) return 0;
  f.setOk();
  auto& old = dynamic_cast<ImageRecord&>(*record);
  const std::string bytes = bytesText(image);
  const std::int64_t end = std::min<std::int64_t>(record->record_end, f.length);
  Splice splice(f);
  if (kind == layout::RecordClass::BinaryImage) {
    const int header = layout::binaryHeaderSize(type);
    if (end - record->record_start < header) {
      f.reportError("Error: " + layout::typeName(type) + " record header is incomplete");
      return 0;
    }
    std::string text(reinterpret_cast<const char*>(f.data()) + record->record_start,
                     static_cast<std::size_t>(header));
    layout::patchBinaryHeader(type, text, header + image.size, image.width, image.height,
                              binaryCode(compression));
    splice.replace(record->record_start, end, text + bytes);
  } else {
    if (old.image_offset < 0) {
      f.reportError("Error: " + layout::typeName(type) + " record has no image field to replace");
      return 0;
    }
    const TaggedView view = viewOf(static_cast<const TaggedRecord&>(*record));
    const layout::TypeLayout* rows = layout::typeLayout(type);
    std::int64_t delta = 0;
    auto setValue = [&](int row, const std::string& value) {
      if (row == layout::kNoRow || !view.offsets->has(row)) return;
      const std::int64_t from = view.offsets->start(row);
      const std::int64_t to = view.offsets->end(row) - 1;  // before its separator
      if (to < from) return;
      delta += static_cast<std::int64_t>(value.size()) - (to - from);
      splice.replace(from, to, value);
    };
    setValue(rows->width_row, decimal(image.width));
    setValue(rows->height_row, decimal(image.height));
    setValue(rows->compression_row, std::string(compression));
    const std::int64_t imageEnd = std::min(old.image_offset + old.image_length, end);
    delta += static_cast<std::int64_t>(bytes.size()) - (imageEnd - old.image_offset);
    splice.replace(old.image_offset, imageEnd, bytes);
    spliceLen(f, splice, view, delta);
  }
  if (!splice.commit()) return 0;
  reparse(f);
  return 1;
}

}  // namespace trelvo::writer
