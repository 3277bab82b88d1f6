// trelvo batch index|images|check: the same work over many files, on every core.
//
// Inputs are files, folders (walked recursively: files with a known
// extension or whose first bytes are a Type-1 record) or, when none is given
// or one is "-", a list of paths on standard input, one a line. Each file is
// read by a worker process of its own (batch_pool.h); results come back in
// input order, so the output does not depend on the number of workers.
//
// A file that cannot be read is reported and the run goes on; the exit
// status is 1 when any file failed. Outputs are written to a temporary file
// and renamed when complete: an interrupt (Ctrl-C) leaves the pictures
// written so far, each whole, and no index at all.
#include <Trelvo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch_pool.h"
#include "checking.h"
#include "commands.h"
#include "host.h"
#include "png_writer.h"
#include "text_encoding.h"

namespace trelvo_cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Inputs

struct Input {
  std::string path;  // as given or as found under a folder
  std::string rel;   // where its outputs go, relative to the output folder
  std::uintmax_t size = 0;
};

bool knownExtension(const fs::path& p) {
  static const std::set<std::string> known = {".an2", ".an", ".nst", ".nist", ".eft",
                                              ".ebts", ".int", ".itl", ".xft"};
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return known.count(ext) > 0;
}

// The file starts like a tagged Type-1 record: "1.", digits ending in 1, ':'.
bool looksLikeTransaction(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  const std::size_t n = static_cast<std::size_t>(in.gcount());
  if (n < 4 || head[0] != '1' || head[1] != '.') return false;
  std::size_t i = 2;
  while (i < n && head[i] == '0') ++i;
  return i + 1 < n && head[i] == '1' && head[i + 1] == ':';
}

// A relative path that stays inside the output folder, or "" when there is none.
std::string safeRelative(const fs::path& p) {
  if (p.is_absolute()) return "";
  const fs::path normal = p.lexically_normal();
  for (const auto& part : normal)
    if (part == "..") return "";
  return normal.string();
}

void addFile(std::vector<Input>& inputs, const fs::path& path, const std::string& rel) {
  Input in;
  in.path = path.string();
  in.rel = rel.empty() ? path.filename().string() : rel;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  in.size = ec ? 0 : size;
  inputs.push_back(std::move(in));
}

void addPath(std::vector<Input>& inputs, const std::string& arg) {
  std::error_code ec;
  const fs::path root(arg);
  if (!fs::is_directory(root, ec)) {
    // A file named on its own is always taken; one that cannot be read is
    // reported by its worker like any other unreadable file.
    addFile(inputs, root, safeRelative(root));
    return;
  }
  std::vector<fs::path> found;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.filename().string().rfind('.', 0) == 0) {  // hidden files and folders, temporaries
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    if (knownExtension(p) || looksLikeTransaction(p)) found.push_back(p);
  }
  if (ec)
    std::fprintf(stderr, "trelvo: %s: %s\n", terminalText(arg).c_str(), ec.message().c_str());
  std::sort(found.begin(), found.end());
  for (const fs::path& p : found) addFile(inputs, p, p.lexically_relative(root).string());
}

std::vector<Input> collectInputs(const std::vector<std::string>& args) {
  std::vector<Input> inputs;
  const bool from_stdin =
      args.empty() || std::find(args.begin(), args.end(), "-") != args.end();
  for (const std::string& a : args)
    if (a != "-") addPath(inputs, a);
  if (from_stdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) addPath(inputs, line);
    }
  }
  return inputs;
}

// ---------------------------------------------------------------------------
// Reading one file in a worker

// Loads the file; false with the library's message in `why`.
// The status on one line, as lastError() gives it: the first line, with what
// follows a first line ending in ':' (a path) kept after a space.
std::string oneLine(std::string text) {
  const auto newline = text.find('\n');
  if (newline == std::string::npos) return text;
  if (newline > 0 && text[newline - 1] == ':') {
    text[newline] = ' ';
  } else {
    text.resize(newline);
  }
  return text;
}

// Loads the file; false with the library's message in `why` (the status the
// load left, or "not a NIST file" when it left none).
bool load(const std::string& path, std::string& why) {
  SetTrelvoErrorReportMode(0);
  const int loaded = ReadNISTFromFile(path.c_str());
  const std::string status = ReadTrelvoLastErrorMessage();
  if (loaded == 1 && ReadSizeOfNISTByteArray() > 0 && CheckIfRecordTypeExists(1)) return true;
  why = loaded != 1 || status != "OK. No error" ? oneLine(status) : "not a NIST file";
  return false;
}

std::string failureLine(const std::string& path, const std::string& why) {
  return "trelvo: " + terminalText(path) + ": " + terminalText(why) + "\n";
}

// ---------------------------------------------------------------------------
// trelvo batch index

// The columns of the index, in order.
const std::vector<std::string>& indexColumns() {
  static const std::vector<std::string> columns = {
      "file",  "type", "idc", "offset", "length", "compression", "width",
      "height", "FGP", "IMP", "TOT",    "DAT",    "TCN",         "error"};
  return columns;
}

std::string textValue(int type, int idc, int number, const char* name) {
  const char* value = ReadRecordTxtField(type, idc, number, name);
  if (!value) return "";
  const int size = ReadSizeOfRecordTxtField(type, idc, number, name);
  return std::string(value, static_cast<std::size_t>(size > 0 ? size : 0));
}

ordered_json textOrNull(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  bool latin1 = false;
  return asUtf8(bytes, latin1);
}

ordered_json numberOrNull(const std::string& text) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return nullptr;
  return std::stoll(text);
}

// The length of the record at `offset` read from the bytes: the number after
// the first tag of a tagged record ("14.001:1234"), or the first four bytes
// of a binary record (Types 3 to 8). -1 when neither can be read.
long long lengthAt(const unsigned char* bytes, long long size, long long offset, int type) {
  if (offset < 0 || offset >= size) return -1;
  const unsigned char* p = bytes + offset;
  const long long left = size - offset;
  long long i = 0;
  while (i < left && i < 4 && p[i] >= '0' && p[i] <= '9') ++i;
  if (i > 0 && i < left && p[i] == '.') {
    ++i;
    const long long digits = i;
    while (i < left && p[i] >= '0' && p[i] <= '9') ++i;
    if (i > digits && i < left && p[i] == ':') {
      ++i;
      long long value = 0, n = 0;
      while (i < left && n < 12 && p[i] >= '0' && p[i] <= '9') value = value * 10 + (p[i++] - '0'), ++n;
      return n > 0 ? value : -1;
    }
  }
  if (type >= 3 && type <= 8 && left >= 4)
    return (static_cast<long long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  return -1;
}

std::vector<ordered_json> indexRows(const std::string& path) {
  std::vector<ordered_json> rows;
  const unsigned char* bytes = ReadNISTByteArray();
  const long long size = ReadSizeOfNISTByteArray();
  const ordered_json tot = textOrNull(textValue(1, 0, 4, nullptr));
  const ordered_json dat = textOrNull(textValue(1, 0, 5, nullptr));
  const ordered_json tcn = textOrNull(textValue(1, 0, 9, nullptr));
  long long offset = 0;
  for (const RecordEntry& r : recordsInFileOrder()) {
    ordered_json row;
    for (const std::string& c : indexColumns()) row[c] = nullptr;
    row["file"] = textOrNull(path);
    row["type"] = r.type;
    row["offset"] = offset >= 0 ? ordered_json(offset) : ordered_json(nullptr);
    long long length = -1;
    if (r.decoded && r.reachable) {
      const int idc = r.type == 1 ? 0 : r.query_idc;
      if (r.type != 1) row["idc"] = r.idc;
      row["length"] = numberOrNull(textValue(r.type, idc, 1, nullptr));
      if (row["length"].is_number()) length = row["length"].get<long long>();
      const std::string compression = compressionMnemonic(r.type, idc);
      if (!compression.empty())
        row["compression"] = textOrNull(textValue(r.type, idc, -1, compression.c_str()));
      if (hasField(r.type, idc, "HLL")) {
        row["width"] = numberOrNull(textValue(r.type, idc, -1, "HLL"));
        row["height"] = numberOrNull(textValue(r.type, idc, -1, "VLL"));
      }
      for (const char* name : {"FGP", "IMP"})
        if (r.type != 1 && hasField(r.type, idc, name))
          row[name] = textOrNull(textValue(r.type, idc, -1, name));
    } else {
      if (r.decoded) row["idc"] = r.idc;
      length = lengthAt(bytes, size, offset, r.type);
      if (length >= 0) row["length"] = length;
    }
    row["TOT"] = tot;
    row["DAT"] = dat;
    row["TCN"] = tcn;
    offset = offset >= 0 && length > 0 ? offset + length : -1;
    rows.push_back(std::move(row));
  }
  return rows;
}

ordered_json errorRow(const std::string& path, const std::string& why) {
  ordered_json row;
  for (const std::string& c : indexColumns()) row[c] = nullptr;
  row["file"] = textOrNull(path);
  row["error"] = textOrNull(why);
  return row;
}

// A CSV cell: numbers as they are; text quoted, with a leading character
// that a spreadsheet would take for a formula neutralised by a quote mark.
std::string csvCell(const ordered_json& v) {
  if (v.is_null()) return "";
  if (v.is_number()) return v.dump();
  std::string text = v.get<std::string>();
  if (!text.empty() && std::strchr("=+-@\t\r", text[0]) != nullptr) text.insert(0, "'");
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string formatRow(const ordered_json& row, bool csv) {
  if (!csv) return row.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  std::string line;
  const auto& columns = indexColumns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ',';
    line += csvCell(row[columns[i]]);
  }
  return line + "\n";
}

// The row and message of a file that could not be read.
TaskResult indexFailure(const Input& in, const std::string& why, bool csv) {
  TaskResult r;
  r.ok = false;
  r.output = formatRow(errorRow(in.path, why), csv);
  r.messages = failureLine(in.path, why);
  return r;
}

TaskResult indexTask(const Input& in, bool csv) {
  TaskResult r;
  std::string why;
  if (!load(in.path, why)) return indexFailure(in, why, csv);
  for (const ordered_json& row : indexRows(in.path)) r.output += formatRow(row, csv);
  return r;
}

// ---------------------------------------------------------------------------
// trelvo batch images

struct ImageOptions {
  std::string outdir;
  bool pgm = false;
  int png_level = 1;    // zlib's level: fast, pictures of a whole archive
  std::set<int> types;  // empty: every type that can have a picture
};

// The picture as 8-bit gray when every pixel is gray, else as it is.
struct Picture {
  PngPixels pixels;
  std::vector<std::uint8_t> gray;
};

void grayWhereGray(Picture& pic) {
  const PngPixels& px = pic.pixels;
  if (!isGray24(px)) return;
  pic.gray.resize(static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height));
  for (int y = 0; y < px.height; ++y) {
    const std::uint8_t* row = px.bits + static_cast<std::size_t>(y) * px.stride;
    std::uint8_t* out = pic.gray.data() + static_cast<std::size_t>(y) * px.width;
    for (int x = 0; x < px.width; ++x) out[x] = row[3 * x];
  }
  pic.pixels.bitsPerPixel = 8;
  pic.pixels.stride = static_cast<std::size_t>(px.width);
  pic.pixels.bits = pic.gray.data();
}

// Netpbm: P5 for gray, P6 (red, green, blue) otherwise.
std::vector<std::uint8_t> encodeNetpbm(const PngPixels& px) {
  const bool gray = px.bitsPerPixel == 8;
  const std::string header = std::string(gray ? "P5" : "P6") + "\n" + std::to_string(px.width) +
                             " " + std::to_string(px.height) + "\n255\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  const std::size_t line = static_cast<std::size_t>(px.width) * (gray ? 1 : 3);
  out.reserve(out.size() + line * static_cast<std::size_t>(px.height));
  for (int y = 0; y < px.height; ++y) {
    const std::uint8_t* row = px.bits + static_cast<std::size_t>(y) * px.stride;
    if (gray) {
      out.insert(out.end(), row, row + line);
    } else {
      for (int x = 0; x < px.width; ++x) {
        out.push_back(row[3 * x + 2]);
        out.push_back(row[3 * x + 1]);
        out.push_back(row[3 * x]);
      }
    }
  }
  return out;
}

// Writes the bytes beside `target` under a hidden name, then renames.
bool writeWhole(const fs::path& target, const std::vector<std::uint8_t>& bytes, std::string& why) {
  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()));
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
  if (!f) {
    why = "cannot write " + target.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (written && closed) fs::rename(temp, target, ec);
  if (!written || !closed || ec) {
    why = "cannot write " + target.string() + ": " + (ec ? ec.message() : std::strerror(errno));
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::string pictureName(const std::string& file, int type, int idc, const char* ext) {
  return file + ".type-" + std::to_string(type) + "-idc-" + std::to_string(idc) + ext;
}

TaskResult imagesFailure(const Input& in, const std::string& why) {
  TaskResult r;
  r.ok = false;
  r.messages = failureLine(in.path, why);
  r.summary = "0";
  return r;
}

TaskResult imagesTask(const Input& in, const ImageOptions& opt) {
  TaskResult r;
  std::string why;
  if (!load(in.path, why)) return imagesFailure(in, why);
  const fs::path rel(in.rel);
  const fs::path folder = fs::path(opt.outdir) / rel.parent_path();
  const std::string file = rel.filename().string();
  int written = 0;
  bool folder_made = false;
  for (int type : recordTypes()) {
    if (!mayHaveImage(type) || !CheckIfRecordTypeExists(type)) continue;
    if (!opt.types.empty() && !opt.types.count(type)) continue;
    std::set<int> seen;
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      const int idc = ReadIDCofRecord(type, i);
      // Only the first record of an IDC can be reached by it.
      if (!seen.insert(idc).second) continue;
      Picture pic;
      if (!recordPicture(type, idc, pic.pixels)) {
        const std::string status = lastError();
        if (status == "OK. No error") continue;  // a record without a picture
        r.ok = false;
        r.messages += failureLine(in.path, "Type-" + std::to_string(type) + " record " +
                                               std::to_string(idc) + ": " + status);
        continue;
      }
      grayWhereGray(pic);
      std::vector<std::uint8_t> bytes;
      const char* ext = ".png";
      if (opt.pgm) {
        ext = pic.pixels.bitsPerPixel == 8 ? ".pgm" : ".ppm";
        bytes = encodeNetpbm(pic.pixels);
      } else if (!encodePng(pic.pixels, bytes, why, opt.png_level)) {
        r.ok = false;
        r.messages += failureLine(in.path, why);
        continue;
      }
      if (!folder_made) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        folder_made = true;
      }
      if (!writeWhole(folder / pictureName(file, type, idc, ext), bytes, why)) {
        r.ok = false;
        r.messages += failureLine(in.path, why);
        continue;
      }
      ++written;
    }
  }
  r.summary = std::to_string(written);
  return r;
}

// ---------------------------------------------------------------------------
// trelvo batch check

namespace v = trelvo::validate;

struct CheckBatchOptions {
  v::Options options;
  bool errors_only = false;
  bool jsonl = false;  // one JSON line per finding instead of the lines of `check`
};

// The columns of a finding's line: the file, the members `check --json`
// gives a finding, and the message of a file that could not be read.
const std::vector<std::string>& checkColumns() {
  static const std::vector<std::string> columns = {
      "file", "rule",   "severity", "level", "record_type", "idc",      "field",
      "subfield", "item", "offset", "value", "encoding",    "expected", "error"};
  return columns;
}

// A task's tally for the summary: "ERRORS WARNINGS" on the first line, then
// "RULE SEVERITY COUNT" per rule and severity found; "unreadable" alone for
// a file that could not be read.
std::string checkTally(const v::Report& report) {
  std::map<std::pair<std::string, std::string>, std::size_t> counts;
  for (const v::Finding& f : report.findings) ++counts[{f.rule, v::severityName(f.severity)}];
  std::string tally = std::to_string(report.errors()) + " " + std::to_string(report.warnings()) + "\n";
  for (const auto& [key, count] : counts)
    tally += key.first + " " + key.second + " " + std::to_string(count) + "\n";
  return tally;
}

TaskResult checkFailure(const Input& in, const std::string& why, const CheckBatchOptions& opt) {
  TaskResult r;
  r.ok = false;
  r.messages = failureLine(in.path, why);
  r.summary = "unreadable";
  if (opt.jsonl) {
    ordered_json row;
    for (const std::string& c : checkColumns()) row[c] = nullptr;
    row["file"] = textOrNull(in.path);
    row["error"] = textOrNull(why);
    r.output = formatRow(row, false);
  }
  return r;
}

TaskResult checkTask(const Input& in, const CheckBatchOptions& opt) {
  const FileCheck checked = checkPath(in.path, opt.options);
  if (!checked.unreadable.empty()) return checkFailure(in, checked.unreadable, opt);
  TaskResult r;
  const v::Report& report = checked.report;
  if (!opt.jsonl) {
    r.output = reportText(in.path, report, opt.errors_only, opt.options.edition.has_value());
  } else {
    for (const v::Finding& f : report.findings) {
      if (opt.errors_only && f.severity != v::Severity::Error) continue;
      const nlohmann::json j = findingJson(f);
      ordered_json row;
      for (const std::string& c : checkColumns()) row[c] = j.contains(c) ? ordered_json(j[c]) : nullptr;
      row["file"] = textOrNull(in.path);
      r.output += formatRow(row, false);
    }
  }
  r.summary = checkTally(report);
  return r;
}

// What the run found, from the tallies of its tasks.
struct CheckSummary {
  std::size_t files = 0, unreadable = 0, errors = 0, warnings = 0, files_with_errors = 0;
  // (rule, severity) -> (findings, files)
  std::map<std::pair<std::string, std::string>, std::pair<std::size_t, std::size_t>> rules;

  void add(const std::string& tally) {
    ++files;
    if (tally == "unreadable") {
      ++unreadable;
      return;
    }
    std::istringstream in(tally);
    std::size_t e = 0, w = 0;
    in >> e >> w;
    errors += e;
    warnings += w;
    if (e > 0) ++files_with_errors;
    std::string rule, severity;
    std::size_t count = 0;
    while (in >> rule >> severity >> count) {
      auto& entry = rules[{rule, severity}];
      entry.first += count;
      entry.second += 1;
    }
  }

  std::string text() const {
    std::string out = "summary by rule:\n";
    for (const auto& [key, counts] : rules)
      out += key.first + ": " + std::to_string(counts.first) + " " + key.second +
             (counts.first == 1 ? "" : "s") + " in " + std::to_string(counts.second) +
             (counts.second == 1 ? " file\n" : " files\n");
    out += std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(errors) +
           (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
           (warnings == 1 ? " warning, " : " warnings, ") + std::to_string(files_with_errors) +
           (files_with_errors == 1 ? " file" : " files") + " with errors, " + std::to_string(unreadable) +
           " unreadable\n";
    return out;
  }
};

// ---------------------------------------------------------------------------
// Running and showing progress

class Progress {
 public:
  Progress(std::size_t files, std::uintmax_t bytes, bool show)
      : files_(files), total_bytes_(bytes), show_(show), start_(Clock::now()) {}

  void done(const Input& in, bool ok) {
    ++done_;
    bytes_ += in.size;
    if (!ok) ++errors_;
  }
  // Lines for standard error, above the bar.
  void message(const std::string& text) {
    if (text.empty()) return;
    if (show_) std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    drawn_ = Clock::time_point{};
    draw();
  }
  void draw(bool final = false) {
    if (!show_) return;
    const auto now = Clock::now();
    if (!final && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const double mbs = seconds > 0 ? static_cast<double>(bytes_) / seconds / 1e6 : 0;
    const int width = 24;
    const int filled = files_ ? static_cast<int>(width * done_ / files_) : width;
    std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu files  %.1f files/s  %.1f MB/s  %zu error%s%s",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done_, files_,
                 rate, mbs, errors_, errors_ == 1 ? "" : "s", final ? "\n" : "");
    std::fflush(stderr);
  }
  std::size_t errors() const { return errors_; }
  std::size_t filesDone() const { return done_; }
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  std::uintmax_t totalBytes() const { return total_bytes_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::size_t files_, done_ = 0, errors_ = 0;
  std::uintmax_t total_bytes_, bytes_ = 0;
  bool show_;
  Clock::time_point start_, drawn_{};
};

struct CommonOptions {
  std::vector<std::string> inputs;
  int jobs = 0;
  bool quiet = false;
};

void addCommon(CLI::App* cmd, CommonOptions& o) {
  cmd->add_option("INPUT", o.inputs,
                  "Files, folders (searched recursively) or '-' for a list of paths on standard "
                  "input (the default)");
  cmd->add_option("-j,--jobs", o.jobs, "Worker processes (default: every core)")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("-q,--quiet", o.quiet, "No progress bar");
}

// Runs `work` over the inputs; false when interrupted.
bool runBatch(const CommonOptions& o, const std::vector<Input>& inputs,
              const std::function<TaskResult(const Input&)>& work,
              const std::function<TaskResult(const Input&, const std::string&)>& lost,
              const std::function<void(const Input&, TaskResult&)>& deliver) {
  std::uintmax_t total = 0;
  for (const Input& in : inputs) total += in.size;
  Progress progress(inputs.size(), total, !o.quiet && isatty(STDERR_FILENO));
  const PoolRun run = runPool(
      inputs.size(), o.jobs > 0 ? o.jobs : coreCount(),
      [&](std::size_t i) { return work(inputs[i]); },
      [&](std::size_t i, TaskResult& r) {
        if (r.lost) r = lost(inputs[i], r.messages);
        progress.done(inputs[i], r.ok);
        progress.message(r.messages);
        deliver(inputs[i], r);
        progress.draw();
      },
      [&] { progress.draw(); });
  progress.draw(true);
  if (progress.errors() > 0) exit_status() = 1;
  if (run.interrupted) {
    std::fprintf(stderr, "trelvo: interrupted after %zu of %zu files\n", run.delivered,
                 inputs.size());
    exit_status() = 130;
  }
  return !run.interrupted;
}

// The output file written under a hidden temporary name beside it, renamed
// when complete; standard output for "-".
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
      out_ = stdout;
      return;
    }
    const fs::path target(path);
    temp_ = (target.parent_path() / ("." + target.filename().string() + ".tmp" +
                                     std::to_string(getpid())))
                .string();
    out_ = std::fopen(temp_.c_str(), "wb");
  }
  ~OutputFile() {
    if (out_ && out_ != stdout) std::fclose(out_);
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
  bool ok() const { return out_ != nullptr; }
  void write(const std::string& text) {
    if (out_ && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) failed_ = true;
  }
  // Renames the temporary file into place; false (with the reason) when any write failed.
  bool commit(std::string& why) {
    if (out_ == stdout) return std::fflush(stdout) == 0;
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    std::error_code ec;
    if (!failed_ && closed) fs::rename(temp_, path_, ec);
    if (failed_ || !closed || ec) {
      why = "cannot write " + path_ + ": " + (ec ? ec.message() : std::strerror(errno));
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  std::string path_, temp_;
  std::FILE* out_ = nullptr;
  bool failed_ = false;
};

void runIndex(const CommonOptions& o, const std::string& out, std::string format) {
  if (format.empty()) {
    const std::string ext = fs::path(out).extension().string();
    format = ext == ".csv" || ext == ".CSV" ? "csv" : "jsonl";
  }
  const bool csv = format == "csv";
  const std::vector<Input> inputs = collectInputs(o.inputs);
  OutputFile file(out);
  if (!file.ok()) {
    fail("cannot write " + terminalText(out) + ": " + std::strerror(errno));
    return;
  }
  if (csv) {
    std::string header;
    for (const std::string& c : indexColumns()) header += (header.empty() ? "" : ",") + c;
    file.write(header + "\n");
  }
  const bool complete = runBatch(
      o, inputs, [csv](const Input& in) { return indexTask(in, csv); },
      [csv](const Input& in, const std::string& why) { return indexFailure(in, why, csv); },
      [&](const Input&, TaskResult& r) { file.write(r.output); });
  if (!complete) return;  // the temporary file goes, the output is left as it was
  std::string why;
  if (!file.commit(why)) fail(terminalText(why));
}

void runImages(const CommonOptions& o, const ImageOptions& opt) {
  std::error_code ec;
  fs::create_directories(opt.outdir, ec);
  if (!fs::is_directory(opt.outdir, ec)) {
    fail(terminalText(opt.outdir) + ": cannot create the folder");
    return;
  }
  const std::vector<Input> inputs = collectInputs(o.inputs);
  long long pictures = 0;
  const bool complete = runBatch(
      o, inputs, [&opt](const Input& in) { return imagesTask(in, opt); },
      [](const Input& in, const std::string& why) { return imagesFailure(in, why); },
      [&](const Input&, TaskResult& r) { pictures += std::atoll(r.summary.c_str()); });
  if (complete && !o.quiet && isatty(STDERR_FILENO))
    std::fprintf(stderr, "%lld picture%s written to %s\n", pictures, pictures == 1 ? "" : "s",
                 terminalText(opt.outdir).c_str());
}

void runCheckBatch(const CommonOptions& o, const CheckBatchOptions& opt, const std::string& out) {
  const std::vector<Input> inputs = collectInputs(o.inputs);
  OutputFile file(opt.jsonl ? out : "-");
  if (!file.ok()) {
    fail("cannot write " + terminalText(out) + ": " + std::strerror(errno));
    return;
  }
  CheckSummary summary;
  const bool complete = runBatch(
      o, inputs, [&opt](const Input& in) { return checkTask(in, opt); },
      [&opt](const Input& in, const std::string& why) { return checkFailure(in, why, opt); },
      [&](const Input&, TaskResult& r) {
        file.write(r.output);
        summary.add(r.summary);
      });
  if (!complete) return;  // an index file is left as it was
  std::string why;
  if (!file.commit(why)) {
    fail(terminalText(why));
    return;
  }
  // Beside JSON lines on standard output, the summary goes to standard error.
  std::FILE* to = opt.jsonl && out == "-" ? stderr : stdout;
  std::fputs(summary.text().c_str(), to);
  std::fflush(to);
  exit_status() = summary.unreadable > 0 ? 2 : summary.files_with_errors > 0 ? 1 : 0;
}

std::set<int> parseTypes(const std::string& text) {
  std::set<int> types;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item.empty()) continue;
    if (item.find_first_not_of("0123456789") != std::string::npos || item.size() > 2)
      throw CLI::ValidationError("--types", "not a record type: " + item);
    types.insert(std::stoi(item));
  }
  return types;
}

}  // namespace

void add_batch_command(CLI::App& app) {
  auto* batch = app.add_subcommand("batch", "Work over many files on every core");
  batch->require_subcommand(1);
  {
    auto* cmd = batch->add_subcommand(
        "index", "One line per record of every file (JSON lines, or CSV for a .csv output)");
    auto common = std::make_shared<CommonOptions>();
    auto out = std::make_shared<std::string>("-");
    auto format = std::make_shared<std::string>();
    addCommon(cmd, *common);
    cmd->add_option("-o,--output", *out, "Index file to write ('-', the default: standard output)");
    cmd->add_option("--format", *format, "jsonl or csv (default: from the output's extension)")
        ->check(CLI::IsMember({"jsonl", "csv"}));
    cmd->callback([=] { runIndex(*common, *out, *format); });
  }
  {
    auto* cmd = batch->add_subcommand(
        "images", "Every picture of every file, 8-bit gray where gray, folders mirrored");
    auto common = std::make_shared<CommonOptions>();
    auto opt = std::make_shared<ImageOptions>();
    auto format = std::make_shared<std::string>("png");
    auto types = std::make_shared<std::string>();
    addCommon(cmd, *common);
    cmd->add_option("-o,--output", opt->outdir, "Folder for the pictures (created if needed)")
        ->required();
    cmd->add_option("--format", *format, "png (default) or pgm (PPM for colour pictures)")
        ->check(CLI::IsMember({"png", "pgm"}));
    cmd->add_option("--types", *types, "Record types to take, such as 4,14 (default: all)");
    cmd->add_option("--compression,--png-level", opt->png_level,
                    "zlib level of the PNG files, 0 (none) to 9 (smallest); 1 by default")
        ->check(CLI::Range(kMinPngLevel, kMaxPngLevel));
    cmd->callback([=] {
      opt->pgm = *format == "pgm";
      opt->types = parseTypes(*types);
      runImages(*common, *opt);
    });
  }
  {
    auto* cmd = batch->add_subcommand(
        "check",
        "The conformance findings of every file (the lines of `trelvo check`, or JSON lines with "
        "-o) and a summary by rule; exit status 1 when any file has errors, 2 when any could not "
        "be read");
    auto common = std::make_shared<CommonOptions>();
    auto opt = std::make_shared<CheckBatchOptions>();
    auto out = std::make_shared<std::string>();
    auto edition = std::make_shared<std::string>();
    addCommon(cmd, *common);
    cmd->add_option("-o,--output", *out,
                    "Write the findings as JSON lines to this file ('-': standard output, the "
                    "summary then to standard error)");
    cmd->add_flag("--errors-only,!--warnings", opt->errors_only,
                  "Show errors only (--warnings, the default, shows warnings too)");
    cmd->add_option("--edition", *edition,
                    "Check against this edition (0300, 0400, 0500, 0501, 0502, or its year) instead "
                    "of the one 1.002 names");
    cmd->callback([=] {
      if (!edition->empty()) {
        opt->options.edition = v::editionFromName(*edition);
        if (!opt->options.edition) {
          std::fprintf(stderr, "trelvo: unknown edition %s (0300, 0400, 0500, 0501, 0502 or 2000 ... 2015)\n",
                       terminalText(*edition).c_str());
          exit_status() = 2;
          return;
        }
      }
      opt->jsonl = !out->empty();
      runCheckBatch(*common, *opt, *out);
    });
  }
}

}  // namespace trelvo_cli
