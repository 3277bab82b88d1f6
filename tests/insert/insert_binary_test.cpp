// Image records written by InsertRecordBinaryFieldFromMemory and
// InsertRecordBinaryFieldFromFile, byte for byte: the record of every image
// type with and without image bytes, the sizes learnt per compression key,
// replacement in place and append, the file variant's extensions, every
// message, and failures that leave the file as it was.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codec_fixtures.h"
#include "lossless_encoder.h"
#include "media_fixtures.h"
#include "platform/allocator.h"
#include "writer_support.h"
#include "wsq_test_encoder.h"

namespace insert_test {
namespace {

using namespace writer_test;
namespace fs = std::filesystem;

// Copies encoder output into a std::string so streams compare directly with the strings the file
// helpers return.
std::string asText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Streams made by independent encoders (the tests' WSQ encoder, libjpeg,
// libpng, OpenJPEG), with their sizes.
struct Stream {
  // The whole encoded stream, exactly as the encoder produced it.
  std::string bytes;
  // The dimensions given to the encoder, which are the values the inserted record must state in
  // its HLL and VLL fields.
  int width, height;
};

// Encoded once, on first call, into a function-local static; every test shares the same stream and
// the returned reference stays valid for the whole run.
const Stream& wsqStream() {
  static const Stream s{asText(wsqtest::encode(wsqtest::ridge_image(96, 80), 96, 80)), 96, 80};
  return s;
}

const Stream& jpegStream() {
  // The immediately invoked lambda fills the parameters, so the static is built in one
  // initialisation and can stay const.
  static const Stream s = [] {
    trelvo::testing::JpegParams params;
    params.width = 37;
    params.height = 21;
    params.components = 1;
    params.input = JCS_GRAYSCALE;
    params.stored = JCS_GRAYSCALE;
    // One grayscale byte per pixel: 37 x 21 = 777 samples.
    params.samples.resize(37 * 21);
    // i * 7 is truncated to 8 bits, so the ramp wraps: sample 37 holds 259 mod 256 = 3, which
    // gives the encoder varied content.
    for (std::size_t i = 0; i < params.samples.size(); ++i)
      params.samples[i] = static_cast<std::uint8_t>(i * 7);
    return Stream{asText(trelvo::testing::jpeg_encode(params)), 37, 21};
  }();
  return s;
}

const Stream& pngStream() {
  static const Stream s = [] {
    trelvo::testing::PngParams params;
    params.width = 19;
    params.height = 11;
    // PNG colour type 0 is grayscale, one sample per pixel.
    params.colour_type = 0;
    params.samples.resize(19 * 11);
    // With 19 x 11 = 209 samples, i % 256 never wraps here; each sample equals its index.
    for (std::size_t i = 0; i < params.samples.size(); ++i)
      params.samples[i] = static_cast<std::uint16_t>(i % 256);
    return Stream{asText(trelvo::testing::png_encode(params)), 19, 11};
  }();
  return s;
}

const Stream& losslessJpegStream() {
  static const Stream s = [] {
    trelvo::codecs::testing::LosslessOptions o;
    o.width = 29;
    o.height = 18;
    o.predictor = 4;
    o.table_class = 1;
    // 29 x 18 = 522 samples; (i * 13) % 256 keeps each within 8 bits, e.g. sample 20 holds 260 mod
    // 256 = 4.
    std::vector<std::uint16_t> samples(29 * 18);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint16_t>((i * 13) % 256);
    return Stream{asText(trelvo::codecs::testing::encode_lossless(o, samples)), 29, 18};
  }();
  return s;
}

const Stream& jp2Stream() {
  // OPJ_CODEC_JP2 asks OpenJPEG for the JP2 file format around the codestream, not a bare
  // codestream.
  static const Stream s{asText(trelvo::testing::openjpeg_encode(
                            trelvo::testing::gray_test_image(45, 33, 8, 3), OPJ_CODEC_JP2)),
                        45, 33};
  return s;
}

// Returns what InsertRecordBinaryFieldFromMemory returns: the IDC the record received, or 0
// together with an error message, so a 0 alone does not prove success. Width and height default to
// 0; the tests below show they are written only for uncompressed data.
int insert(int type, int idc, const std::string& data, const char* name, int code, int width = 0,
           int height = 0) {
  return InsertRecordBinaryFieldFromMemory(type, idc, data.data(), static_cast<int>(data.size()),
                                           name, code, width, height);
}

// The bytes of the listed record of `type` with IDC `idc`, cut by the
// independent layout checker.
std::string recordBytes(int type, const std::string& idcText) {
  // Each call parses the current file bytes afresh, so the result reflects the latest edit; the
  // first record matching both the type and the IDC text wins.
  const layout_check::File file = layout_check::check(fileBytes());
  for (const auto& r : file.records)
    if (r.type == type && r.cnt_idc == idcText) return r.bytes;
  // A visible placeholder instead of an empty string, so a missing record fails comparisons with a
  // readable difference.
  return "<absent>";
}

// A tagged record as the builder of the tests writes it.
std::string tagged(int type, std::initializer_list<std::pair<int, std::string>> fields) {
  // Fields are written in the order listed; nist_test::Tagged supplies the LEN field and the
  // separators.
  nist_test::Tagged t(type);
  for (const auto& [n, v] : fields) t.field(n, v);
  return t.bytes();
}

// A Type-1 record with its CNT value replaced and its LEN counted again.
std::string withCnt(const std::string& type1, const std::string& oldCnt,
                    const std::string& newCnt) {
  std::string t = type1;
  // Only the first occurrence of oldCnt is replaced, so callers pass a value that occurs once in
  // the Type-1 record.
  t.replace(t.find(oldCnt), oldCnt.size(), newCnt);
  // The LEN value sits between the record's first ':' and its first GS.
  const std::size_t colon = t.find(':'), gs = t.find(GS);
  // rest is the record's size without the digits of its current LEN value; selfCountingLength
  // turns it into a total that also counts the digits of the new LEN.
  const long rest = static_cast<long>(t.size() - (gs - colon - 1));
  t.replace(colon + 1, gs - colon - 1, std::to_string(nist_test::selfCountingLength(rest)));
  return t;
}

// Each test begins with a new file holding only a Type-1 record, so the first record a test
// inserts gets IDC 0.
class InsertTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_EQ(CreateNewNISTFile(), 1);
  }
  // Clears any pending allocation failure, so a test stopped early by an ASSERT cannot make a
  // later test fail.
  void TearDown() override { trelvo::platform::failBufferAllocationAt(0); }
};

TEST_F(InsertTest, Type14WsqOnANewFile) {
  // Settings(0, twoDigit) is built inside the loop body, once for one-digit and once for two-digit
  // IDCs, as the expected IDC text "0" or "00" shows.
  for (int twoDigit : {0, 1}) {
    Settings settings(0, twoDigit);
    ASSERT_EQ(CreateNewNISTFile(), 1);
    const std::string before = fileBytes();
    const Stream& wsq = wsqStream();
    // IDC 7 is asked for but 0 is returned: a new record takes the next free IDC, and in a new
    // file that is 0.
    EXPECT_EQ(insert(14, 7, wsq.bytes, "WSQ20", 1), 0);
    EXPECT_EQ(lastError(), kOk);
    const std::string idc = twoDigit ? "00" : "0";
    const std::string record = tagged(14, {{2, idc},
                                           {3, ""},
                                           {4, ""},
                                           {5, ""},
                                           {6, "96"},
                                           {7, "80"},
                                           {8, ""},
                                           {9, ""},
                                           {10, ""},
                                           {11, "WSQ20"},
                                           {12, ""},
                                           {999, wsq.bytes}});
    // The CNT's first subfield now counts one further record, and a second subfield lists Type-14
    // with its IDC text.
    const std::string newCnt = std::string("1") + US + "1" + RS + "14" + US + idc;
    EXPECT_EQ(sep(cntNow()), sep(newCnt));
    // The whole file must be the old Type-1 record with only its CNT and LEN rewritten, followed
    // by the new record; nothing else moves.
    EXPECT_EQ(sep(fileBytes()), sep(withCnt(before, std::string("1") + US + "0", newCnt) + record));
    EXPECT_EQ(faults(fileBytes()), "");
    EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 0), static_cast<int>(wsq.bytes.size()));
  }
}

TEST_F(InsertTest, TwoDigitIdcsOfLaterRecords) {
  Settings settings(0, 1);
  ASSERT_EQ(CreateNewNISTFile(), 1);
  const Stream& wsq = wsqStream();
  EXPECT_EQ(insert(14, 0, wsq.bytes, "WSQ20", 1), 0);
  // IDC 5 is asked for and 1 is given, the next after the largest; with two-digit IDCs it is
  // written as "01".
  EXPECT_EQ(insert(14, 5, wsq.bytes, "WSQ20", 1), 1);
  EXPECT_EQ(sep(cntNow()),
            sep(std::string("1") + US + "2" + RS + "14" + US + "00" + RS + "14" + US + "01"));
  EXPECT_EQ(value(14, 1, 2), "01");
  // Ten bytes after the record's first GS: "14.002:01" is nine, plus the GS that ends the field.
  EXPECT_EQ(recordBytes(14, "01").substr(recordBytes(14, "01").find(GS) + 1, 10),
            "14.002:01" + std::string(1, GS));
}

// The binary Type-4 header takes its sizes, 96 x 80, from the WSQ frame and GCA 1 from the code;
// its other values are those every new record gets.
TEST_F(InsertTest, Type4HeaderFromTheWsqFrame) {
  const Stream& wsq = wsqStream();
  EXPECT_EQ(insert(4, 3, wsq.bytes, "WSQ20", 1), 0);
  EXPECT_EQ(lastError(), kOk);
  const std::string expected = nist_test::binaryRecord(
      nist_test::fingerprintHeader(0, 29, {0, 255, 255, 255, 255, 255}, 1, 96, 80, 1), wsq.bytes);
  // Only the tail is compared, since the record is appended after the Type-1 record.
  EXPECT_EQ(fileBytes().substr(fileBytes().size() - expected.size()), expected);
  EXPECT_EQ(value(4, 0, 3), "29");
  EXPECT_EQ(value(4, 0, 4), "0,255,255,255,255,255");
  EXPECT_EQ(value(4, 0, 6), "96");
  EXPECT_EQ(value(4, 0, 7), "80");
  EXPECT_EQ(value(4, 0, 8), "1");
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(InsertTest, ReplacementKeepsPlaceAndCntAndRestoresTheDefaults) {
  const Stream& wsq = wsqStream();
  ASSERT_EQ(insert(4, 0, wsq.bytes, "WSQ20", 1), 0);
  ASSERT_EQ(insert(14, 0, wsq.bytes, "WSQ20", 1), 1);
  // Changes a header value so the replacement below can be seen to put the default back.
  ASSERT_EQ(InsertRecordTxtField(4, 0, 3, nullptr, "1"), 1);
  ASSERT_EQ(value(4, 0, 3), "1");
  const std::string before = fileBytes();
  const std::string cnt = cntNow();
  const std::string smaller = asText(wsqtest::encode(wsqtest::ridge_image(40, 30, 9), 40, 30));
  // IDC 0 names an existing Type-4 record, so it is replaced, not appended, and 0 comes back
  // again.
  EXPECT_EQ(insert(4, 0, smaller, "WSQ20", 1), 0);
  EXPECT_EQ(lastError(), kOk);
  // The fixed binary header keeps its length, so the file changes by exactly the difference of the
  // two image sizes.
  EXPECT_EQ(static_cast<long>(fileBytes().size()), static_cast<long>(before.size()) -
                                                       static_cast<long>(wsq.bytes.size()) +
                                                       static_cast<long>(smaller.size()));
  EXPECT_EQ(cntNow(), cnt);
  EXPECT_EQ(value(4, 0, 3), "29");
  EXPECT_EQ(value(4, 0, 6), "40");
  EXPECT_EQ(ReadNumberOfRecords(4), 1);
  // The Type-14 record after it is untouched.
  EXPECT_EQ(recordBytes(14, "1"), layout_check::check(before).records.back().bytes);
  EXPECT_EQ(faults(fileBytes()), "");

  // A tagged record replaced in the middle of the file: every field it had
  // gives way to the fixed set, its IDC and place stay.
  ASSERT_EQ(InsertRecordTxtField(14, 1, 20, nullptr, "a comment"), 1);
  // Type-10 is appended with IDC 2, after the largest IDC of any type; the file now holds Type-1,
  // Type-4, Type-14 and Type-10, in that order.
  ASSERT_EQ(insert(10, 0, jpegStream().bytes, "JPEGB", -1), 2);
  const std::string withTen = fileBytes();
  EXPECT_EQ(insert(14, 1, smaller, "WSQ20", 1), 1);
  const layout_check::File file = layout_check::check(fileBytes());
  // Four records: the Type-14 record stays third, at index 2, though its content is rebuilt.
  ASSERT_EQ(file.records.size(), 4u);
  EXPECT_EQ(file.records[2].type, 14);
  EXPECT_EQ(file.records[2].bytes, tagged(14, {{2, "1"},
                                               {3, ""},
                                               {4, ""},
                                               {5, ""},
                                               {6, "40"},
                                               {7, "30"},
                                               {8, ""},
                                               {9, ""},
                                               {10, ""},
                                               {11, "WSQ20"},
                                               {12, ""},
                                               {999, smaller}}));
  EXPECT_EQ(file.records[3].bytes, layout_check::check(withTen).records[3].bytes);
  // Field 20 went with the rest of the old fields; reading a field that is absent gives "".
  EXPECT_EQ(value(14, 1, 20), "");
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(InsertTest, LosslessKeysKeepTheImageWithItsTrueSize) {
  // Lossless JPEG 2000 under "5"/"JP2L", lossless JPEG under "3"/"JPEGL":
  // the image is stored as given, its size read from its own header.
  struct Case {
    const Stream* stream;
    const char* name;
    int code;
  };
  // Each stream is tried under its name with code -1 and with its numeric code; both must give the
  // same result.
  const Case cases[] = {
      {&jp2Stream(), "JP2L", -1},
      {&jp2Stream(), "JP2L", 5},
      {&losslessJpegStream(), "JPEGL", -1},
      {&losslessJpegStream(), "JPEGL", 3},
  };
  for (const Case& c : cases) {
    for (int type : {4, 7, 10, 13, 14, 15, 16, 17}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code) + " type " +
                   std::to_string(type));
      std::string reported;
      int idc = -1;
      // reportsDuring captures what the library prints while the lambda runs; an empty capture
      // means nothing was reported.
      reported = reportsDuring([&] { idc = insert(type, 0, c.stream->bytes, c.name, c.code); });
      EXPECT_EQ(reported, "");
      EXPECT_EQ(lastError(), kOk);
      // The Type-7 header states HLL one field later than the other types, at 7 instead of 6.
      const int hll = type == 7 ? 7 : 6;
      EXPECT_EQ(value(type, idc, hll), std::to_string(c.stream->width));
      EXPECT_EQ(value(type, idc, hll + 1), std::to_string(c.stream->height));
      ASSERT_EQ(ReadSizeOfRecordBinaryField(type, idc), static_cast<int>(c.stream->bytes.size()));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(type, idc)),
                            c.stream->bytes.size()),
                c.stream->bytes);
      // The picture comes back too (a binary record given the code -1 holds
      // the compression 255, which names no method).
      if (type >= 10 || c.code != -1) {
        EXPECT_NE(CreateHBITMAPfromRecordBinaryField(type, idc), nullptr);
      }
      EXPECT_EQ(faults(fileBytes()), "");
      // A new file for every case, so nothing carries over into the next insert.
      ASSERT_EQ(CreateNewNISTFile(), 1);
    }
  }
}

TEST_F(InsertTest, UnknownKeysRefuseAndLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    int code;
  };
  // Keys that must be refused: a lower-case name, a known name with an unknown code, a null name,
  // a name close to a known one, and an empty name with code -1.
  const Case cases[] = {{"wsq20", -1}, {"JPEGB", 7}, {nullptr, -1}, {"JPEG", -1}, {"", -1}};
  ASSERT_EQ(insert(14, 0, wsqStream().bytes, "WSQ20", 1), 0);
  const std::string before = fileBytes();
  for (const Case& c : cases) {
    // Binary types and Type-99 refuse the same way, with the same message, when the key cannot
    // size the image.
    for (int type : {4, 8, 14, 99}) {
      SCOPED_TRACE(std::string(c.name ? c.name : "null") + " " + std::to_string(type));
      int result = -1;
      const std::string reported =
          reportsDuring([&] { result = insert(type, 0, jpegStream().bytes, c.name, c.code); });
      // A refusal returns 0, which only lastError tells apart from IDC 0; the unchanged file bytes
      // prove nothing was written.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(reported, "Trelvo Error: Error: grayscale compression algorithm is unknown\n");
      EXPECT_EQ(lastError(), "Error: grayscale compression algorithm is unknown");
      EXPECT_EQ(fileBytes(), before);
    }
  }
  // Without image bytes the key does not matter: the record is written.
  EXPECT_EQ(InsertRecordBinaryFieldFromMemory(14, 5, nullptr, 0, "wsq20", -1, 0, 0), 1);
  EXPECT_EQ(lastError(), kOk);
  // With the sizing switched off the key is not looked at: a vendor's code
  // keeps its bytes, sizes 0.
  SetTrelvoTryToDecodeBinaryField(0);
  // An empty name with code 252: the record is written as the next IDC, 2, and its bytes are kept
  // whole.
  EXPECT_EQ(insert(7, 0, jpegStream().bytes, "", 252), 2);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(ReadSizeOfRecordBinaryField(7, 2), static_cast<int>(jpegStream().bytes.size()));
}

TEST_F(InsertTest, SizesByCompressionKey) {
  struct Case {
    const Stream* stream;
    const char* name;
    int code;
  };
  // Sizes must come out the same whether the key is a name with code -1, a code with an empty
  // name, or both.
  const Case cases[] = {
      {&wsqStream(), "WSQ20", 1},  {&wsqStream(), "WSQ", -1},    {&wsqStream(), "", 1},
      {&jpegStream(), "JPEGB", 2}, {&jpegStream(), "JPEGB", -1}, {&pngStream(), "PNG", 6},
      {&pngStream(), "PNG", -1},   {&jp2Stream(), "JP2", 4},     {&jp2Stream(), "JP2", -1},
  };
  for (const Case& c : cases) {
    for (int type : {4, 7, 8, 10, 13, 14, 15, 16, 17}) {
      const int idc = insert(type, 0, c.stream->bytes, c.name, c.code);
      EXPECT_EQ(lastError(), kOk) << c.name << " " << type;
      // Type-7 again states HLL at field 7.
      const int hll = type == 7 ? 7 : 6;
      EXPECT_EQ(value(type, idc, hll), std::to_string(c.stream->width))
          << c.name << c.code << " type " << type;
      EXPECT_EQ(value(type, idc, hll + 1), std::to_string(c.stream->height))
          << c.name << c.code << " type " << type;
      EXPECT_EQ(ReadSizeOfRecordBinaryField(type, idc), static_cast<int>(c.stream->bytes.size()));
      ASSERT_EQ(CreateNewNISTFile(), 1);
    }
  }
}

TEST_F(InsertTest, StreamsTheDecoderRefusesGiveSizeZero) {
  // Under the keys 2, 4 and 6 the record is written, with its bytes, and
  // sizes 0; nothing is reported.
  const std::string garbage = "not an image at all";
  std::string cutPng = pngStream().bytes.substr(0, 20);
  std::string badJp2 = jp2Stream().bytes;
  // Flipping bits of one byte near the start of the JP2 stream makes it unreadable to the decoder.
  badJp2[5] ^= 0x55;
  // Whole headers, image data cut short: refused by the decoders too.
  const std::string jpegCutInData = jpegStream().bytes.substr(0, jpegStream().bytes.size() - 40);
  const std::string pngCutInData = pngStream().bytes.substr(0, pngStream().bytes.size() - 30);
  // Also a valid JPEG under the PNG code 6 and a valid PNG under the JPEG code 2: a stream of the
  // wrong kind for its key gives sizes 0 as well.
  const std::vector<std::pair<std::string, int>> cases = {
      {garbage, 2},           {garbage, 4},      {garbage, 6}, {cutPng, 6},
      {jpegCutInData, 2},     {pngCutInData, 6}, {badJp2, 4},  {jpegStream().bytes, 6},
      {pngStream().bytes, 2}, {garbage, 1}};
  for (const auto& testCase : cases) {
    const auto& bytes = testCase.first;
    const int code = testCase.second;
    int idc = -1;
    const std::string reported = reportsDuring([&] { idc = insert(10, 0, bytes, "X", code); });
    // No error is reported; the WSQ probe's own stderr line is the
    // decoder's, as when it decodes.
    EXPECT_EQ(reported.find("Trelvo Error"), std::string::npos) << code;
    // Under code 1 the WSQ decoder may print its own line; for every other code the capture must
    // be empty.
    if (code != 1) {
      EXPECT_EQ(reported, "") << code;
    }
    EXPECT_EQ(lastError(), kOk);
    EXPECT_EQ(value(10, idc, 6), "0") << code;
    EXPECT_EQ(value(10, idc, 7), "0") << code;
    // The bytes are stored whole even when they cannot be sized.
    EXPECT_EQ(ReadSizeOfRecordBinaryField(10, idc), static_cast<int>(bytes.size()));
    ASSERT_EQ(CreateNewNISTFile(), 1);
  }
}

TEST_F(InsertTest, TryToDecodeZeroLeavesSizesZeroUntilTheNextParse) {
  SetTrelvoTryToDecodeBinaryField(0);
  // Width and height 5 are passed but not written: with decoding off, a compressed key gets sizes
  // 0, not the arguments.
  EXPECT_EQ(insert(4, 0, jpegStream().bytes, "JPEGB", 2, 5, 5), 0);
  EXPECT_EQ(value(4, 0, 6), "0");
  EXPECT_EQ(value(4, 0, 7), "0");
  // The edit parsed the file again: the setting is back to 1.
  EXPECT_EQ(insert(4, 0, jpegStream().bytes, "JPEGB", 2), 0);
  EXPECT_EQ(value(4, 0, 6), "37");
  SetTrelvoTryToDecodeBinaryField(0);
  // Decoding is switched off again, since the previous insert restored it: even NONE data then
  // gets 0, ignoring the 3 x 4 passed.
  EXPECT_EQ(insert(14, 0, std::string(12, 'x'), "NONE", 0, 3, 4), 1);
  EXPECT_EQ(value(14, 1, 6), "0");
  // The key is not looked at either: a key the library cannot size keeps
  // its image bytes, and nothing is reported.
  SetTrelvoTryToDecodeBinaryField(0);
  std::string reported;
  int idc = -1;
  // A baseline JPEG under the lossless key JPEGL: IDC 9 is asked for and 2, the next after the
  // largest, is given; field 11 keeps the name as passed.
  reported = reportsDuring([&] { idc = insert(14, 9, jpegStream().bytes, "JPEGL", -1); });
  EXPECT_EQ(idc, 2);
  EXPECT_EQ(reported, "");
  EXPECT_EQ(ReadSizeOfRecordBinaryField(14, 2), static_cast<int>(jpegStream().bytes.size()));
  EXPECT_EQ(value(14, 2, 11), "JPEGL");
}

TEST_F(InsertTest, UncompressedSizesFromTheArguments) {
  // Twelve bytes for 4 x 3 pixels at one byte each.
  const std::string pixels(12, '\x80');
  EXPECT_EQ(insert(4, 0, pixels, "NONE", 0, 4, 3), 0);
  EXPECT_EQ(value(4, 0, 6), "4");
  EXPECT_EQ(value(4, 0, 7), "3");
  // GCA 0 marks uncompressed data in the binary header.
  EXPECT_EQ(value(4, 0, 8), "0");
  // Code -1 with the name NONE also writes uncompressed data; the Type-14 record gets IDC 1, after
  // the Type-4 record's 0.
  EXPECT_EQ(insert(14, 0, pixels, "NONE", -1, 6, 2), 1);
  EXPECT_EQ(value(14, 1, 6), "6");
  EXPECT_EQ(value(14, 1, 7), "2");
  EXPECT_EQ(value(14, 1, 11), "NONE");
  // Sizes are written in their bytes' width: low 16 bits in a binary header.
  // New IDCs follow the largest of every type.
  EXPECT_EQ(insert(5, 0, pixels, "NONE", 0, 70000, 2), 2);
  // 70000 does not fit 16 bits; 70000 - 65536 = 4464 is what is left.
  EXPECT_EQ(value(5, 2, 6), "4464");
  // A null pointer is no image, whatever the other arguments say.
  EXPECT_EQ(InsertRecordBinaryFieldFromMemory(3, 0, nullptr, 500, "WSQ20", 1, 10, 10), 3);
  // The last 18 bytes are the whole new record: header and length with no image bytes.
  EXPECT_EQ(fileBytes().substr(fileBytes().size() - 18),
            nist_test::binaryRecord(nist_test::fingerprintHeader(3, 29, {0}, 1, 0, 0, 0), ""));
}

TEST_F(InsertTest, WsqNameWithCodeMinusOneWritesGca255) {
  // Code -1 on a binary type writes GCA 255, yet the WSQ frame still gives the width 96.
  EXPECT_EQ(insert(4, 0, wsqStream().bytes, "WSQ20", -1), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(value(4, 0, 6), "96");
  EXPECT_EQ(value(4, 0, 8), "255");
}

TEST_F(InsertTest, BinaryHeadersOfEveryType) {
  const std::string image = wsqStream().bytes;
  // Ten and eleven zero bytes for the Type-7 header's PCN and IMR parts, as a new record holds
  // them.
  const std::string pcn(10, '\0'), imr(11, '\0');
  struct Case {
    int type;
    std::string header;
  };
  const Case cases[] = {
      {3, nist_test::fingerprintHeader(0, 29, {0}, 1, 96, 80, 1)},
      {4, nist_test::fingerprintHeader(1, 29, {0}, 1, 96, 80, 1)},
      {5, nist_test::fingerprintHeader(2, 29, {0}, 1, 96, 80, 1)},
      {6, nist_test::fingerprintHeader(3, 29, {0}, 1, 96, 80, 1)},
      {7, nist_test::userImageHeader(4, 0, 0, pcn, imr, 96, 80, 1)},
      {8, nist_test::signatureHeader(5, 0, 0, 0, 96, 80)},
  };
  for (const Case& c : cases) {
    // Every record is appended to the same file, so Type-3 gets IDC 0, Type-4 IDC 1 and so on:
    // type - 3.
    EXPECT_EQ(insert(c.type, 0, image, "WSQ20", 1), c.type - 3);
    // binaryRecord adds four bytes to header and image, so the record's tail is header + 4 + image
    // bytes long.
    EXPECT_EQ(fileBytes().substr(fileBytes().size() - c.header.size() - 4 - image.size()),
              nist_test::binaryRecord(c.header, image))
        << c.type;
    EXPECT_EQ(ReadSizeOfRecordBinaryField(c.type, c.type - 3), static_cast<int>(image.size()));
  }
  // The ten zero bytes of the Type-7 header read back as ten '0' characters.
  EXPECT_EQ(value(7, 4, 5), "0000000000");
  EXPECT_EQ(value(8, 5, 4), "0");
  EXPECT_EQ(faults(fileBytes()), "");
}

TEST_F(InsertTest, TaggedRecordsOfEveryTypeWithAndWithoutImage) {
  const std::string image = pngStream().bytes;
  for (int type : {10, 13, 14, 15, 16, 17, 99}) {
    ASSERT_EQ(CreateNewNISTFile(), 1);
    // Types 10, 13 and 16 keep their image fields, with sizes 0 and the CGA, even without an
    // image; Types 14, 15 and 17 keep only fields 2 to 5.
    const bool picture = type == 10 || type == 13 || type == 16;
    std::string expected;
    // Type-99 has no image fields 6 to 12; its data goes straight into field 999.
    if (type == 99)
      expected = tagged(99, {{2, "0"}, {3, ""}, {4, ""}, {5, ""}, {999, image}});
    else
      expected = tagged(type, {{2, "0"},
                               {3, ""},
                               {4, ""},
                               {5, ""},
                               {6, "19"},
                               {7, "11"},
                               {8, ""},
                               {9, ""},
                               {10, ""},
                               {11, "PNG"},
                               {12, ""},
                               {999, image}});
    EXPECT_EQ(insert(type, 0, image, "PNG", 6), 0);
    EXPECT_EQ(sep(recordBytes(type, "0")), sep(expected)) << type;

    // Without image bytes: from memory with a null pointer, and from a
    // null path (Types above 6).
    std::string without;
    if (type == 99)
      without = tagged(99, {{2, "1"}, {3, ""}, {4, ""}, {5, ""}, {999, ""}});
    else if (picture)
      without = tagged(type, {{2, "1"},
                              {3, ""},
                              {4, ""},
                              {5, ""},
                              {6, "0"},
                              {7, "0"},
                              {8, ""},
                              {9, ""},
                              {10, ""},
                              {11, "PNG"},
                              {12, ""}});
    else
      without = tagged(type, {{2, "1"}, {3, ""}, {4, ""}, {5, ""}});
    // The requested IDC 5 and the sizes 5 x 5 are not used for an empty record; it gets IDC 1.
    EXPECT_EQ(InsertRecordBinaryFieldFromMemory(type, 5, nullptr, 0, "PNG", 6, 5, 5), 1);
    EXPECT_EQ(sep(recordBytes(type, "1")), sep(without)) << type;
    // A record without image bytes reports a binary field of size 0.
    EXPECT_EQ(ReadSizeOfRecordBinaryField(type, 1), 0);
    EXPECT_EQ(faults(fileBytes()), "") << type;
  }
}

TEST_F(InsertTest, FileVariantWithANullPath) {
  // A null path writes a record without an image: sizes 0 and an empty CGA, since no extension
  // names a method.
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(10, 4, nullptr), 0);
  EXPECT_EQ(lastError(), kOk);
  EXPECT_EQ(sep(fileBytes().substr(fileBytes().size() - recordBytes(10, "0").size())),
            sep(tagged(10, {{2, "0"},
                            {3, ""},
                            {4, ""},
                            {5, ""},
                            {6, "0"},
                            {7, "0"},
                            {8, ""},
                            {9, ""},
                            {10, ""},
                            {11, ""},
                            {12, ""}})));
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(7, 4, nullptr), 1);
  EXPECT_EQ(ReadSizeOfRecordBinaryField(7, 1), 0);
  // Types 3 to 6 need a file.
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(4, 4, nullptr), 0);
  // The message ends where a path would be appended, so with a null path it ends in the newline.
  EXPECT_EQ(lastError(), "Error: file not found. Unable to read file:\n");
}

// Files go into a folder named after the process ID under the temporary directory, so parallel
// test processes do not share files; TearDown removes the folder.
class InsertFromFileTest : public InsertTest {
 protected:
  void SetUp() override {
    InsertTest::SetUp();
    dir_ = fs::temp_directory_path() / ("trelvo-insert-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    InsertTest::TearDown();
    fs::remove_all(dir_);
  }
  // Binary mode keeps every byte; the temporary stream is closed before the path is returned.
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(InsertFromFileTest, CompressionFromTheExtensionInLowerCase) {
  struct Case {
    const char* name;
    const Stream* stream;
    const char* cga;
    int gca;
  };
  // Extensions are matched regardless of case; .jpeg is taken as well as .jpg.
  const Case cases[] = {
      {"f.wsq", &wsqStream(), "WSQ20", 1},   {"F.WSQ", &wsqStream(), "WSQ20", 1},
      {"f.jpg", &jpegStream(), "JPEGB", 2},  {"f.JPG", &jpegStream(), "JPEGB", 2},
      {"f.Jpeg", &jpegStream(), "JPEGB", 2}, {"f.jp2", &jp2Stream(), "JP2", 4},
      {"f.png", &pngStream(), "PNG", 6},     {"f.PnG", &pngStream(), "PNG", 6},
  };
  for (const Case& c : cases) {
    const std::string path = file(c.name, c.stream->bytes);
    // IDC 9 is asked for and 0 is given, the first in a new file.
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 9, path.c_str()), 0) << c.name;
    EXPECT_EQ(lastError(), kOk);
    EXPECT_EQ(value(14, 0, 11), c.cga) << c.name;
    EXPECT_EQ(value(14, 0, 6), std::to_string(c.stream->width)) << c.name;
    EXPECT_EQ(value(14, 0, 7), std::to_string(c.stream->height)) << c.name;
    // The same file into a binary Type-4 record, which states the method as a GCA code instead of
    // a name.
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(4, 9, path.c_str()), 1);
    EXPECT_EQ(value(4, 1, 8), std::to_string(c.gca)) << c.name;
    EXPECT_EQ(value(4, 1, 6), std::to_string(c.stream->width)) << c.name;
    const unsigned char* field = ReadRecordBinaryField(4, 1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field),
                          static_cast<std::size_t>(ReadSizeOfRecordBinaryField(4, 1))),
              c.stream->bytes);
    ASSERT_EQ(CreateNewNISTFile(), 1);
  }
  // Anything else is uncompressed, with sizes 0: a .raw file, no extension,
  // a dot in a folder's name only.
  fs::create_directories(dir_ / "a.png");
  // "f.wsq.bak" ends in .bak, so the earlier .wsq does not count.
  for (const std::string name : {"f.raw", "plain", "a.png/pixels", "f.wsq.bak"}) {
    const std::string path = file(name, std::string(30, '\x11'));
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, path.c_str()), 0) << name;
    EXPECT_EQ(value(14, 0, 11), "NONE") << name;
    EXPECT_EQ(value(14, 0, 6), "0");
    EXPECT_EQ(value(14, 0, 7), "0");
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(4, 5, path.c_str()), 1);
    EXPECT_EQ(value(4, 1, 8), "0");
    ASSERT_EQ(CreateNewNISTFile(), 1);
  }
}

TEST_F(InsertFromFileTest, FileFailuresLeaveTheFileAsItWas) {
  const std::string before = fileBytes();
  const std::string missing = (dir_ / "missing.wsq").string();
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, missing.c_str()), 0);
  // The missing path is appended after the newline of the message.
  EXPECT_EQ(lastError(), "Error: file not found. Unable to read file:\n" + missing);
  EXPECT_EQ(fileBytes(), before);

  const std::string path = file("f.wsq", wsqStream().bytes);
  // The first buffer allocation is the file read ("buffer"); the second is the rebuilt file
  // ("buffer_new").
  trelvo::platform::failBufferAllocationAt(1);
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, path.c_str()), 0);
  EXPECT_EQ(lastError(), "Error: malloc for buffer failed");
  EXPECT_EQ(fileBytes(), before);
  trelvo::platform::failBufferAllocationAt(2);
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, path.c_str()), 0);
  EXPECT_EQ(lastError(), "Error: malloc for buffer_new failed");
  EXPECT_EQ(fileBytes(), before);
  trelvo::platform::failBufferAllocationAt(0);

  // A file that gives fewer bytes than its length says (a kernel file
  // states a size of one page and holds less).
  const char* shortFile = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code ec;
  // Runs only where the kernel file exists and really reads short; elsewhere this part is skipped.
  if (fs::exists(shortFile) && fs::file_size(shortFile, ec) > readFile(shortFile).size()) {
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, shortFile), 0);
    EXPECT_EQ(lastError(), "Error: reading file failed");
    EXPECT_EQ(fileBytes(), before);
  }
  // Root ignores permission bits and could open the file, so this part runs only for other users.
  if (::geteuid() != 0) {
    const std::string locked = file("locked.png", pngStream().bytes);
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, locked.c_str()), 0);
    EXPECT_EQ(lastError(), "Error: open file failed");
    EXPECT_EQ(fileBytes(), before);
  }
}

TEST_F(InsertTest, RefusedTypesChangeNothing) {
  ASSERT_EQ(insert(14, 0, wsqStream().bytes, "WSQ20", 1), 0);
  const std::string before = fileBytes();
  struct Case {
    int type;
    const char* message;
  };
  // Types 1, 2 and 9 are named as unable to hold binary data; the other numbers lie outside the
  // supported record types.
  const Case cases[] = {
      {1, "Error: Type-1 cannot contain binary data field"},
      {2, "Error: Type-2 cannot contain binary data field"},
      {9, "Error: Type-9 cannot contain binary data field"},
      {11, "Error: record_type_number = 11is not supported"},
      {12, "Error: record_type_number = 12is not supported"},
      {18, "Error: record_type_number = 18is not supported"},
      {0, "Error: record_type_number = 0is not supported"},
      {98, "Error: record_type_number = 98is not supported"},
      {-3, "Error: record_type_number = -3is not supported"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(insert(c.type, 0, wsqStream().bytes, "WSQ20", 1), 0);
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(InsertRecordBinaryFieldFromFile(c.type, 0, nullptr), 0);
    // The file variant's message is checked only above Type-6; for Types 1 and 2 only the result
    // and the unchanged file are.
    if (c.type > 6) {
      EXPECT_EQ(lastError(), c.message);
    }
    EXPECT_EQ(fileBytes(), before);
  }
  // Replaces the existing Type-14 IDC 0, so 0 again: the refusals left the library able to edit.
  EXPECT_EQ(insert(14, 0, wsqStream().bytes, "WSQ20", 1, 0, 0), 0);  // still works
}

TEST_F(InsertTest, FailuresBeforeAndDuringTheRebuild) {
  // A listed IDC whose record cannot be found: the CNT lists Type-14 IDC 7,
  // the record says 8.
  const std::string image = "img";
  // The CNT lists Type-14 IDC 7 while the record's own IDC field says 8.
  ASSERT_EQ(load(join({type1(cnt({{"14", "7"}})), taggedImage(14, "8", image)})), 1);
  const std::string before = fileBytes();
  EXPECT_EQ(insert(14, 7, wsqStream().bytes, "WSQ20", 1), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-14 record with supplied IDC (Image Designation Character) = 7 was not "
            "found in NIST "
            "file.\nUnable to Read Type-14 Record");
  EXPECT_EQ(fileBytes(), before);
  // The same mismatch in a binary record: its header states IDC 8.
  ASSERT_EQ(load(join({type1(cnt({{"4", "7"}})),
                       binaryRecord(fingerprintHeader(8, 1, {2}, 1, 1, 1, 0), "x")})),
            1);
  const std::string binaryBefore = fileBytes();
  EXPECT_EQ(insert(4, 7, wsqStream().bytes, "WSQ20", 1), 0);
  EXPECT_EQ(lastError(),
            "Error: Type-4 record with supplied IDC (Image Designation Character) = 7 was not "
            "found in NIST "
            "file.\nUnable to Read Type-4 Record");
  EXPECT_EQ(fileBytes(), binaryBefore);

  // The new buffer refused: nothing changes, for an append and a replacement.
  ASSERT_EQ(load(standardFile()), 1);
  const std::string standard = fileBytes();
  // IDC 5 is absent and would be appended; IDC 1 exists in the standard file and would be
  // replaced. Both fail the same way.
  for (int idc : {5, 1}) {
    // With data from memory there is no file buffer, so the first allocation is already the
    // rebuilt file's, "buffer_new".
    trelvo::platform::failBufferAllocationAt(1);
    EXPECT_EQ(insert(14, idc, wsqStream().bytes, "WSQ20", 1), 0);
    EXPECT_EQ(lastError(), "Error: malloc for buffer_new failed");
    EXPECT_EQ(fileBytes(), standard);
    EXPECT_EQ(ReadNumberOfRecords(14), 1);
    EXPECT_EQ(value(14, 1, 11), "WSQ20");
    trelvo::platform::failBufferAllocationAt(0);
  }
  // A negative size with data is refused.
  EXPECT_EQ(InsertRecordBinaryFieldFromMemory(14, 0, "abc", -1, "NONE", 0, 1, 1), 0);
  EXPECT_EQ(lastError(), "Error: size of binary data field < 0");
  EXPECT_EQ(fileBytes(), standard);
}

TEST_F(InsertTest, WithoutAFile) {
  // A fresh process state cannot be had here; an unloadable file leaves none.
  ASSERT_EQ(ReadNISTFromMemory(nullptr, 5), 0);
  EXPECT_EQ(insert(14, 0, wsqStream().bytes, "WSQ20", 1), 0);
  EXPECT_EQ(lastError(), kNoFile);
  EXPECT_EQ(InsertRecordBinaryFieldFromFile(14, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kNoFile);
}

TEST_F(InsertTest, ImageBytesWithSeparatorsAndRecordsOfOtherTypesKept) {
  // Image bytes holding FS and GS; the record objects of other types are
  // refilled, not rebuilt.
  ASSERT_EQ(load(standardFile()), 1);
  // A raw pointer to the Type-14 record object, compared after the insert to show the object
  // itself was kept.
  trelvo::Record* fourteen = trelvo::moduleFile().list(14)->front().get();
  // FS, GS, RS and US bytes and a trailing FS: the image field is length-counted, so these must
  // not end it early.
  const std::string image = std::string("\x1C\x1D\x1E\x1F", 4) + "tail" + FS;
  // The standard file gives the new Type-10 record IDC 2.
  EXPECT_EQ(insert(10, 0, image, "NONE", 0, 2, 4), 2);
  EXPECT_EQ(trelvo::moduleFile().list(14)->front().get(), fourteen);
  EXPECT_EQ(ReadSizeOfRecordBinaryField(10, 2), static_cast<int>(image.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadRecordBinaryField(10, 2)), image.size()),
            image);
  EXPECT_EQ(faults(fileBytes()), "");
}

// ---- The corpus: every image, inserted into a new file -----------------------

// The pixels of a record's image as the library renders it (width,
// height and the rows without their padding); empty when the record has
// no image the library can decode.
struct Rendered {
  bool decoded = false;
  int width = 0, height = 0;
  std::string pixels;
  // Defaulted equality compares all four members.
  bool operator==(const Rendered&) const = default;
};

// Asks the library for a bitmap of the record's image and copies its rows; any failure gives a
// default Rendered with decoded false.
Rendered rendered(int type, int idc) {
  Rendered out;
  int bpp = 0, stride = 0;
  const unsigned char* bits = nullptr;
  const HBITMAP handle = CreateHBITMAPfromRecordBinaryField(type, idc);
  if (!handle || ReadTrelvoBitmap(handle, &out.width, &out.height, &bpp, &stride, &bits) != 1 ||
      !bits)
    return {};
  out.decoded = true;
  // Three bytes per pixel: only width * 3 bytes of each row are kept and the rest of the stride is
  // skipped, so images compare regardless of row padding.
  const auto rowBytes = static_cast<std::size_t>(out.width) * 3;
  for (int y = 0; y < out.height; ++y)
    out.pixels.append(reinterpret_cast<const char*>(bits) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                      rowBytes);
  return out;
}

struct SourceImage {
  int type, idc;
  std::string bytes;
  std::string hll, vll, compression;  // as the source record states them
  std::string srt;                    // Type-8: how the signature is stored
  Rendered picture;                   // the source record's decoded image
};

// Loads the file into the library's current state, replacing whatever file was open, which is why
// callers create a new file afterwards.
std::vector<SourceImage> imagesOf(const fs::path& path) {
  std::vector<SourceImage> out;
  if (ReadNISTFromFile(path.c_str()) != 1) return out;
  for (int type : {3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16, 17, 99}) {
    // Types absent from the file are skipped before asking for their record counts.
    if (!CheckIfRecordTypeExists(type)) continue;
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      // Records are counted from 1; the IDC read for each index is then the key for every other
      // read.
      const int idc = ReadIDCofRecord(type, i);
      const unsigned char* p = ReadRecordBinaryField(type, idc);
      const int n = ReadSizeOfRecordBinaryField(type, idc);
      // Records without image bytes are left out.
      if (!p || n <= 0) continue;
      // Types up to 8 are binary records, stating their compression as the numeric GCA; tagged
      // types state a name in CGA.
      const bool binary = type <= 8;
      out.push_back({type,
                     idc,
                     std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)),
                     valueByName(type, idc, "HLL"),
                     valueByName(type, idc, "VLL"),
                     type == 8 || type == 99 ? "" : valueByName(type, idc, binary ? "GCA" : "CGA"),
                     type == 8 ? valueByName(type, idc, "SRT") : "",
                     {}});
    }
  }
  // Decoded once every image's bytes have been copied.
  for (SourceImage& s : out) s.picture = rendered(s.type, s.idc);
  return out;
}

// The key a host would pass for the record's compression field.
std::pair<std::string, int> keyOf(const SourceImage& s) {
  if (s.type == 99) return {"", 0};  // CBEFF data: no compression field
  // Binary types pass their GCA as a code with an empty name; an empty GCA becomes 0, and
  // std::stoi throws on a non-numeric one.
  if (s.type <= 8) return {"", s.compression.empty() ? 0 : std::stoi(s.compression)};
  // Tagged types pass the CGA name with code -1.
  return {s.compression, -1};
}

TEST(InsertCorpus, EveryImageInsertedIntoANewFileMatchesItsSource) {
  SKIP_WITHOUT_CORPUS();
  SetTrelvoErrorReportMode(0);
  std::vector<fs::path> files;
  // Only files ending in .an2 are taken, in the order the directory lists them.
  for (const auto& e : fs::directory_iterator(corpusDir()))
    if (e.path().extension() == ".an2") files.push_back(e.path());
  int images = 0, pictures = 0;
  for (const fs::path& path : files) {
    for (const SourceImage& s : imagesOf(path)) {
      ASSERT_EQ(CreateNewNISTFile(), 1);
      const auto [name, code] = keyOf(s);
      // atoi gives 0 for an empty or non-numeric HLL or VLL.
      const int width = std::atoi(s.hll.c_str()), height = std::atoi(s.vll.c_str());
      const int idc = insert(s.type, s.idc, s.bytes, name.c_str(), code, width, height);
      const std::string where = path.filename().string() + " Type-" + std::to_string(s.type) +
                                " IDC " + std::to_string(s.idc) + " " + s.compression;
      // Every image goes into a new file, so it must get IDC 0 whatever its source IDC was.
      EXPECT_EQ(idc, 0) << where;
      EXPECT_EQ(lastError(), kOk) << where;
      const unsigned char* p = ReadRecordBinaryField(s.type, 0);
      ASSERT_NE(p, nullptr) << where;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p),
                            static_cast<std::size_t>(ReadSizeOfRecordBinaryField(s.type, 0))),
                s.bytes)
          << where;
      // The compression field as in the source; the sizes as the source
      // states them, read from the image itself. One corpus record states a
      // height its JPEG does not have (24 for a 243 x 208 image): libjpeg
      // decoding the stream says what the inserted record must hold.
      std::string hll = s.hll, vll = s.vll;
      if (s.compression == "JPEGB") {
        const auto ref = trelvo::testing::jpeg_reference(
            trelvo::testing::ByteVector(s.bytes.begin(), s.bytes.end()), JCS_RGB);
        hll = std::to_string(ref.width);
        vll = std::to_string(ref.height);
      }
      // Type-8 and Type-99 state no compression field, so it is not compared for them.
      if (s.type != 8 && s.type != 99) {
        EXPECT_EQ(valueByName(s.type, 0, s.type <= 8 ? "GCA" : "CGA"), s.compression) << where;
      }
      if (s.type != 99) {
        EXPECT_EQ(valueByName(s.type, 0, "HLL"), hll) << where;
        EXPECT_EQ(valueByName(s.type, 0, "VLL"), vll) << where;
      }
      EXPECT_EQ(faults(fileBytes()), "") << where;
      // The inserted record renders to the very pixels of its source. A new
      // Type-8 record states SRT 0 (raw pixels); a host inserting a Group 4
      // signature sets SRT afterwards, as done here.
      if (s.type == 8 && s.srt != "0") {
        EXPECT_EQ(InsertRecordTxtField(8, 0, -1, "SRT", s.srt.c_str()), 1) << where;
      }
      if (s.picture.decoded) {
        const Rendered picture = rendered(s.type, 0);
        EXPECT_TRUE(picture.decoded) << where << ": " << lastError();
        EXPECT_EQ(picture.width, s.picture.width) << where;
        EXPECT_EQ(picture.height, s.picture.height) << where;
        EXPECT_TRUE(picture.pixels == s.picture.pixels) << where;
        ++pictures;
      }
      ++images;
    }
  }
  // A lower bound on images and at least one compared picture make a corpus with no readable
  // images fail instead of passing.
  EXPECT_GE(images, 11);
  EXPECT_GT(pictures, 0);
  std::printf("%d corpus images inserted, %d of them compared pixel for pixel\n", images, pictures);
}

// The 2011 sample transaction holds an image of every type; its Type-1
// record has fields the reader of this edition does not take yet.
TEST(InsertCorpus, ImagesOfThe2011Sample) {
  SKIP_WITHOUT_CORPUS();
  SetTrelvoErrorReportMode(0);
  const fs::path path = corpusDir() / "2011" / "all-types.an2";
  const std::vector<SourceImage> images = imagesOf(path);
  ASSERT_FALSE(images.empty()) << path;
  for (const SourceImage& s : images) {
    ASSERT_EQ(CreateNewNISTFile(), 1);
    const auto [name, code] = keyOf(s);
    // Its Type-7 record states a vendor compression code (GCA 252) that no
    // decoder here can size: with TryToDecodeBinaryField 0 the key is not
    // looked at and the image bytes carry over as they are.
    const std::string key = code == -1 ? name : std::to_string(code);
    const bool sizable = key == "0" || key == "1" || key == "2" || key == "3" || key == "4" ||
                         key == "5" || key == "6" || key == "" || key == "NONE" ||
                         key == "WSQ20" || key == "WSQ" || key == "JPEGB" || key == "JPEGL" ||
                         key == "JP2" || key == "JP2L" || key == "PNG";
    // Decoding is switched off only for keys outside the list, so the others are still sized.
    if (!sizable) SetTrelvoTryToDecodeBinaryField(0);
    EXPECT_EQ(insert(s.type, s.idc, s.bytes, name.c_str(), code, std::atoi(s.hll.c_str()),
                     std::atoi(s.vll.c_str())),
              0);
    // Switched back on at once, so the next image is sized again.
    SetTrelvoTryToDecodeBinaryField(1);
    EXPECT_EQ(lastError(), kOk);
    // Sizes are not compared here; only the byte count of the image must carry over.
    EXPECT_EQ(ReadSizeOfRecordBinaryField(s.type, 0), static_cast<int>(s.bytes.size()))
        << s.type << " " << key;
    EXPECT_EQ(faults(fileBytes()), "") << s.type;
    if (s.type == 8 && s.srt != "0") {
      EXPECT_EQ(InsertRecordTxtField(8, 0, -1, "SRT", s.srt.c_str()), 1);
    }
    if (s.picture.decoded) {
      const Rendered picture = rendered(s.type, 0);
      EXPECT_TRUE(picture.decoded) << s.type << ": " << lastError();
      EXPECT_EQ(picture.width, s.picture.width) << s.type;
      EXPECT_EQ(picture.height, s.picture.height) << s.type;
      EXPECT_TRUE(picture.pixels == s.picture.pixels) << s.type;
    }
  }
}

}  // namespace
}  // namespace insert_test
