// WSQ in the codec convention: decode_wsq gives the decoder's pixels as an
// 8-bit gray bitmap with the stream's resolution, or the failure's code and
// message; the messages reach the caller's sink and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/codec.h"
#include "wsq_test_encoder.h"
#include "wsq_test_util.h"

namespace c = trelvo::codecs;
namespace w = trelvo::wsq;
using wsqtest::Bytes;
using wsqtest::Segment;

namespace {

c::Bytes span_of(const Bytes& b) { return c::Bytes(b.data(), b.size()); }

// SOI, the standard tables, a table with a code of all 1 bits (it draws a
// warning, and decodes), a 17 x 17 frame whose only block ends early.
Bytes warning_then_failure() {
  wsqtest::HuffTable complete;
  complete.counts[0] = 2;  // codes 0 and 1: "1" is all ones
  complete.values = {180, 181};
  std::vector<double> q(64, 1.0), z(64, 1.2);
  const std::vector<Segment> segs = {{wsqtest::kSOI, {}},
                                     wsqtest::make_dtt_standard(),
                                     wsqtest::make_dqt(0.44, q, z),
                                     wsqtest::make_dht({complete}),
                                     wsqtest::make_sof(17, 17, 128, 1),
                                     wsqtest::make_sob(0, Bytes(10, 0x00))};
  return wsqtest::serialize(segs);
}

}  // namespace

TEST(WsqCodec, DecodesIntoAGrayBitmap) {
  // Widths that are and are not a multiple of the row alignment.
  for (int width : {96, 101}) {
    const int height = 37;
    wsqtest::EncoderOptions o;
    o.q = 2.0;
    o.ppi = "1000";
    const Bytes stream = wsqtest::encode(wsqtest::ridge_image(width, height), width, height, o);
    const wsqtest::Decoded expect = wsqtest::decode(stream);
    ASSERT_EQ(expect.rc, 0);

    trelvo::CollectingSink sink;
    const c::Decoded d = c::decode_wsq(span_of(stream), c::ImageHint{}, sink);
    ASSERT_TRUE(d.ok()) << d.message;
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(d.message, "");
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(d.ppi, 1000);
    ASSERT_EQ(d.image.pixel_format(), trelvo::PixelFormat::Bit8);
    EXPECT_EQ(d.image.palette(), trelvo::gray_palette());
    ASSERT_EQ(d.image.width(), width);
    ASSERT_EQ(d.image.height(), height);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(std::memcmp(d.image.row(y), expect.pixels.data() + y * width,
                            static_cast<std::size_t>(width)),
                0)
          << "row " << y;
    }
  }
}

TEST(WsqCodec, HintPlaysNoPart) {
  const Bytes stream = wsqtest::encode(wsqtest::ridge_image(40, 30), 40, 30);
  trelvo::CollectingSink sink;
  const c::Decoded d = c::decode_wsq(span_of(stream), c::ImageHint{7, 9}, sink);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.image.width(), 40);
  EXPECT_EQ(d.image.height(), 30);
}

TEST(WsqCodec, FailureGivesCodeAndMessage) {
  struct Case {
    const char* name;
    Bytes stream;
    int code;
    const char* message;  // the result's message
    const char* all;      // everything the sink received
  };
  // Two tables of one id in one DHT segment: a failure without a message.
  wsqtest::HuffTable a, b;
  a.counts[1] = 1;
  a.values = {180};
  b = a;
  std::vector<Segment> twice = {{wsqtest::kSOI, {}}, wsqtest::make_dht({a, b})};
  const Case cases[] = {
      {"not a stream",
       {'h', 'e', 'l', 'l', 'o'},
       -88,
       "ERROR : getc_marker_wsq : No SOI marker. {6865}\n",
       "ERROR : getc_marker_wsq : No SOI marker. {6865}\n"},
      {"empty",
       {},
       -40,
       "ERROR : getc_bytes : premature End Of Buffer\n",
       "ERROR : getc_bytes : premature End Of Buffer\n"},
      {"quiet failure", wsqtest::serialize(twice), -2, "", ""},
      {"warning, then the failure", warning_then_failure(), -39,
       "ERROR : getc_byte : premature End Of Buffer\n",
       "WARNING: A code in the hufftable contains an all 1's code.\n"
       "         This image may still be decodable.\n"
       "         It is not compliant with the WSQ speci"
       "fication.\n"
       "         hufftable_id = 0\n"
       "ERROR : getc_byte : premature End Of Buffer\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    trelvo::CollectingSink sink;
    const c::Decoded d = c::decode_wsq(span_of(k.stream), c::ImageHint{}, sink);
    EXPECT_FALSE(d.ok());
    EXPECT_EQ(d.code, k.code);
    EXPECT_EQ(d.message, k.message);
    EXPECT_EQ(sink.joined(), k.all);
    EXPECT_TRUE(d.image.empty());
    EXPECT_EQ(d.ppi, -1);
  }
}

TEST(WsqCodec, ProbeGivesTheFrameSize) {
  const Bytes stream = wsqtest::encode(wsqtest::gradient_image(300, 200), 300, 200);
  const c::ImageSize size = c::probe_wsq(span_of(stream));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size.width, 300);
  EXPECT_EQ(size.height, 200);

  // Frames that the decoder refuses for their size are refused too.
  for (auto [width, height] :
       {std::pair{16, 500}, std::pair{500, 16}, std::pair{0, 0}, std::pair{16384, 8193}}) {
    std::vector<Segment> segs =
        wsqtest::encode_segments(wsqtest::gradient_image(64, 64), 64, 64).segments;
    for (Segment& s : segs)
      if (s.marker == wsqtest::kSOF) s = wsqtest::make_sof(width, height, 128, 1);
    const c::ImageSize refused = c::probe_wsq(span_of(wsqtest::serialize(segs)));
    EXPECT_EQ(refused.code, w::WSQ_ERR_FRAME_SIZE) << width << "x" << height;
    EXPECT_EQ(refused.width, 0);
    EXPECT_EQ(refused.height, 0);
  }
  // The probe has no sink: its messages go to standard error, as the
  // library's own calls send them.
  const Bytes no_soi = {0x00, 0x01};
  testing::internal::CaptureStderr();
  EXPECT_EQ(c::probe_wsq(span_of(no_soi)).code, -88);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR : getc_marker_wsq : No SOI marker. {0001}\n");
}
