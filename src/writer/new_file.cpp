// CreateNewNISTFile and WriteNISTToFile: the start and the end of the life
// of a file that the host builds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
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

namespace {

constexpr const char* kInvalidName = "Error: invalid filename for file saving.";
constexpr const char* kOpenFailed = "Error: open file failed: ";

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `data` to `fd`; false on any failure.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int writeFile(NistFile& f, const char* pathText) {
  if (!f.entryCheck()) return 0;
  std::string path = pathText ? pathText : "";
  // A link is followed: the file it names is the one replaced. A link to
  // nothing is refused rather than replaced by a file.
  struct stat link {};
  if (!path.empty() && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const auto target = std::filesystem::canonical(path, ec);
    if (ec) {
      f.reportError(kOpenFailed + path + " is a link to nothing (" + ec.message() + ")");
      return 0;
    }
    path = target.string();
  }
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    f.reportError(kInvalidName);
    return 0;
  }
  // What is already there must be a regular file the host may replace.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    f.reportError(kOpenFailed + path + " is " + kindOf(st.st_mode) + ", not a regular file");
    return 0;
  }
  if (exists && (st.st_mode & 0222) == 0 && f.replace_read_only_files != 1) {
    f.reportError(kOpenFailed + path + " is read-only");
    return 0;
  }
  const std::string folder = path.substr(0, slash + 1);
  if (!isDirectory(folder)) {
    // One missing level is created; its parent must exist.
    if (::mkdir(folder.c_str(), 0777) != 0 && !isDirectory(folder)) {
      f.reportError(kInvalidName);
      return 0;
    }
  }
  // The bytes go to a temporary file next to the target, which replaces the
  // target only once every byte is written: a failure never destroys the
  // file that was there. Created with mode 0666, so that the process's umask
  // applies to a new file as it would to any other.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".trelvo-%ld-%u-%lx", static_cast<long>(::getpid()),
                  attempt, static_cast<unsigned long>(std::random_device{}()));
    temporary = folder + name;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    f.reportError(kOpenFailed + std::string(std::strerror(errno)));
    return 0;
  }
  // A file replaced keeps its mode (and, where the process may, its owner).
  if (exists) {
    (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  bool written = writeAll(fd, f.data(), static_cast<std::size_t>(f.length)) && ::fsync(fd) == 0;
  int reason = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    f.reportError(std::string("Error: write to file failed: ") + std::strerror(reason));
    return 0;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    reason = errno;
    ::unlink(temporary.c_str());
    f.reportError(kOpenFailed + std::string(std::strerror(reason)));
    return 0;
  }
  return 1;
}

}  // namespace trelvo::writer
