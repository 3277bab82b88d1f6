// trelvo dump: its output is JSON that Python's own parser accepts, for every
// corpus file and for values that hold quotes, control characters and bytes
// above 127; the values carry the field bytes back exactly.
#include <nlohmann/json.hpp>

#include "process.h"

namespace nist_test {
namespace {

using nlohmann::json;

struct Dumped {
  ProcessResult run;
  json doc;
};

// Runs `trelvo dump`, checks the output with `python3 -m json.tool` and parses it.
Dumped dump(const std::string& path, const std::vector<std::string>& options = {}) {
  TempFolder folder("dump");
  Dumped d;
  std::vector<std::string> args{"dump", path};
  args.insert(args.end(), options.begin(), options.end());
  d.run = run(TRELVO_CLI, args);
  const std::filesystem::path out = folder.path() / "out.json";
  {
    std::ofstream file(out, std::ios::binary);
    file << d.run.out;
  }
  const ProcessResult check = run(TRELVO_PYTHON, {"-m", "json.tool", out.string()});
  EXPECT_EQ(check.exit_code, 0) << path << ": python3 -m json.tool refused the output:\n"
                                << check.err;
  d.doc = json::parse(d.run.out, nullptr, false);
  EXPECT_FALSE(d.doc.is_discarded()) << path;
  return d;
}

// The field bytes a JSON field stands for.
std::string bytesOf(const json& field) {
  const std::string utf8 = field.at("value").get<std::string>();
  if (!field.contains("encoding")) return utf8;
  EXPECT_EQ(field.at("encoding"), "latin-1");
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {  // two-byte form of U+0080..U+00FF
      bytes +=
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

const json* field(const json& record, int number) {
  for (const json& f : record.at("fields"))
    if (f.at("number") == number) return &f;
  return nullptr;
}

std::string writeTemp(const TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = (folder.path() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(DumpTest, EveryCorpusFileGivesJson) {
  SKIP_WITHOUT_CORPUS();
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpusDir())) {
    if (entry.path().extension() != ".an2") continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    const Dumped d = dump(entry.path().string());
    ASSERT_TRUE(d.doc.is_object());
    if (d.run.exit_code != 0) {
      // A file the library refuses: a document that says why, and one line on stderr.
      EXPECT_EQ(d.doc.at("loaded"), false);
      EXPECT_NE(d.doc.at("status").get<std::string>().find("Error"), std::string::npos);
      EXPECT_NE(d.run.err.find("trelvo: "), std::string::npos);
      continue;
    }
    EXPECT_EQ(d.run.err, "");
    EXPECT_EQ(d.doc.at("loaded"), true);
    EXPECT_EQ(d.doc.at("size").get<std::size_t>(), std::filesystem::file_size(entry.path()));
    const json& records = d.doc.at("records");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].at("type"), 1);
    // Every record after Type-1 is one CNT entry, in the CNT's order.
    const json& cnt = *field(records[0], 3);
    ASSERT_EQ(cnt.at("subfields").size(), records.size());
    for (std::size_t i = 1; i < records.size(); ++i) {
      EXPECT_EQ(std::to_string(records[i].at("type").get<int>()), cnt.at("subfields")[i][0]);
      EXPECT_EQ(records[i].at("listed_idc"), cnt.at("subfields")[i][1]);
      if (records[i].value("decoded", true) == false) {
        // A type the library lists but does not read (Types 11 and 12, 18 and up).
        EXPECT_NE(records[i].at("note").get<std::string>().find("not read"), std::string::npos);
      }
      // Every record is given whole: its fields, its binary header, or its
      // bytes when it does not follow its layout.
      if (records[i].contains("header")) {
        EXPECT_TRUE(records[i].at("header").contains("LEN"));
        continue;
      }
      if (records[i].contains("raw")) continue;
      ASSERT_TRUE(records[i].contains("fields")) << records[i].dump();
      ASSERT_NE(field(records[i], 1), nullptr);
      EXPECT_EQ(records[i].at("fields")[0].at("number"), 1);
    }
    EXPECT_EQ(d.doc.at("format"), "trelvo-transaction");
    EXPECT_EQ(d.doc.at("version"), 1);
  }
  EXPECT_GT(files, 0);
}

TEST(DumpTest, SlapsFileShowsImagesAndTheirCompression) {
  SKIP_WITHOUT_CORPUS();
  const Dumped d = dump((corpusDir() / "type-4-14-slaps.an2").string());
  ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
  const json& records = d.doc.at("records");
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2].at("type"), 4);
  EXPECT_EQ(records[2].at("idc"), 1);
  EXPECT_EQ(records[2].at("listed_idc"), "01");
  EXPECT_EQ(records[2].at("binary"),
            json::parse(R"({"length":104259,"compression_field":"GCA","compression":"1"})"));
  EXPECT_EQ(records[4].at("type"), 14);
  EXPECT_EQ(records[4].at("binary").at("compression"), "WSQ20");
  EXPECT_EQ(records[4].at("binary").at("length"), 50256);
  EXPECT_EQ(*field(records[4], 6), json::parse(R"({"number":6,"mnemonic":"HLL",
            "description":"Horizontal line length","value":"804"})"));
  EXPECT_FALSE(records[1].contains("binary"));  // Type-2 has none
}

TEST(DumpTest, ValuesWithQuotesControlCharactersAndHighBytesRoundTrip) {
  const std::string quotes = R"(say "hi" \ back\slash /)";
  const std::string controls =
      std::string("tab\there\nnew\rline\x01\x07\x08\x0C\x7F") + '\0' + "nul";
  const std::string latin1 = "M\xFCller \xC0\xFF\x80\xA0 caf\xE9";
  const std::string utf8 = "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::string invalid_utf8 =
      "\xC3\x28 \xE2\x82 \xED\xA0\x80 \xC0\xAF";  // bad tail, cut, surrogate, overlong
  std::string separated = "a";
  separated += US;
  separated += "b";
  separated += RS;
  separated += "c";
  const std::string bytes =
      join({type1(cnt({{"2", "00"}, {"14", "1"}, {"14", "1"}, {"11", "5"}})),
            Tagged(2)
                .field(2, "00")
                .field(30, quotes)
                .field(31, controls)
                .field(32, latin1)
                .field(33, utf8)
                .field(34, invalid_utf8)
                .field(35, separated),
            taggedImage(14, "01", "image", "WSQ20"), taggedImage(14, "1", "other", "NONE"),
            std::string("\x00\x00\x00\x09\x05xxxx", 9)});
  TempFolder folder("dump-values");
  const Dumped d = dump(writeTemp(folder, "values.an2", bytes));
  ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
  const json& records = d.doc.at("records");
  ASSERT_EQ(records.size(), 5u);
  const json& type2 = records[1];
  struct Case {
    int number;
    const std::string& bytes;
    bool latin1;
  };
  for (const Case& c :
       {Case{30, quotes, false}, Case{31, controls, false}, Case{32, latin1, true},
        Case{33, utf8, false}, Case{34, invalid_utf8, true}, Case{35, separated, false}}) {
    SCOPED_TRACE(c.number);
    const json* f = field(type2, c.number);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->contains("encoding"), c.latin1);
    EXPECT_EQ(bytesOf(*f), c.bytes);
  }
  EXPECT_EQ(field(type2, 32)->at("value"),
            "M\xC3\xBCller \xC3\x80\xC3\xBF\xC2\x80\xC2\xA0 caf\xC3\xA9");
  EXPECT_EQ(field(type2, 35)->at("subfields"), json::parse(R"([["a","b"],["c"]])"));
  EXPECT_FALSE(field(type2, 30)->contains("subfields"));
  // The control characters are escaped in the text itself.
  EXPECT_NE(d.run.out.find(R"("tab\there\nnew\rline\u0001\u0007\b\f)"), std::string::npos)
      << d.run.out;
  EXPECT_NE(d.run.out.find(R"(\u0000nul")"), std::string::npos);

  EXPECT_EQ(records[2].at("binary").at("length"), 5);
  EXPECT_EQ(records[2].at("binary").at("compression"), "WSQ20");
  // The second Type-14 record with IDC 1 cannot be reached through the
  // queries; its fields are cut from the bytes all the same.
  EXPECT_EQ(records[3].at("idc"), 1);
  EXPECT_EQ(field(records[3], 11)->at("value"), "NONE");
  EXPECT_NE(records[3].at("note").get<std::string>().find("same IDC"), std::string::npos);
  // Type-11 is listed, not read.
  EXPECT_EQ(records[4].at("type"), 11);
  EXPECT_EQ(records[4].at("decoded"), false);
  EXPECT_EQ(records[4].at("idc"), nullptr);
  EXPECT_EQ(records[4].at("listed_idc"), "5");
}

// Width and height from a PNG file's IHDR chunk.
std::pair<int, int> pngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(24, '\0');
  file.read(head.data(), 24);
  EXPECT_EQ(head.substr(1, 3), "PNG") << path;
  const auto be32 = [&](int at) {
    int v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(DumpTest, PicturesAreWrittenAndNamedInTheirRecords) {
  SKIP_WITHOUT_CORPUS();
  TempFolder folder("dump-images");
  const std::string dir = (folder.path() / "pictures").string();  // created by the tool
  const Dumped d = dump((corpusDir() / "type-9-14-std.an2").string(), {"--pictures", dir});
  ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
  const json& records = d.doc.at("records");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_FALSE(records[1].contains("picture"));  // Type-2
  for (int i : {2, 3}) {  // the Type-9 overlay and its Type-14 finger, both 800 x 768
    SCOPED_TRACE(i);
    const json& image = records[i].at("picture");
    const std::string name = "type-" + std::to_string(records[i].at("type").get<int>()) + "-idc-1.png";
    EXPECT_EQ(image.at("file"), (std::filesystem::path(dir) / name).string());
    EXPECT_EQ(image.at("width"), 800);
    EXPECT_EQ(image.at("height"), 768);
    EXPECT_EQ(pngSize(image.at("file")), std::make_pair(800, 768));
  }
}

TEST(DumpTest, ARecordWithoutAPictureCarriesTheMessage) {
  const std::string bytes = join({type1(cnt({{"14", "1"}})),
                                  taggedImage(14, "1", "not a wsq stream", "WSQ20")});
  TempFolder folder("dump-no-picture");
  const Dumped d = dump(writeTemp(folder, "broken.an2", bytes),
                        {"--pictures", (folder.path() / "out").string()});
  ASSERT_EQ(d.run.exit_code, 0) << d.run.err;
  const json& image = d.doc.at("records").at(1).at("picture");
  EXPECT_FALSE(image.contains("file"));
  // The WSQ marker walk's report is what the library leaves for this field.
  EXPECT_EQ(image.at("error"), "Error: getc_marker_wsq");
}

TEST(DumpTest, UnreadableFileGivesADocumentAndAnExitStatus) {
  TempFolder folder("dump-bad");
  const Dumped d = dump(writeTemp(folder, "bad.an2", "not a transaction"));
  EXPECT_NE(d.run.exit_code, 0);
  EXPECT_EQ(d.doc.at("loaded"), false);
  EXPECT_FALSE(d.doc.contains("records"));
  EXPECT_NE(d.run.err.find("bad.an2"), std::string::npos);
}

}  // namespace
}  // namespace nist_test
