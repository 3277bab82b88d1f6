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
#include <string_view>

#include "codecs/codec.h"
#include "layout/edits.h"
#include "platform/allocator.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "query/lookup.h"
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

// Width and height by the compression key. Streams that the key's decoder
// refuses give 0 and 0 without a message; the keys the library cannot size
// are reported and lose their image bytes.
void learnSize(NistFile& f, const std::string& key, Image& image) {
  auto take = [&](const codecs::ImageSize& s) {
    image.width = widthOf(s);
    image.height = heightOf(s);
  };
  if (key == "0" || key == "NONE") return;  // the caller's width and height
  if (key == "1" || key == "WSQ20" || key == "WSQ") return take(codecs::probe_wsq(bytesOf(image)));
  if (key == "2" || key == "JPEGB") return take(codecs::probe_jpeg(bytesOf(image)));
  if (key == "4" || key == "JP2") return take(codecs::probe_jpeg2000(bytesOf(image)));
  if (key == "6" || key == "PNG") return take(codecs::probe_png(bytesOf(image)));
  if (key == "3" || key == "JPEGL")
    f.reportError("Error: JPEGL compression algorithm is not supported");
  else if (key == "5" || key == "JP2L")
    f.reportError("Error: JP2L compression algorithm is not supported");
  else
    f.reportError("Error: grayscale compression algorithm is unknown");
  image = Image{};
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

int writeBinaryRecord(NistFile& f, int type, int idc, const Image& image, int code) {
  f.setOk();
  const std::optional<NewEntry> entry = AddCntEntry(f, type, idc);
  const int recordIdc = entry ? entry->idc : idc;
  const std::int64_t len = layout::binaryHeaderSize(type) + image.size;
  const std::string record =
      layout::binaryHeader(type, len, recordIdc, image.width, image.height, code) +
      bytesText(image);
  const int written = writeRecord(f, type, idc, entry, record);
  return written < 0 ? 0 : written;
}

int writeTaggedRecord(NistFile& f, int type, int idc, const Image& image, std::string_view name) {
  f.setOk();
  const std::optional<NewEntry> entry = AddCntEntry(f, type, idc);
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
    if (f.try_to_decode_binary_field == 1)
      learnSize(f, key, image);
    else
      image.width = image.height = 0;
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
  if (!platform::fileExists(path)) {
    f.reportError("Error: file not found. Unable to read file:\n" + path);
    return 0;
  }
  const auto length = platform::fileLength(path);
  if (!length || *length < 0 || *length > std::numeric_limits<int>::max()) {
    f.reportError("Error: filelength < 0");
    return 0;
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    f.reportError("Error: open file failed");
    return 0;
  }
  const auto size = static_cast<std::size_t>(*length);
  HeapBytes buffer(platform::allocateBuffer(size));
  if (!buffer) {
    std::fclose(in);
    f.reportError("Error: malloc for buffer failed");
    return 0;
  }
  const std::size_t got = size > 0 ? std::fread(buffer.get(), 1, size, in) : 0;
  std::fclose(in);
  if (got != size) {
    // Part of an image is not an image: the file stays as it is.
    f.reportError("Error: reading file failed");
    return 0;
  }
  const Compression compression = compressionOf(path);
  return insertBinaryField(f, type, idc, buffer.get(), static_cast<int>(size), compression.name,
                           compression.code, 0, 0);
}

}  // namespace trelvo::writer
