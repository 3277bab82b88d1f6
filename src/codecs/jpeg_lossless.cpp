// Lossless JPEG decoder: markers, Huffman tables, the seven predictors and
// the difference codes of the lossless process, and the picture made from
// the samples (8-bit gray for one or two components, 24-bit colour from the
// first three of three or four).
#include "codecs/jpeg_lossless.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>

namespace trelvo::codecs {

namespace {

// Cap on width times height; readFrame refuses a larger frame before allocating anything. 2^27 is
// 134,217,728 pixels, so a 16384 x 8192 frame is the largest square-ish size allowed.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;
// Bounds the frame's component array; readFrame refuses a count outside 1..4.
constexpr int kMaxComponents = 4;
// Huffman table identifiers run 0..3; readTables refuses a higher one and readScan refuses a
// selector that names a table never defined.
constexpr int kTables = 4;

// Markers (the byte after 0xFF).
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kDnl = 0xDC;
constexpr std::uint8_t kDac = 0xCC;
constexpr std::uint8_t kSof3 = 0xC3;
// Restart markers run from kRst0 to kRst7; BitReader::restart expects kRst0 plus an index that
// cycles 0..7.
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;

// True for every start-of-frame code 0xC0..0xCF except DHT, DAC and 0xC8. kSof3 also matches, but
// run tests kSof3 first, so only the other frame types reach the refusal.
bool isFrameMarker(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != kDht && m != kDac && m != 0xC8;
}

// A canonical Huffman table (T.81 Annex C): per code length the largest
// code, the first value's index and the first code.
struct HuffmanTable {
  // Set only by a successful buildTable. readScan uses it to refuse a scan that selects a table
  // that was never built.
  bool defined = false;
  // Indexed by code length 1..16, so entry 0 is never used. An entry is -1 when no code has that
  // length.
  std::array<std::int32_t, 17> max_code{};
  std::array<std::int32_t, 17> first_index{};
  std::array<std::int32_t, 17> first_code{};
  // The symbol values in code order; a code's position is first_index plus its offset from
  // first_code.
  std::vector<std::uint8_t> values;
};

// Builds a table from its 16 counts and values; false when the counts do
// not make a prefix code.
bool buildTable(const std::uint8_t* counts, const std::uint8_t* values, int total,
                HuffmanTable& t) {
  // Clears any earlier table with the same identifier, so a rebuild that fails leaves `defined`
  // false.
  t = HuffmanTable{};
  t.values.assign(values, values + total);
  std::int32_t code = 0;
  int index = 0;
  // Example: counts 0,2,1 give no 1-bit codes, the 2-bit codes 00 and 01 (first_code 0, max_code
  // 1) and the 3-bit code 100 (first_code 4, first_index 2, max_code 4).
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    t.first_index[static_cast<std::size_t>(length)] = index;
    t.first_code[static_cast<std::size_t>(length)] = code;
    code += n;
    index += n;
    t.max_code[static_cast<std::size_t>(length)] = n ? code - 1 : -1;
    // After adding this length's codes, the running code may not pass 2^length. For example, three
    // 1-bit codes give 3, which is more than 2, so they are no prefix code.
    if (code > (std::int32_t{1} << length)) return false;
    code <<= 1;
  }
  t.defined = true;
  return true;
}

// rows_done counts the rows whose every sample was set by a scan. scanned marks that a scan has
// named the component, so readScan refuses it in a second scan.
struct Component {
  int id = 0;
  std::vector<std::uint16_t> plane;  // width * height samples, as coded (before the shift back)
  int rows_done = 0;
  bool scanned = false;
};

// Filled by readFrame from the SOF3 segment; only the first `count` components are used.
struct Frame {
  int precision = 0;
  int width = 0;
  int height = 0;
  int count = 0;
  std::array<Component, kMaxComponents> components;
};

// Reads the entropy-coded data of a scan bit by bit, undoing the byte
// stuffing. It stops at any marker: reading past one, or past the end of
// the bytes, is a fault.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  // The next bit, or -1 at a marker or the end of the data.
  int bit() {
    // When the current byte is used up, the next one is loaded; a 0xFF counts as data only when a
    // stuffed 0x00 follows it.
    if (bits_ == 0) {
      if (p_ >= end_) return -1;
      if (*p_ == 0xFF) {
        if (p_ + 1 >= end_ || p_[1] != 0x00) return -1;  // a marker: no more data
        byte_ = 0xFF;
        p_ += 2;
      } else {
        byte_ = *p_++;
      }
      bits_ = 8;
    }
    --bits_;
    // Bits are taken most significant first.
    return (byte_ >> bits_) & 1;
  }

  // `n` bits as a number, or -1.
  std::int32_t bits(int n) {
    // Most significant bit first: the bits 1,0,1 give 5. When n is 0 the result is 0 and nothing
    // is read.
    std::int32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const int b = bit();
      if (b < 0) return -1;
      v = (v << 1) | b;
    }
    return v;
  }

  // Drops the rest of the current byte and reads the restart marker that
  // must come next; false when another byte stands there.
  bool restart(int expected) {
    // Drops the padding bits left in the byte, because restart markers are byte-aligned.
    bits_ = 0;
    while (p_ + 1 < end_ && p_[0] == 0xFF && p_[1] == 0xFF) ++p_;  // fill bytes
    if (p_ + 1 >= end_ || p_[0] != 0xFF || p_[1] != kRst0 + expected) return false;
    p_ += 2;
    return true;
  }

  // Where the coded data ends: the first marker at or after the position
  // (fill bytes and restart markers left inside the data are passed over).
  const std::uint8_t* markerAfter() const {
    // Passes over stuffed zeros, fill bytes and restart markers. It returns end_ when no other
    // marker follows, and run then ends its loop.
    const std::uint8_t* q = p_;
    while (q + 1 < end_) {
      if (q[0] == 0xFF && q[1] != 0x00 && q[1] != 0xFF && !(q[1] >= kRst0 && q[1] <= kRst7))
        return q;
      ++q;
    }
    return end_;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint8_t byte_ = 0;
  int bits_ = 0;
};

// The value coded by the table, or -1.
int decodeSymbol(BitReader& in, const HuffmanTable& t) {
  // Canonical decoding: one bit is added per length until the code is no larger than that length's
  // max_code. With the table traced in buildTable, the bits 1,0,0 miss at lengths 1 and 2 and at
  // length 3 give code 4 ≤ 4, which is index 2+4-4 = 2.
  std::int32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    const int b = in.bit();
    if (b < 0) return -1;
    code = (code << 1) | b;
    const auto l = static_cast<std::size_t>(length);
    if (t.max_code[l] >= 0 && code <= t.max_code[l]) {
      const std::int32_t index = t.first_index[l] + code - t.first_code[l];
      if (index < 0 || static_cast<std::size_t>(index) >= t.values.size()) return -1;
      return t.values[static_cast<std::size_t>(index)];
    }
  }
  // No code of 1 to 16 bits matched.
  return -1;
}

// A difference (T.81 H.1.2.2), or nullopt at a fault.
std::optional<std::int32_t> decodeDifference(BitReader& in, const HuffmanTable& t) {
  // The symbol is the difference's bit count (its category); 0..16 are accepted.
  const int ssss = decodeSymbol(in, t);
  if (ssss < 0 || ssss > 16) return std::nullopt;
  if (ssss == 0) return 0;
  // Category 16 is followed by no extra bits and always stands for 32768.
  if (ssss == 16) return 32768;
  const std::int32_t v = in.bits(ssss);
  if (v < 0) return std::nullopt;
  // A leading 0 bit marks a negative value. For category 3, bits 010 (2) give 2-8+1 = -5, and bits
  // 101 give 5.
  return v < (std::int32_t{1} << (ssss - 1)) ? v - (std::int32_t{1} << ssss) + 1 : v;
}

// ra is the sample to the left, rb the one above and rc the one above-left. readScan limits the
// predictor to 1..7, so the default case is predictor 7.
std::int32_t predict(int predictor, std::int32_t ra, std::int32_t rb, std::int32_t rc) {
  switch (predictor) {
    case 1: return ra;
    case 2: return rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    default: return (ra + rb) >> 1;
  }
}

struct Scan {
  // Indexes into frame_.components and tables_, in the order the scan header lists them.
  std::array<int, kMaxComponents> component{};  // index into the frame
  std::array<int, kMaxComponents> table{};
  int count = 0;
  int predictor = 0;
  // Samples are coded shifted right by this many bits, and decodeScan shifts them back.
  int point_transform = 0;
};

// run walks the marker segments. Frame, Huffman table and restart state set by earlier segments
// are kept and shared by every later scan, so the table and restart segments must come before the
// scan that uses them.
class Decoder {
 public:
  Decoder(Bytes bytes, LosslessSamples& out, const ImageHint& hint)
      : bytes_(bytes), out_(out), hint_(hint) {}

  // Reads the stream; false on a refusal (code and message in out_). A
  // fault inside coded data is not a refusal: out_.code says it.
  bool run(bool samples_wanted) {
    const std::uint8_t* p = bytes_.data();
    const std::uint8_t* const end = p + bytes_.size();
    if (bytes_.size() < 2 || p[0] != 0xFF || p[1] != kSoi)
      return refuse(kJpegLosslessNotLossless, "no start-of-image marker");
    p += 2;
    for (;;) {
      while (p < end && *p != 0xFF) ++p;  // stray bytes before a marker
      while (p + 1 < end && p[1] == 0xFF) ++p;
      // Fewer than two bytes are left, so the stream ends without EOI. The checks after the loop
      // judge what was decoded.
      if (p + 1 >= end) break;
      const std::uint8_t marker = p[1];
      p += 2;
      if (marker == kEoi) break;
      // These markers stand alone with no length field, so nothing more is read.
      if (marker == kSoi || (marker >= kRst0 && marker <= kRst7) || marker == 0x01) continue;
      if (p + 2 > end) break;
      const std::size_t length = (std::size_t{p[0]} << 8) | p[1];
      // The length counts its own two bytes, so 2 means an empty body.
      if (length < 2 || static_cast<std::size_t>(end - p) < length)
        return refuse(kJpegLosslessBadHeader, "a marker segment runs past the end of the stream");
      const std::uint8_t* body = p + 2;
      const std::size_t size = length - 2;
      p += length;
      if (marker == kSof3) {
        if (frame_seen_) return refuse(kJpegLosslessBadHeader, "more than one frame");
        if (!readFrame(body, size, samples_wanted)) return false;
        // In probe mode the frame header is all that is needed, so tables and scans are never
        // read.
        if (!samples_wanted) return true;
      } else if (isFrameMarker(marker) || marker == kDac) {
        return refuse(kJpegLosslessNotLossless, "not a lossless Huffman-coded frame");
      } else if (marker == kDht) {
        if (!readTables(body, size)) return false;
      } else if (marker == kDri) {
        if (size != 2) return refuse(kJpegLosslessBadHeader, "bad restart interval segment");
        // Counted in pixels; each pixel holds one sample of each component in the scan. 0 means no
        // restart markers.
        restart_interval_ = (body[0] << 8) | body[1];
      } else if (marker == kDnl) {
        // The number of lines must already be in the frame header (readFrame refuses 0), so a DNL
        // segment is refused.
        return refuse(kJpegLosslessBadHeader, "number of lines given after the scan");
      } else if (marker == kSos) {
        if (!frame_seen_) return refuse(kJpegLosslessBadHeader, "scan before the frame header");
        Scan scan;
        if (!readScan(body, size, scan)) return false;
        // Reading resumes at the marker that ends the coded data.
        p = decodeScan(scan, p, end);
        // After a fault out_ reports a code but run still returns true, so the caller builds the
        // picture from the rows that were decoded.
        if (!out_.ok()) return true;
      }
      // any other segment (application data, comments, tables of other
      // processes) is passed over
    }
    // A component that no scan named has rows_done 0, so this loop also catches a missing scan.
    if (!frame_seen_) return refuse(kJpegLosslessNotLossless, "no lossless frame");
    for (int c = 0; c < frame_.count; ++c) {
      if (frame_.components[static_cast<std::size_t>(c)].rows_done < frame_.height) {
        fault("the stream ends before every row of every component");
        break;
      }
    }
    return true;
  }

  Frame& frame() { return frame_; }

 private:
  // Returns false so a check can end with `return refuse(...)`.
  bool refuse(int code, const std::string& why) {
    out_.code = code;
    out_.message = "lossless JPEG: " + why + "\n";
    return false;
  }

  // Unlike refuse, this does not end run by itself. The caller still gets the decoded rows and
  // out_.code says they are incomplete.
  void fault(const std::string& why) {
    out_.code = kJpegLosslessCutShort;
    out_.message = "lossless JPEG: " + why + "; the rows after the last complete one are white\n";
  }

  bool readFrame(const std::uint8_t* b, std::size_t size, bool allocate) {
    frame_seen_ = true;
    if (size < 6) return refuse(kJpegLosslessBadHeader, "frame header too short");
    frame_.precision = b[0];
    frame_.height = (b[1] << 8) | b[2];
    frame_.width = (b[3] << 8) | b[4];
    frame_.count = b[5];
    if (frame_.precision < 2 || frame_.precision > 16)
      return refuse(kJpegLosslessBadHeader, "precision outside 2 to 16 bits");
    if (frame_.count < 1 || frame_.count > kMaxComponents)
      return refuse(kJpegLosslessBadHeader, "not 1 to 4 components");
    // Six fixed bytes plus three per component: three components need exactly 15.
    if (size != 6 + 3 * static_cast<std::size_t>(frame_.count))
      return refuse(kJpegLosslessBadHeader, "frame header of the wrong length");
    if (frame_.height == 0)
      return refuse(kJpegLosslessBadHeader, "the number of lines is not in the frame header");
    if (frame_.width == 0) return refuse(kJpegLosslessBadHeader, "width 0");
    for (int c = 0; c < frame_.count; ++c) {
      const std::uint8_t* s = b + 6 + 3 * c;
      Component& comp = frame_.components[static_cast<std::size_t>(c)];
      comp.id = s[0];
      for (int before = 0; before < c; ++before)
        if (frame_.components[static_cast<std::size_t>(before)].id == comp.id)
          return refuse(kJpegLosslessBadHeader, "two components with one identifier");
      // One sample per pixel in every component; one component alone may
      // state any sampling, it is then one sample per pixel all the same.
      if (frame_.count > 1 && s[1] != 0x11)
        return refuse(kJpegLosslessBadHeader, "subsampled components");
    }
    out_.width = frame_.width;
    out_.height = frame_.height;
    out_.components = frame_.count;
    out_.precision = frame_.precision;
    // The product is taken in 64 bits: 65535 x 65535 is about 4.3e9, well over the cap.
    const std::int64_t pixels = std::int64_t{frame_.width} * frame_.height;
    if (pixels > kMaxPixels) return refuse(kJpegLosslessTooLarge, "more than 2^27 pixels");
    if (!hint_.allows(frame_.width, frame_.height))
      return refuse(kJpegLosslessOverBudget, "larger than the decoding budget");
    const std::int64_t samples = pixels * frame_.count;
    // Each sample costs at least one bit of coded data, so a 100x100 three-component frame (30000
    // samples) needs at least 3750 bytes.
    if (samples > 8 * static_cast<std::int64_t>(bytes_.size()))
      return refuse(kJpegLosslessTooShort, "the stream is too short for the samples it states");
    // Probe mode stops here, so no plane is allocated.
    if (!allocate) return true;
    try {
      for (int c = 0; c < frame_.count; ++c)
        frame_.components[static_cast<std::size_t>(c)].plane.assign(
            static_cast<std::size_t>(pixels), 0);
    } catch (const std::bad_alloc&) {
      return refuse(kJpegLosslessNoMemory, "out of memory");
    }
    return true;
  }

  // One DHT segment may hold several tables. Each one is a class/identifier byte, 16 counts and
  // then `total` values; only the low nibble is used as the identifier.
  bool readTables(const std::uint8_t* b, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      if (size - i < 17) return refuse(kJpegLosslessBadHeader, "Huffman table segment too short");
      const int id = b[i] & 0x0F;
      if (id >= kTables) return refuse(kJpegLosslessBadHeader, "Huffman table identifier above 3");
      const std::uint8_t* counts = b + i + 1;
      int total = 0;
      for (int n = 0; n < 16; ++n) total += counts[n];
      // total can reach 16 x 255 = 4080, so it is checked against the bytes left before the values
      // are read.
      if (size - i - 17 < static_cast<std::size_t>(total))
        return refuse(kJpegLosslessBadHeader, "Huffman table segment too short");
      if (!buildTable(counts, b + i + 17, total, tables_[static_cast<std::size_t>(id)]))
        return refuse(kJpegLosslessBadHeader, "Huffman table that is no prefix code");
      i += 17 + static_cast<std::size_t>(total);
    }
    return true;
  }

  // The body is Ns, two bytes per component, and three closing bytes: 4 + 2*Ns, which is 10 for
  // three components.
  bool readScan(const std::uint8_t* b, std::size_t size, Scan& scan) {
    if (size < 1) return refuse(kJpegLosslessBadHeader, "scan header too short");
    scan.count = b[0];
    if (scan.count < 1 || scan.count > frame_.count || size != 4 + 2 * std::size_t{b[0]})
      return refuse(kJpegLosslessBadHeader, "bad scan header");
    for (int k = 0; k < scan.count; ++k) {
      const int id = b[1 + 2 * k];
      int index = -1;
      for (int c = 0; c < frame_.count; ++c)
        if (frame_.components[static_cast<std::size_t>(c)].id == id) index = c;
      if (index < 0) return refuse(kJpegLosslessBadHeader, "scan of a component the frame lacks");
      for (int before = 0; before < k; ++before)
        if (scan.component[static_cast<std::size_t>(before)] == index)
          return refuse(kJpegLosslessBadHeader, "a component twice in one scan");
      if (frame_.components[static_cast<std::size_t>(index)].scanned)
        return refuse(kJpegLosslessBadHeader, "a component in two scans");
      // The high nibble of the selector byte chooses the table; the low nibble is not read.
      const int table = b[2 + 2 * k] >> 4;
      if (table >= kTables || !tables_[static_cast<std::size_t>(table)].defined)
        return refuse(kJpegLosslessBadHeader, "scan uses a Huffman table never defined");
      scan.component[static_cast<std::size_t>(k)] = index;
      scan.table[static_cast<std::size_t>(k)] = table;
    }
    const std::uint8_t* tail = b + 1 + 2 * scan.count;
    // In the lossless process the spectral-start byte carries the predictor, the next byte must be
    // 0, and the low nibble of the last byte is the point transform.
    scan.predictor = tail[0];
    scan.point_transform = tail[2] & 0x0F;
    if (scan.predictor < 1 || scan.predictor > 7)
      return refuse(kJpegLosslessBadHeader, "predictor outside 1 to 7");
    if (tail[1] != 0 || (tail[2] >> 4) != 0)
      return refuse(kJpegLosslessBadHeader, "bad scan parameters");
    // This keeps at least one coded bit, so decodeSamples' initial value 1 << (bits - 1) is well
    // defined.
    if (scan.point_transform >= frame_.precision)
      return refuse(kJpegLosslessBadHeader, "point transform not below the precision");
    // Components are marked only after every check has passed.
    for (int k = 0; k < scan.count; ++k)
      frame_.components[static_cast<std::size_t>(scan.component[static_cast<std::size_t>(k)])]
          .scanned = true;
    return true;
  }

  // Decodes one scan starting at `p`; returns where its coded data ends.
  const std::uint8_t* decodeScan(const Scan& scan, const std::uint8_t* p,
                                 const std::uint8_t* end) {
    BitReader in(p, end);
    decodeSamples(scan, in);
    // The point transform is undone on the rows the scan gave.
    if (scan.point_transform > 0) {
      for (int k = 0; k < scan.count; ++k) {
        Component& comp =
            frame_.components[static_cast<std::size_t>(scan.component[static_cast<std::size_t>(k)])];
        const std::size_t n = static_cast<std::size_t>(comp.rows_done) * frame_.width;
        for (std::size_t i = 0; i < n; ++i)
          comp.plane[i] = static_cast<std::uint16_t>(comp.plane[i] << scan.point_transform);
      }
    }
    return in.markerAfter();
  }

  // Interleaved: for each pixel, one difference is read for each scan component in header order.
  // rows_done is raised only after a whole row is done, so a row cut short by a fault does not
  // count.
  void decodeSamples(const Scan& scan, BitReader& in) {
    const int w = frame_.width;
    const int h = frame_.height;
    const int bits = frame_.precision - scan.point_transform;
    // Sums wrap modulo 2^16: prediction 65535 plus difference 1 stores 0.
    const std::int32_t mask = (std::int32_t{1} << 16) - 1;
    // The first sample of each restart interval is predicted from half the range. For example,
    // precision 12 with Pt 0 gives 2048.
    const std::int32_t initial = std::int32_t{1} << (bits - 1);
    const auto width = static_cast<std::size_t>(w);
    int until_restart = restart_interval_;
    int next_restart = 0;
    bool reset = true;  // the next sample starts a restart interval
    for (int y = 0; y < h; ++y) {
      bool first_line = y == 0;
      for (int x = 0; x < w; ++x) {
        // A restart marker is due after every restart_interval_ pixels.
        if (restart_interval_ > 0 && until_restart == 0) {
          if (!in.restart(next_restart)) {
            fault("a restart marker is missing at row " + std::to_string(y));
            return;
          }
          next_restart = (next_restart + 1) & 7;
          until_restart = restart_interval_;
          reset = true;
        }
        // first_line stays set for the rest of the row, so after a restart the row is predicted
        // from the left only, like the first row.
        if (reset) first_line = true;
        for (int k = 0; k < scan.count; ++k) {
          Component& comp =
              frame_.components[static_cast<std::size_t>(scan.component[static_cast<std::size_t>(k)])];
          std::uint16_t* row = comp.plane.data() + static_cast<std::size_t>(y) * width;
          const std::uint16_t* above = y > 0 ? row - width : nullptr;
          std::int32_t prediction;
          // The first sample after a reset gets the initial value. The first row uses the left
          // sample, column 0 uses the sample above, and other samples use the scan's predictor.
          if (reset) {
            prediction = initial;
          } else if (first_line) {
            prediction = row[x - 1];
          } else if (x == 0) {
            prediction = above[0];
          } else {
            prediction = predict(scan.predictor, row[x - 1], above[x], above[x - 1]);
          }
          const auto diff =
              decodeDifference(in, tables_[static_cast<std::size_t>(scan.table[static_cast<std::size_t>(k)])]);
          if (!diff) {
            fault("the coded data ends or breaks at row " + std::to_string(y));
            return;
          }
          row[x] = static_cast<std::uint16_t>((prediction + *diff) & mask);
        }
        reset = false;
        if (restart_interval_ > 0) --until_restart;
      }
      for (int k = 0; k < scan.count; ++k)
        frame_.components[static_cast<std::size_t>(scan.component[static_cast<std::size_t>(k)])]
            .rows_done = y + 1;
    }
  }

  Bytes bytes_;
  LosslessSamples& out_;
  ImageHint hint_;
  Frame frame_;
  bool frame_seen_ = false;
  std::array<HuffmanTable, kTables> tables_;
  int restart_interval_ = 0;
};

// Rows of a component that a fault left undecoded, and those of an
// interrupted scan with a point transform, get their final form here.
void finishPlanes(Frame& frame, int rows) {
  const std::uint16_t white =
      static_cast<std::uint16_t>((std::uint32_t{1} << frame.precision) - 1);
  const auto width = static_cast<std::size_t>(frame.width);
  for (int c = 0; c < frame.count; ++c) {
    auto& plane = frame.components[static_cast<std::size_t>(c)].plane;
    std::fill(plane.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows) * width),
              plane.end(), white);
  }
}

// The picture's complete rows are the fewest any component reached.
int completeRows(const Frame& frame) {
  int rows = frame.height;
  for (int c = 0; c < frame.count; ++c)
    rows = std::min(rows, frame.components[static_cast<std::size_t>(c)].rows_done);
  return rows;
}

// Scales samples of `precision` bits to 8 bits as the JPEG 2000 bridge
// does: v -> round(v * 255 / (2^precision - 1)).
std::vector<std::uint8_t> scaleTable(int precision) {
  const std::int64_t max = (std::int64_t{1} << precision) - 1;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(max) + 1);
  for (std::int64_t v = 0; v <= max; ++v)
    table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  return table;
}

}  // namespace

// Samples are interleaved per pixel: with two components, pixel i is at 2i and 2i+1. On a refusal
// the message stays in the result but is not sent to the sink.
LosslessSamples decode_jpeg_lossless_samples(Bytes bytes, DiagnosticSink& sink,
                                             const ImageHint& hint) {
  LosslessSamples out;
  Decoder decoder(bytes, out, hint);
  if (!decoder.run(true)) {
    out.samples.clear();
    return out;
  }
  Frame& frame = decoder.frame();
  out.rows_decoded = completeRows(frame);
  // A component whose scan was cut keeps its rows up to the fault in its
  // plane; rows of the picture count only when every component has them.
  finishPlanes(frame, out.rows_decoded);
  try {
    const auto count = static_cast<std::size_t>(frame.count);
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
    out.samples.resize(pixels * count);
    for (std::size_t c = 0; c < count; ++c) {
      const auto& plane = frame.components[c].plane;
      for (std::size_t i = 0; i < pixels; ++i) out.samples[i * count + c] = plane[i];
    }
  } catch (const std::bad_alloc&) {
    // Leaves no partial samples behind, only the out-of-memory code and message.
    out = LosslessSamples{};
    out.code = kJpegLosslessNoMemory;
    out.message = "lossless JPEG: out of memory\n";
    return out;
  }
  if (!out.message.empty()) sink.message(out.message);
  return out;
}

Decoded decode_jpeg_lossless(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink) {
  Decoded result;
  LosslessSamples out;
  Decoder decoder(bytes, out, hint);
  if (!decoder.run(true)) {
    result.code = out.code;
    result.message = out.message;
    return result;
  }
  Frame& frame = decoder.frame();
  const int rows = completeRows(frame);
  finishPlanes(frame, rows);
  const std::vector<std::uint8_t> scale = scaleTable(frame.precision);
  const bool colour = frame.count >= 3;
  const auto width = static_cast<std::size_t>(frame.width);
  // An allocation failure returns the code with no message and no sink call.
  try {
    result.image.create(colour ? PixelFormat::Bit24 : PixelFormat::Bit8, frame.width,
                        frame.height);
  } catch (const std::bad_alloc&) {
    result.code = kJpegLosslessNoMemory;
    return result;
  } catch (const std::length_error&) {
    result.code = kJpegLosslessNoMemory;
    return result;
  }
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* row = result.image.row(y);
    const std::size_t from = static_cast<std::size_t>(y) * width;
    if (colour) {
      const auto& r = frame.components[0].plane;
      const auto& g = frame.components[1].plane;
      const auto& b = frame.components[2].plane;
      for (std::size_t x = 0; x < width; ++x) {
        row[3 * x] = scale[b[from + x]];
        row[3 * x + 1] = scale[g[from + x]];
        row[3 * x + 2] = scale[r[from + x]];
      }
    } else {
      const auto& gray = frame.components[0].plane;
      for (std::size_t x = 0; x < width; ++x) row[x] = scale[gray[from + x]];
    }
  }
  // A fault still yields a full-size image whose rows from the last complete one on are white,
  // along with the cut-short code.
  result.code = out.code;
  result.message = out.message;
  if (!result.message.empty()) sink.message(result.message);
  return result;
}

// run(false) stops after the frame header, so the size is known without decoding or allocating,
// and the default hint is used.
ImageSize probe_jpeg_lossless(Bytes bytes) {
  LosslessSamples out;
  Decoder decoder(bytes, out, ImageHint{});
  if (!decoder.run(false)) return ImageSize{out.code, 0, 0};
  return ImageSize{0, out.width, out.height};
}

}  // namespace trelvo::codecs
