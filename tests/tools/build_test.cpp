// trelvo dump and trelvo build: the JSON form goes back to the same bytes
// for every corpus file and every file built here, validates against the
// published schema, and random edits of it build into files that the
// independent layout checker accepts and that hold the edited values.
#include <Trelvo.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "layout_checker.h"
#include "nist_builder.h"
#include "process.h"

namespace nist_test {
namespace {

using nlohmann::ordered_json;

// Location of the transaction schema inside the source tree; the schema test passes it to the
// Python script as its first argument.
const std::filesystem::path kSchema =
    std::filesystem::path(TRELVO_SOURCE_DIR) / "tools/trelvo/share/trelvo-transaction.schema.json";

// Writes in binary mode so separators, NUL and bytes above 127 reach the file unchanged; the
// temporary stream is closed at the end of the statement, so the file is complete before its path
// is returned.
std::string writeTemp(const TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = (folder.path() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

ProcessResult cli(const std::vector<std::string>& args) { return run(TRELVO_CLI, args); }

// Separators made visible, for readable failures.
std::string sep(const std::string& s) {
  // Each separator byte becomes a visible token, so a failed comparison shows which separator
  // moved or vanished instead of printing invisible control bytes.
  std::string out;
  for (char c : s) {
    if (c == GS) out += "<GS>";
    else if (c == FS) out += "<FS>";
    else if (c == RS) out += "<RS>";
    else if (c == US) out += "<US>";
    else out += c;
  }
  return out;
}

// dump --inline then build; the bytes built and build's run.
struct RoundTrip {
  // Both runs are kept so that a caller can check each exit code and print that run's stderr on
  // failure.
  ProcessResult dump, build;
  std::string bytes;
};

// Dumps with --inline so that image bytes travel inside the JSON, then builds that JSON into
// out.an2 in the same folder and reads it back; the exit codes are left for the caller to check.
RoundTrip roundTrip(const std::string& path, const TempFolder& folder) {
  RoundTrip rt;
  rt.dump = cli({"dump", "--inline", path, "-o", (folder.path() / "doc.json").string()});
  rt.build = cli({"build", (folder.path() / "doc.json").string(), (folder.path() / "out.an2").string()});
  rt.bytes = readFile(folder.path() / "out.an2");
  return rt;
}

// Sorted so that the corpus is walked in the same order on every file system.
std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpusDir()))
    if (e.path().extension() == ".an2") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(BuildTest, EveryCorpusFileComesBackByteForByte) {
  SKIP_WITHOUT_CORPUS();
  // Relative paths in generic form, so the final comparison holds wherever the corpus lies and
  // whatever path separator the platform uses.
  std::set<std::string> corrected;
  for (const auto& path : corpusFiles()) {
    SCOPED_TRACE(path.string());
    // A fresh folder for each file, so a doc.json or out.an2 left by an earlier file can never be
    // read back as this file's result.
    TempFolder folder("rt");
    const RoundTrip rt = roundTrip(path.string(), folder);
    ASSERT_EQ(rt.dump.exit_code, 0) << rt.dump.err;
    ASSERT_EQ(rt.build.exit_code, 0) << rt.build.err;
    // An identical file needs nothing more; only changed files are recorded and checked below.
    if (rt.bytes == readFile(path)) continue;
    corrected.insert(std::filesystem::relative(path, corpusDir()).generic_string());
    // A file that does not come back as it was is one whose CNT or LEN was
    // wrong: build says what it put right, and the result is sound.
    EXPECT_NE(rt.build.err.find("trelvo: note: "), std::string::npos);
    // The changed bytes must still pass the independent layout checker with no faults.
    EXPECT_EQ(layout_check::check(rt.bytes).faults, std::vector<std::string>{});
  }
  // The conformance sample whose first CNT subfield is "0" US "1".
  EXPECT_EQ(corrected, std::set<std::string>{"conformance/fail-type-1-L1.an2"});
}

// Files built here, each with something a careless writer would lose.
std::vector<std::pair<std::string, std::string>> builtFiles() {
  // Builds A US B RS RS C, which holds an empty subfield between the two RS bytes that a round
  // trip must keep.
  std::string subfields = "A";
  subfields += US;
  subfields += "B";
  subfields += RS;
  subfields += RS;
  subfields += "C";
  // Image data holding GS, FS and RS, so a writer that split binary data on separators would
  // corrupt it.
  std::string image = "\xFF\xA0 image with separators ";
  image += GS;
  image += FS;
  image += RS;
  image += ":.";
  // Type-1 written with two-digit field numbers, built once by an immediately called lambda.
  const std::string twoDigit = [] {
    Tagged t(1);
    t.lenTag("1.01").tag("1.02", "0300").tag("1.03", cnt({{"2", "0"}})).tag("1.04", "X");
    return join({t, type2("0")});
  }();
  // Order matters: index 4, the binary and Type-9 file, is the base document of the random-edit
  // test.
  return {
      {"plain", join({type1(cnt({{"2", "00"}})), type2("00")})},
      {"two-digit Type-1 tags", twoDigit},
      {"empty fields, separators, Latin-1 and UTF-8",
       join({type1(cnt({{"2", "1"}})), Tagged(2)
                                            .field(2, "1")
                                            .field(3, "")
                                            .field(30, subfields)
                                            .field(31, "M\xFCller")
                                            .field(32, "M\xC3\xBCller")
                                            .tag("2.0040", "four-digit tag")})},
      {"nine-digit field numbers",
       join({type1(cnt({{"2", "0"}})), Tagged(2).field(2, "0").tag("2.123456789", "far")})},
      {"binary, tagged image and Type-9 records",
       join({type1(cnt({{"2", "00"}, {"4", "01"}, {"8", "2"}, {"9", "01"}, {"14", "3"}})),
             type2("00"),
             binaryRecord(fingerprintHeader(1, 1, {14, 13}, 1, 2, 2, 0), "\x01\x02\x03\x04"),
             binaryRecord(signatureHeader(2, 0, 0, 1, 8, 1), "\xAA"),
             Tagged(9).field(2, "01").field(3, "0").field(4, "S").field(5, "U").field(12, "001" + std::string(1, US) + "01000200090" + std::string(1, US) + "50" + std::string(1, US) + "A"),
             taggedImage(14, "3", image, "WSQ20")})},
      {"records the library does not read",
       join({type1(cnt({{"2", "0"}, {"11", "1"}, {"21", "2"}})), type2("0"),
             Tagged(11).field(2, "1").field(999, "audio"),
             Tagged(21).field(2, "2").field(999, std::string("x") + FS + "y")})},
      {"a binary record shorter than its header, and bytes after the last record",
       join({type1(cnt({{"2", "0"}, {"4", "1"}})), type2("0"), binaryRecord("\x01", ""), "tail"})},
  };
}

TEST(BuildTest, BuiltFilesComeBackByteForByte) {
  for (const auto& [what, bytes] : builtFiles()) {
    SCOPED_TRACE(what);
    TempFolder folder("rt");
    const RoundTrip rt = roundTrip(writeTemp(folder, "in.an2", bytes), folder);
    ASSERT_EQ(rt.dump.exit_code, 0) << rt.dump.err;
    ASSERT_EQ(rt.build.exit_code, 0) << rt.build.err;
    // Compared through sep so that a mismatch prints readable separators.
    EXPECT_EQ(sep(rt.bytes), sep(bytes));
  }
}

TEST(BuildTest, WrongLenAndCntComeBackCorrectedWithANote) {
  TempFolder folder("rt");
  // CNT lists two Type-2 records, with IDCs 0 and 1.
  std::string cntText = cnt({{"2", "0"}, {"2", "1"}});
  cntText[2] = '5';  // the count says 5 records
  const std::string bytes =
      join({type1(cntText), type2("0").lenDelta(3), Tagged(2).field(2, "1").lenText("x")});
  const RoundTrip rt = roundTrip(writeTemp(folder, "in.an2", bytes), folder);
  ASSERT_EQ(rt.build.exit_code, 0) << rt.build.err;
  EXPECT_NE(rt.build.err.find("Type-1 CNT rewritten"), std::string::npos) << rt.build.err;
  EXPECT_NE(rt.build.err.find("Type-2 record 1: LEN"), std::string::npos) << rt.build.err;
  EXPECT_NE(rt.build.err.find("Type-2 record 2: LEN x written as"), std::string::npos);
  // Despite the wrong CNT and LEN in the input, the rebuilt file must pass the layout checker.
  EXPECT_EQ(layout_check::check(rt.bytes).faults, std::vector<std::string>{});
}

TEST(BuildTest, ImagesAsFilesBesideTheDocument) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder("images");
  const std::string file = (corpusDir() / "type-4-14-slaps.an2").string();
  const std::string doc = (folder.path() / "doc" / "slaps.json").string();
  // The document's own directory is made before dump writes into it; the images go to its img
  // subdirectory.
  std::filesystem::create_directories(folder.path() / "doc");
  ProcessResult r = cli({"dump", file, "--images", (folder.path() / "doc/img").string(), "-o", doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const ordered_json j = ordered_json::parse(readFile(doc));
  // The image is named relative to the document's directory, which is how build finds it again.
  EXPECT_EQ(j.at("records")[2].at("data").at("file"), "img/record-2-type-4-idc-1.wsq");
  // This file's FGP holds six bytes, with 255 in the positions that are not used.
  EXPECT_EQ(j.at("records")[2].at("header").at("FGP"), ordered_json::parse("[14,255,255,255,255,255]"));
  r = cli({"build", doc, (folder.path() / "out.an2").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(readFile(folder.path() / "out.an2"), readFile(file));
}

TEST(BuildTest, StandardInputAndOutput) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder("stdio");
  const std::string file = (corpusDir() / "type-9-14-std.an2").string();
  const std::string out = (folder.path() / "out.an2").string();
  // Every path is shell-quoted, and "-" stands for standard input or output in both commands.
  const std::string command = shellQuoted(TRELVO_CLI) + " dump --inline - <" + shellQuoted(file) +
                              " | " + shellQuoted(TRELVO_CLI) + " build - - >" + shellQuoted(out);
  // A pipeline's status is that of its last command, build; a dump that failed would instead show
  // up as bytes that differ from the source.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(out), readFile(file));
}

TEST(BuildTest, EveryDocumentValidatesAgainstTheSchema) {
  // Skips rather than fails when the Python interpreter lacks the jsonschema module.
  const ProcessResult probe = run(TRELVO_PYTHON, {"-c", "import jsonschema"});
  if (probe.exit_code != 0) GTEST_SKIP() << "python3-jsonschema is not installed";
  TempFolder folder("schema");
  // The script checks the schema itself first, then validates every line of each JSON-lines file
  // given after it, prints each error with its path and exits 1 if any error was found.
  std::vector<std::string> args{"-c", R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
bad = 0
for path in sys.argv[2:]:
    for line in open(path):
        for error in validator.iter_errors(json.loads(line)):
            print(path, list(error.absolute_path), error.message)
            bad += 1
sys.exit(1 if bad else 0)
)",
                                kSchema.string()};
  // Built files first, then the corpus files when the corpus directory exists.
  std::vector<std::string> inputs;
  for (const auto& [what, bytes] : builtFiles())
    inputs.push_back(writeTemp(folder, "built" + std::to_string(inputs.size()) + ".an2", bytes));
  if (std::filesystem::is_directory(corpusDir()))
    for (const auto& path : corpusFiles()) inputs.push_back(path.string());
  // Three dumps of all inputs: with images inline, with images written out, and with neither; the
  // empty mode gives docs.jsonl.
  for (const char* mode : {"--inline", "--images", ""}) {
    std::vector<std::string> dump{"dump", "--lines", "-o",
                                  (folder.path() / (std::string("docs") + mode + ".jsonl")).string()};
    // --images takes a directory as its argument; --inline takes none.
    if (std::string(mode) == "--images") {
      dump.push_back(mode);
      dump.push_back((folder.path() / "img").string());
    } else if (*mode) {
      dump.push_back(mode);
    }
    dump.insert(dump.end(), inputs.begin(), inputs.end());
    const ProcessResult r = cli(dump);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // dump[3] is always the -o path, because options are appended only after it.
    args.push_back(dump[3]);
  }
  // Validates all three JSON-lines files in one Python run.
  const ProcessResult r = run(TRELVO_PYTHON, args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(BuildTest, DocumentsThatCannotBeWrittenAreRefused) {
  TempFolder folder("refuse");
  // Type-1, Type-2 and a Type-4 record, so records[0], records[1] and records[2] in the cases
  // below are those three.
  const std::string bytes = join({type1(cnt({{"2", "0"}, {"4", "1"}})), type2("0"),
                                  binaryRecord(fingerprintHeader(1, 1, {14}, 1, 2, 2, 0), "ab")});
  const std::string in = writeTemp(folder, "in.an2", bytes);
  const std::string docPath = (folder.path() / "doc.json").string();
  ASSERT_EQ(cli({"dump", "--inline", in, "-o", docPath}).exit_code, 0);
  const ordered_json doc = ordered_json::parse(readFile(docPath));
  struct Case {
    const char* what;
    std::function<void(ordered_json&)> edit;
    std::string message;
  };
  // Each case makes one change to an otherwise buildable document and names a fragment that
  // build's error output must contain.
  const std::vector<Case> cases = {
      {"a later version", [](ordered_json& d) { d["version"] = 2; },
       "version 2 of the form is not known to this trelvo, which reads version 1"},
      {"value and subfields disagree",
       [](ordered_json& d) { d["records"][0]["fields"][2]["value"] = "1"; },
       "records[0] (Type-1), field 1.003: \"value\" and \"subfields\" disagree"},
      {"HLL past 65,535",
       [](ordered_json& d) { d["records"][2]["header"]["HLL"] = 70000; },
       "records[2] (Type-4): Type-4 HLL 70000 does not fit: its 2-byte header field holds at "
       "most 65535"},
      {"seven finger positions",
       [](ordered_json& d) { d["records"][2]["header"]["FGP"] = {1, 2, 3, 4, 5, 6, 7}; },
       "Type-4 FGP has 6 bytes; 7 values do not fit"},
      {"idc and field 2 disagree", [](ordered_json& d) { d["records"][1]["idc"] = 4; },
       "records[1] (Type-2): \"idc\" 4 but field 2.002 holds 0"},
      {"a field twice",
       [](ordered_json& d) { d["records"][1]["fields"].push_back(d["records"][1]["fields"][2]); },
       "field 2.030 is given twice"},
      {"a GS in a value",
       [](ordered_json& d) { d["records"][1]["fields"][2]["value"] = "a\u001db"; },
       "a value may not hold GS or FS"},
      {"image bytes left out",
       [](ordered_json& d) { d["records"][2]["data"].erase("base64"); },
       "the image bytes are not in the document (dump the file with --inline or --images DIR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an unedited copy, so the cases cannot affect one another.
    ordered_json edited = doc;
    c.edit(edited);
    const std::string path = writeTemp(folder, "edited.json", edited.dump());
    const std::string out = (folder.path() / "out.an2").string();
    const ProcessResult r = cli({"build", path, out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused build must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// --- random edits ---

class Editor {
 public:
  // A fixed seed gives the same sequence of edits on every run, so a failing round can be
  // reproduced.
  explicit Editor(unsigned seed) : rng_(seed) {}

  // Between zero and six characters drawn from an alphabet without separators, so an empty value
  // is possible; one time in ten two UTF-8 bytes are appended.
  std::string text() {
    static const std::string alphabet = "ABCxyz 0123456789-,.";
    std::string s;
    const int n = pick(0, 6);
    for (int i = 0; i < n; ++i) s += alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
    if (pick(0, 9) == 0) s += "\xC3\xA9";  // UTF-8 text
    return s;
  }

  // Both bounds are inclusive: pick(0, 6) returns any of 0 through 6.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // A field a random edit may change: not LEN, IDC, CNT or the image.
  static bool editable(const ordered_json& record, const ordered_json& field) {
    // Numbers 1 and 2 are LEN and IDC, 999 and above hold image data, and field 3 of Type-1 is the
    // CNT.
    const int n = field.at("number");
    if (n <= 2 || n >= 999) return false;
    return !(record.at("type") == 1 && n == 3);
  }

  void edit(ordered_json& doc) {
    ordered_json& records = doc["records"];
    // 0 adds a field, 1 deletes one, 2 sets a whole value, 3 sets one item, 4 adds a subfield, 5
    // deletes a record and 6 adds a Type-2 record.
    const int what = pick(0, 6);
    // Indexes start at 1, so the Type-1 record is never deleted. With two records or fewer, a 5
    // falls through to the default branch, which only rewrites the chosen value as a single
    // subfield.
    if (what == 5 && records.size() > 2) {  // delete a record
      records.erase(records.begin() + pick(1, static_cast<int>(records.size()) - 1));
      return;
    }
    // The new IDC is one above the highest Type-2 IDC present: with IDCs 00 and 01 already in use
    // it gets 2.
    if (what == 6) {  // add a Type-2 record with a new IDC
      int idc = 0;
      for (const auto& r : records)
        if (r.at("type") == 2) idc = std::max(idc, r.value("idc", 0) + 1);
      ordered_json r;
      r["type"] = 2;
      r["idc"] = idc;
      r["fields"] = ordered_json::array();
      r["fields"].push_back({{"number", pick(3, 40)}, {"value", text()}});
      records.push_back(r);
      return;
    }
    ordered_json& record = records[static_cast<std::size_t>(pick(0, static_cast<int>(records.size()) - 1))];
    // Binary records given as a header have no fields to edit.
    if (!record.contains("fields")) return;
    ordered_json& fields = record["fields"];
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (editable(record, fields[i])) candidates.push_back(i);
    switch (what) {
      case 0:  // add a field
      {
        // Type-1 fields are drawn from 4 through 18, the others from 4 through 998, which stays
        // below the image field.
        const int limit = record.at("type") == 1 ? 18 : 998;
        const int n = pick(4, limit);
        // A number already present ends the edit, because build refuses a field given twice.
        for (const auto& f : fields)
          if (f.at("number") == n) return;
        // Where it belongs, or at the end (build puts it in order).
        fields.push_back({{"number", n}, {"value", text()}});
        return;
      }
      case 1:  // delete a field
        if (!candidates.empty())
          fields.erase(fields.begin() + static_cast<long>(candidates[static_cast<std::size_t>(pick(0, static_cast<int>(candidates.size()) - 1))]));
        return;
      default: {
        if (candidates.empty()) return;
        ordered_json& f = fields[candidates[static_cast<std::size_t>(pick(0, static_cast<int>(candidates.size()) - 1))]];
        // Fields with an encoding or image bytes are left alone, since bytesOf here reads only
        // value and subfields.
        if (f.contains("encoding") || f.contains("base64") || f.contains("file")) return;
        // A plain value is treated as one subfield holding one item, and value is removed so that
        // the field keeps only one of the two forms, which build would otherwise compare.
        ordered_json subs = f.contains("subfields") ? f["subfields"] : ordered_json::array({ordered_json::array({f.value("value", "")})});
        f.erase("value");
        if (what == 2) {
          f["value"] = text();  // set the whole value
          f.erase("subfields");
          return;
        }
        ordered_json& sub = subs[static_cast<std::size_t>(pick(0, static_cast<int>(subs.size()) - 1))];
        if (what == 3) sub[static_cast<std::size_t>(pick(0, static_cast<int>(sub.size()) - 1))] = text();  // set an item
        // Cases 3 and 4 edit the copied subfields, which are then written back in place of any
        // earlier value.
        if (what == 4) subs.push_back(ordered_json::array({text(), text()}));  // add a subfield
        f["subfields"] = subs;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// Rebuilds the field's bytes: subfields are joined by RS and items by US, so [["a","b"],["c"]]
// gives a US b RS c.
std::string bytesOf(const ordered_json& f) {
  if (!f.contains("subfields")) return f.at("value").get<std::string>();
  std::string out;
  for (std::size_t s = 0; s < f["subfields"].size(); ++s) {
    if (s) out += RS;
    for (std::size_t i = 0; i < f["subfields"][s].size(); ++i) {
      if (i) out += US;
      out += f["subfields"][s][i].get<std::string>();
    }
  }
  return out;
}

TEST(BuildTest, RandomEditsBuildIntoSoundFilesWithTheEditedValues) {
  TempFolder folder("prop");
  const auto files = builtFiles();
  // The binary, tagged image and Type-9 file from builtFiles.
  const std::string base = writeTemp(folder, "base.an2", files[4].second);
  const std::string docPath = (folder.path() / "doc.json").string();
  ASSERT_EQ(cli({"dump", "--inline", base, "-o", docPath}).exit_code, 0);
  ordered_json original = ordered_json::parse(readFile(docPath));
  // The minutiae rows only describe field 9.012; build reads them only for
  // a record without that field, which random deletions would make.
  for (auto& r : original["records"]) r.erase("minutiae");
  Editor editor(25);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ordered_json doc = original;
    // One to four edits per round, each round starting from the original document, so rounds are
    // independent.
    const int edits = editor.pick(1, 4);
    for (int e = 0; e < edits; ++e) editor.edit(doc);
    const std::string in = writeTemp(folder, "edited.json", doc.dump());
    const std::string out = (folder.path() / "out.an2").string();
    const ProcessResult r = cli({"build", in, out});
    // The edited document is printed on failure so that it can be rebuilt by hand.
    ASSERT_EQ(r.exit_code, 0) << r.err << doc.dump();
    const std::string bytes = readFile(out);
    const layout_check::File file = layout_check::check(bytes);
    ASSERT_EQ(file.faults, std::vector<std::string>{}) << doc.dump();
    // Records are matched by position, so the count and order must agree.
    ASSERT_EQ(file.records.size(), doc["records"].size());
    for (std::size_t i = 0; i < file.records.size(); ++i) {
      const ordered_json& record = doc["records"][i];
      EXPECT_EQ(file.records[i].type, record.at("type").get<int>());
      if (!record.contains("fields")) continue;
      std::size_t expected = 0;
      for (const ordered_json& f : record["fields"]) {
        const int n = f.at("number");
        // LEN, image data and the Type-1 CNT are written by build itself and are not compared.
        if (n == 999 || n == 1 || (i == 0 && n == 3)) continue;
        ++expected;
        const auto it = file.records[i].fields.find(n);
        ASSERT_NE(it, file.records[i].fields.end()) << "field " << n;
        EXPECT_EQ(it->second, bytesOf(f)) << "record " << i << " field " << n;
      }
      // Nothing else besides LEN, the CNT (Type-1) and an IDC build added.
      std::size_t extra = file.records[i].fields.size() - expected;
      EXPECT_LE(extra, i == 0 ? 2u : 2u);
    }
    // The library reads the same values back.
    ASSERT_EQ(ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size())), 1);
    for (std::size_t i = 1; i < file.records.size(); ++i) {
      if (file.records[i].type != 2) continue;
      // The IDC comes from field 2 as the checker read it, so 01 gives 1.
      const int idc = std::stoi(file.records[i].fields.at(2));
      for (const auto& [n, value] : file.records[i].fields) {
        if (n >= 1000) continue;
        const char* got = ReadRecordTxtField(2, idc, n, nullptr);
        ASSERT_NE(got, nullptr) << n;
        // The value is read with its reported size, not up to a terminator, so every byte is
        // compared.
        EXPECT_EQ(std::string(got, static_cast<std::size_t>(ReadSizeOfRecordTxtField(2, idc, n, nullptr))), value);
      }
    }
  }
}

}  // namespace
}  // namespace nist_test
