// Byte reader, marker classes, comments and segment skipping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "wsq_test_util.h"

namespace w = trelvo::wsq;
using wsqtest::Bytes;

namespace {

// Cursor keeps its own copy of the test bytes and exposes the cur/end pair that the reader
// functions advance. pos() gives the number of bytes consumed so far. Because data is declared
// before cur and end, it is initialized first, so the pointers point into the moved-in buffer and
// not into the argument.
struct Cursor {
  Bytes data;
  const std::uint8_t* cur;
  const std::uint8_t* end;
  explicit Cursor(Bytes d) : data(std::move(d)), cur(data.data()), end(data.data() + data.size()) {}
  std::size_t pos() const { return static_cast<std::size_t>(cur - data.data()); }
};

}  // namespace

// getc_byte fails at the end with -39, reports through the sink, and leaves both the output and
// the cursor unchanged. getc_bytes checks the whole count before copying anything: 4 bytes from a
// 3-byte buffer returns -40 with nothing copied and the cursor still at 0.
TEST(WsqReader, ByteAndBytesStopAtTheEnd) {
  trelvo::CollectingSink sink;
  Cursor c({0x12, 0x34});
  std::uint8_t b = 0;
  ASSERT_EQ(w::getc_byte(&b, c.cur, c.end, sink), 0);
  EXPECT_EQ(b, 0x12);
  ASSERT_EQ(w::getc_byte(&b, c.cur, c.end, sink), 0);
  EXPECT_EQ(b, 0x34);
  sink.messages.clear();
  // A sentinel value that no successful read here would produce, so an unchanged b proves that
  // nothing was written.
  b = 0x77;
  EXPECT_EQ(w::getc_byte(&b, c.cur, c.end, sink), -39);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_byte : premature End Of Buffer\n");
  EXPECT_EQ(b, 0x77) << "output written on failure";
  EXPECT_EQ(c.pos(), 2u);

  Cursor d({1, 2, 3});
  std::uint8_t buf[4] = {9, 9, 9, 9};
  sink.messages.clear();
  EXPECT_EQ(w::getc_bytes(buf, 4, d.cur, d.end, sink), -40);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_bytes : premature End Of Buffer\n");
  EXPECT_EQ(d.pos(), 0u);
  EXPECT_EQ(buf[0], 9);
  ASSERT_EQ(w::getc_bytes(buf, 3, d.cur, d.end, sink), 0) << "exactly up to the end is allowed";
  EXPECT_EQ(d.pos(), 3u);
  EXPECT_EQ(std::memcmp(buf, "\1\2\3", 3), 0);
}

// Values are assembled big-endian: bytes AB CD give 0xABCD, and 01 02 03 04 give 0x01020304. After
// those six bytes only 0xFF is left, so both wider reads fail.
TEST(WsqReader, BigEndianIntegers) {
  trelvo::CollectingSink sink;
  Cursor c({0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04, 0xFF});
  std::uint16_t v16 = 0;
  std::uint32_t v32 = 0;
  ASSERT_EQ(w::getc_u16(&v16, c.cur, c.end, sink), 0);
  EXPECT_EQ(v16, 0xABCD);
  ASSERT_EQ(w::getc_u32(&v32, c.cur, c.end, sink), 0);
  EXPECT_EQ(v32, 0x01020304u);
  sink.messages.clear();
  // Only one byte remains. The message names getc_bytes, so the integer readers report through it
  // and return its -40.
  EXPECT_EQ(w::getc_u16(&v16, c.cur, c.end, sink), -40);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_bytes : premature End Of Buffer\n");
  sink.messages.clear();
  // The failed 16-bit read did not move the cursor, so the 32-bit read also sees a single byte and
  // fails the same way.
  EXPECT_EQ(w::getc_u32(&v32, c.cur, c.end, sink), -40);
  wsqtest::take(sink);
  EXPECT_EQ(v16, 0xABCD);
  EXPECT_EQ(v32, 0x01020304u);
}

// One table row: the marker class requested, the two-byte value in the buffer, and the expected
// return code and exact sink text (empty on success).
struct MarkerCase {
  std::uint16_t type;
  std::uint16_t value;
  int rc;
  const char* message;
};

class WsqMarkerClasses : public testing::TestWithParam<MarkerCase> {};

TEST_P(WsqMarkerClasses, AcceptOrReject) {
  trelvo::CollectingSink sink;
  const MarkerCase& mc = GetParam();
  // The value is stored big-endian and followed by a spare 0x55, so no case fails for lack of
  // data. marker starts at 0x1111 to show that it is written only on acceptance.
  Cursor c({static_cast<std::uint8_t>(mc.value >> 8), static_cast<std::uint8_t>(mc.value), 0x55});
  std::uint16_t marker = 0x1111;
  sink.messages.clear();
  EXPECT_EQ(w::getc_marker_wsq(&marker, mc.type, c.cur, c.end, sink), mc.rc);
  EXPECT_EQ(wsqtest::take(sink), mc.message);
  EXPECT_EQ(c.pos(), 2u) << "two bytes are consumed, accepted or not";
  EXPECT_EQ(marker, mc.rc == 0 ? mc.value : 0x1111);
}

// SOI_WSQ accepts only FFA0. TBLS_N_SOF accepts A2, A4–A6 and A8, and rejects A3 and A7.
// TBLS_N_SOB accepts A3–A6 and A8. ANY_WSQ separates an FF-prefixed value outside A0..A8 (-92)
// from a missing FF prefix (-91). An unknown class such as 7 gives -93 even for FFA0, and the
// value is printed space-padded: {  12}.
INSTANTIATE_TEST_SUITE_P(
    Table, WsqMarkerClasses,
    testing::Values(
        MarkerCase{w::SOI_WSQ, 0xFFA0, 0, ""},
        MarkerCase{w::SOI_WSQ, 0xFFA1, -88, "ERROR : getc_marker_wsq : No SOI marker. {FFA1}\n"},
        MarkerCase{w::SOI_WSQ, 0x00A0, -88, "ERROR : getc_marker_wsq : No SOI marker. {00A0}\n"},
        MarkerCase{w::TBLS_N_SOF, 0xFFA2, 0, ""}, MarkerCase{w::TBLS_N_SOF, 0xFFA4, 0, ""},
        MarkerCase{w::TBLS_N_SOF, 0xFFA5, 0, ""}, MarkerCase{w::TBLS_N_SOF, 0xFFA6, 0, ""},
        MarkerCase{w::TBLS_N_SOF, 0xFFA8, 0, ""},
        MarkerCase{w::TBLS_N_SOF, 0xFFA3, -89,
                   "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
        MarkerCase{w::TBLS_N_SOF, 0xFFA7, -89,
                   "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n"},
        MarkerCase{w::TBLS_N_SOB, 0xFFA3, 0, ""}, MarkerCase{w::TBLS_N_SOB, 0xFFA4, 0, ""},
        MarkerCase{w::TBLS_N_SOB, 0xFFA5, 0, ""}, MarkerCase{w::TBLS_N_SOB, 0xFFA6, 0, ""},
        MarkerCase{w::TBLS_N_SOB, 0xFFA8, 0, ""},
        MarkerCase{w::TBLS_N_SOB, 0xFFA2, -90,
                   "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA2}\n"},
        MarkerCase{w::TBLS_N_SOB, 0xFFA1, -90,
                   "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{FFA1}\n"},
        MarkerCase{w::ANY_WSQ, 0xFFA0, 0, ""}, MarkerCase{w::ANY_WSQ, 0xFFA1, 0, ""},
        MarkerCase{w::ANY_WSQ, 0xFFA7, 0, ""}, MarkerCase{w::ANY_WSQ, 0xFFA8, 0, ""},
        MarkerCase{w::ANY_WSQ, 0xFF00, -92,
                   "ERROR : getc_marker_wsq : {FF00} not a valid marker\n"},
        MarkerCase{w::ANY_WSQ, 0xFFA9, -92,
                   "ERROR : getc_marker_wsq : {FFA9} not a valid marker\n"},
        MarkerCase{w::ANY_WSQ, 0x12FF, -91, "ERROR : getc_marker_wsq : no marker found {12FF}\n"},
        MarkerCase{7, 0xFFA0, -93, "ERROR : getc_marker_wsq : Invalid marker -> {FFA0}\n"},
        MarkerCase{7, 0x0012, -93, "ERROR : getc_marker_wsq : Invalid marker -> {  12}\n"}));

// A rejected marker still consumes its two bytes, so the second call reads FFA2 and accepts it as
// SOF.
TEST(WsqReader, CursorMovesPastARejectedMarker) {
  trelvo::CollectingSink sink;
  Cursor c({0xFF, 0xA3, 0xFF, 0xA2});
  std::uint16_t marker = 0;
  sink.messages.clear();
  EXPECT_EQ(w::getc_marker_wsq(&marker, w::TBLS_N_SOF, c.cur, c.end, sink), -89);
  wsqtest::take(sink);
  ASSERT_EQ(w::getc_marker_wsq(&marker, w::TBLS_N_SOF, c.cur, c.end, sink), 0);
  EXPECT_EQ(marker, w::SOF_WSQ);
}

// The two-byte SOI takes the whole buffer, so the next marker read fails inside getc_bytes (-40)
// rather than with a marker-class error.
TEST(WsqReader, TwoByteSoiBuffer) {
  trelvo::CollectingSink sink;
  Cursor c({0xFF, 0xA0});
  std::uint16_t marker = 0;
  ASSERT_EQ(w::getc_marker_wsq(&marker, w::SOI_WSQ, c.cur, c.end, sink), 0);
  sink.messages.clear();
  EXPECT_EQ(w::getc_marker_wsq(&marker, w::TBLS_N_SOF, c.cur, c.end, sink), -40);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_bytes : premature End Of Buffer\n");
}

// Null cur and end form an empty range, and each reader fails just as it does at the end of a
// buffer: -40 for the marker and -39 for the byte.
TEST(WsqReader, EmptyAndNullBuffers) {
  trelvo::CollectingSink sink;
  const std::uint8_t* cur = nullptr;
  std::uint16_t marker;
  sink.messages.clear();
  EXPECT_EQ(w::getc_marker_wsq(&marker, w::SOI_WSQ, cur, nullptr, sink), -40);
  std::uint8_t b;
  EXPECT_EQ(w::getc_byte(&b, cur, nullptr, sink), -39);
  wsqtest::take(sink);
}

// The length 0x0007 counts its own two bytes, so five content bytes follow: 'a','b',0,'c',0xFE.
// The copy is zero-terminated, and the cursor stops at 2 + 5 = 7, leaving FF A1 for the next
// marker read.
TEST(WsqReader, CommentText) {
  trelvo::CollectingSink sink;
  Cursor c({0x00, 0x07, 'a', 'b', 0x00, 'c', 0xFE, 0xFF, 0xA1});
  char* text = nullptr;
  ASSERT_EQ(w::getc_comment(&text, c.cur, c.end, sink), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::memcmp(text, "ab\0c\xFE\0", 6), 0) << "the content, zero-terminated";
  EXPECT_STREQ(text, "ab") << "ends at its first zero byte for string use";
  EXPECT_EQ(c.pos(), 7u);
  // The caller owns the comment buffer and releases it with std::free.
  std::free(text);
}

// Length 2 covers only the field itself: zero content bytes, yet a non-null buffer holding just
// the terminator is returned.
TEST(WsqReader, EmptyComment) {
  trelvo::CollectingSink sink;
  Cursor c({0x00, 0x02});
  char* text = nullptr;
  ASSERT_EQ(w::getc_comment(&text, c.cur, c.end, sink), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], '\0');
  std::free(text);
}

// Lengths 0 and 1 are shorter than the length field itself and are rejected with
// WSQ_ERR_COMMENT_LENGTH before anything is allocated.
TEST(WsqReader, CommentLengthBelowTwoIsCorrupt) {
  trelvo::CollectingSink sink;
  for (int len : {0, 1}) {
    Cursor c({0x00, static_cast<std::uint8_t>(len), 'x', 'y'});
    // A non-null sentinel that is only compared, never dereferenced; it shows that text is not
    // assigned on this failure.
    char* text = reinterpret_cast<char*>(0x1);
    sink.messages.clear();
    EXPECT_EQ(w::getc_comment(&text, c.cur, c.end, sink), w::WSQ_ERR_COMMENT_LENGTH);
    EXPECT_EQ(wsqtest::take(sink),
              "ERROR : getc_comment : segment length " + std::to_string(len) + " is below 2\n");
    EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
  }
}

// Length 0x10 announces 14 content bytes but only 2 remain, so the copy fails with -40 and text
// stays null.
TEST(WsqReader, ShortCommentReleasesItsBuffer) {
  trelvo::CollectingSink sink;
  Cursor c({0x00, 0x10, 'a', 'b'});
  char* text = nullptr;
  sink.messages.clear();
  EXPECT_EQ(w::getc_comment(&text, c.cur, c.end, sink), -40);
  EXPECT_EQ(wsqtest::take(sink), "ERROR : getc_bytes : premature End Of Buffer\n");
  EXPECT_EQ(text, nullptr);  // and the leak checker of the sanitizer pass sees no leak
}

TEST(WsqReader, SkipNeedsOneByteAfterTheSegment) {
  trelvo::CollectingSink sink;
  // The last segment ends exactly at the end: it cannot be skipped...
  const Bytes seg = {0x00, 0x05, 'a', 'b', 'c'};
  Cursor c(seg);
  sink.messages.clear();
  // The message gives the marker in decimal (65448 is 0xFFA8) and the remaining length 5 - 2 = 3.
  // The skip fails because the segment reaches the very end, with no byte after it.
  EXPECT_EQ(w::getc_skip_marker_segment(w::COM_WSQ, c.cur, c.end, sink), -2);
  EXPECT_EQ(wsqtest::take(sink),
            "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker "
            "65448 segment of length 3\n");
  EXPECT_EQ(c.pos(), 2u) << "left just after the length field";
  // ... while a comment read takes it.
  Cursor d(seg);
  char* text = nullptr;
  ASSERT_EQ(w::getc_comment(&text, d.cur, d.end, sink), 0);
  EXPECT_STREQ(text, "abc");
  std::free(text);
  // One byte more and the skip succeeds.
  Cursor e({0x00, 0x05, 'a', 'b', 'c', 0xFF});
  ASSERT_EQ(w::getc_skip_marker_segment(w::COM_WSQ, e.cur, e.end, sink), 0);
  EXPECT_EQ(e.pos(), 5u);
}

TEST(WsqReader, SkipWithLengthBelowTwo) {
  trelvo::CollectingSink sink;
  // L - 2 taken as a 16-bit value: 65534 and 65535, far past the end.
  for (int len : {0, 1}) {
    // 100 zero bytes with length 0 or 1. Even this much data cannot cover the wrapped remaining
    // length, and the cursor stays just after the length field.
    Bytes data(100, 0x00);
    data[1] = static_cast<std::uint8_t>(len);
    Cursor c(data);
    sink.messages.clear();
    EXPECT_EQ(w::getc_skip_marker_segment(w::DTT_WSQ, c.cur, c.end, sink), -2);
    const std::string msg = wsqtest::take(sink);
    EXPECT_NE(msg.find("segment of length " + std::to_string(65534 + len)), std::string::npos)
        << msg;
    EXPECT_EQ(c.pos(), 2u);
  }
}
