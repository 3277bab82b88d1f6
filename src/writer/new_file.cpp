// CreateNewNISTFile and WriteNISTToFile: the start and the end of the life
// of a file that the host builds.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "layout/edits.h"
#include "platform/allocator.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/parsers.h"
#include "writer/writer.h"

namespace trelvo::writer {

namespace {

// The file state a new file replaces, kept until the new file is complete
// so that a failure can put everything back as it was.
struct SavedFile {
  HeapBytes buffer;
  std::int32_t length = 0;
  Type1Record type1;
  std::array<RecordList, layout::kListTypes.size()> lists;
  std::vector<UnparsedRecord> unparsed_records;
  TypeFlags type_present{}, rebuild{}, refill_index{}, images_decoded{};
  std::string last_record_idc;
  std::map<const void*, std::string> export_texts;
  BinaryFieldMemo last_binary_field;
  std::int32_t try_to_decode_binary_field = 1;
};

SavedFile takeFile(NistFile& f) {
  SavedFile s;
  s.buffer = std::move(f.buffer);
  s.length = f.length;
  f.length = 0;
  s.type1 = f.type1;
  for (std::size_t i = 0; i < f.lists.size(); ++i) {
    s.lists[i] = std::move(f.lists[i]);
    f.lists[i].clear();
  }
  s.unparsed_records = std::move(f.unparsed_records);
  f.unparsed_records.clear();
  s.type_present = f.type_present;
  s.rebuild = f.rebuild;
  s.refill_index = f.refill_index;
  s.images_decoded = f.images_decoded;
  s.last_record_idc = f.last_record_idc;
  s.export_texts = std::move(f.export_texts);
  f.export_texts.clear();
  s.last_binary_field = f.last_binary_field;
  s.try_to_decode_binary_field = f.try_to_decode_binary_field;
  return s;
}

void restoreFile(NistFile& f, SavedFile& s) {
  f.buffer = std::move(s.buffer);
  f.length = s.length;
  f.type1 = s.type1;
  for (std::size_t i = 0; i < f.lists.size(); ++i) f.lists[i] = std::move(s.lists[i]);
  f.unparsed_records = std::move(s.unparsed_records);
  f.type_present = s.type_present;
  f.rebuild = s.rebuild;
  f.refill_index = s.refill_index;
  f.images_decoded = s.images_decoded;
  f.last_record_idc = s.last_record_idc;
  f.export_texts = std::move(s.export_texts);
  f.forgetIdcIndex();
  f.last_binary_field = s.last_binary_field;
  f.try_to_decode_binary_field = s.try_to_decode_binary_field;
}

// The Type-1 record of a new file, its date a placeholder of the right length.
std::string newType1Record(bool twoDigitTags) {
  const std::string cnt = std::string("1") + US + "0";
  const std::pair<int, std::string> fields[] = {
      {2, "0300"},  {3, cnt}, {4, ""}, {layout::type1::kDateRow, "20081231"},
      {7, ""},      {8, ""},  {9, ""}, {11, "19.69"},
      {12, "19.69"}};
  std::string body;
  for (const auto& [n, value] : fields) body += GS + layout::tagText(1, n, twoDigitTags) + value;
  body += FS;
  const std::string lenTag = layout::tagText(1, layout::kLenRow, twoDigitTags);
  return lenTag + decimal(newRecordLength(static_cast<std::int64_t>(lenTag.size() + body.size()))) +
         body;
}

std::string today() {
  const platform::Date d = platform::localDate();
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

}  // namespace

int createNewFile(NistFile& f) {
  f.ensureInitialized();
  const std::string record =
      newType1Record(f.setting_type1_two_digit != 0 || f.setting_idc_two_digit != 0);
  HeapBytes bytes = f.allocateBytes(record.size());
  if (!bytes) {
    // The file loaded before stays as it was.
    f.reportError("Error: malloc for buffer failed");
    return 0;
  }
  std::memcpy(bytes.get(), record.data(), record.size());
  SavedFile saved = takeFile(f);
  f.buffer = std::move(bytes);
  f.length = static_cast<std::int32_t>(record.size());
  f.setAllRebuildFlags(1);
  parseNistBuffer(f);
  const std::string date = today();
  if (!insertTextField(f, 1, -1, layout::type1::kDateRow, "", date.c_str())) {
    restoreFile(f, saved);
    return 0;
  }
  return 1;
}

int writeFile(NistFile& f, const char* pathText) {
  if (!f.entryCheck()) return 0;
  // The bytes go to a temporary file next to the target, which replaces the
  // target only once every byte is written: a failure never destroys the
  // file that was there.
  const platform::WriteResult r =
      platform::writeFileReplacing(pathText ? pathText : "", f.data(),
                                   static_cast<std::size_t>(f.length), f.replace_read_only_files == 1);
  const std::string openFailed = "Error: open file failed: ";
  switch (r.outcome) {
    case platform::WriteOutcome::Written:
      return 1;
    case platform::WriteOutcome::LinkToNothing:
      f.reportError(openFailed + r.path + " is a link to nothing (" + r.reason + ")");
      return 0;
    case platform::WriteOutcome::BadFolder:
      f.reportError("Error: invalid filename for file saving.");
      return 0;
    case platform::WriteOutcome::NotRegular:
      f.reportError(openFailed + r.path + " is " + r.reason + ", not a regular file");
      return 0;
    case platform::WriteOutcome::ReadOnly:
      f.reportError(openFailed + r.path + " is read-only");
      return 0;
    case platform::WriteOutcome::CreateFailed:
      f.reportError(openFailed + r.reason);
      return 0;
    case platform::WriteOutcome::WriteFailed:
      f.reportError("Error: write to file failed: " + r.reason);
      return 0;
  }
  return 0;
}

}  // namespace trelvo::writer
