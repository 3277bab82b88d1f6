// A small lossless JPEG encoder (ITU-T T.81, SOF3) that makes the fixtures of
// the decoder's tests: any precision, 1 to 4 components interleaved in one
// scan or one scan each, predictors 1 to 7, point transform, restart
// intervals, and the class byte written into the Huffman table segment.
// One fixed table of 5-bit codes serves every difference category.
#pragma once

#include <cstdint>
#include <vector>

namespace trelvo::codecs::testing {

struct LosslessOptions {
  int width = 0;
  int height = 0;
  int components = 1;
  int precision = 8;
  int predictor = 1;
  int point_transform = 0;
  int restart_interval = 0;  // in pixels (MCUs); 0: none
  bool scan_per_component = false;
  int table_class = 0;  // the class nibble of the DHT segment (the field's streams write 1)
};

// samples[(y * width + x) * components + c]; the low point_transform bits of
// every sample are dropped by the encoder.
inline std::vector<std::uint8_t> encode_lossless(const LosslessOptions& o,
                                                 const std::vector<std::uint16_t>& samples) {
  std::vector<std::uint8_t> out;
  auto byte = [&out](int b) { out.push_back(static_cast<std::uint8_t>(b)); };
  auto word = [&](int w) {
    byte(w >> 8);
    byte(w & 0xFF);
  };
  byte(0xFF);
  byte(0xD8);
  // Frame header.
  byte(0xFF);
  byte(0xC3);
  word(8 + 3 * o.components);
  byte(o.precision);
  word(o.height);
  word(o.width);
  byte(o.components);
  for (int c = 0; c < o.components; ++c) {
    byte(c + 1);
    byte(0x11);
    byte(0);
  }
  // One table: 17 codes of 5 bits, category n = code n.
  byte(0xFF);
  byte(0xC4);
  word(2 + 17 + 17);
  byte((o.table_class << 4) | 0);
  for (int length = 1; length <= 16; ++length) byte(length == 5 ? 17 : 0);
  for (int v = 0; v <= 16; ++v) byte(v);
  if (o.restart_interval > 0) {
    byte(0xFF);
    byte(0xDD);
    word(4);
    word(o.restart_interval);
  }

  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1u);
      if (++bits == 8) {
        byte(static_cast<int>(acc & 0xFF));
        if ((acc & 0xFF) == 0xFF) byte(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  auto flush = [&] {
    while (bits != 0) put(1, 1);
  };
  auto encode_diff = [&](std::int32_t diff) {
    diff &= 0xFFFF;
    if (diff >= 32768) diff -= 65536;
    if (diff == -32768) {
      put(16, 5);
      return;
    }
    const std::uint32_t magnitude = static_cast<std::uint32_t>(diff < 0 ? -diff : diff);
    int ssss = 0;
    while ((magnitude >> ssss) != 0) ++ssss;
    put(static_cast<std::uint32_t>(ssss), 5);
    if (ssss == 0) return;
    const std::uint32_t extra =
        diff < 0 ? static_cast<std::uint32_t>(diff + (1 << ssss) - 1) : magnitude;
    put(extra, ssss);
  };

  const int w = o.width;
  const int pt = o.point_transform;
  auto sample = [&](int x, int y, int c) -> std::int32_t {
    return samples[(static_cast<std::size_t>(y) * w + x) * o.components + c] >> pt;
  };
  auto encode_scan = [&](int first, int count) {
    byte(0xFF);
    byte(0xDA);
    word(6 + 2 * count);
    byte(count);
    for (int k = 0; k < count; ++k) {
      byte(first + k + 1);
      byte(0x00);
    }
    byte(o.predictor);
    byte(0);
    byte(pt);
    const std::int32_t initial = 1 << (o.precision - pt - 1);
    int until_restart = o.restart_interval;
    int marker = 0;
    bool reset = true;
    for (int y = 0; y < o.height; ++y) {
      bool first_line = y == 0;
      for (int x = 0; x < w; ++x) {
        if (o.restart_interval > 0 && until_restart == 0) {
          flush();
          byte(0xFF);
          byte(0xD0 + marker);
          marker = (marker + 1) & 7;
          until_restart = o.restart_interval;
          reset = true;
        }
        if (reset) first_line = true;
        for (int c = first; c < first + count; ++c) {
          std::int32_t p;
          if (reset) {
            p = initial;
          } else if (first_line) {
            p = sample(x - 1, y, c);
          } else if (x == 0) {
            p = sample(x, y - 1, c);
          } else {
            const std::int32_t ra = sample(x - 1, y, c), rb = sample(x, y - 1, c),
                               rc = sample(x - 1, y - 1, c);
            switch (o.predictor) {
              case 1: p = ra; break;
              case 2: p = rb; break;
              case 3: p = rc; break;
              case 4: p = ra + rb - rc; break;
              case 5: p = ra + ((rb - rc) >> 1); break;
              case 6: p = rb + ((ra - rc) >> 1); break;
              default: p = (ra + rb) >> 1; break;
            }
          }
          encode_diff(sample(x, y, c) - p);
        }
        reset = false;
        if (o.restart_interval > 0) --until_restart;
      }
    }
    flush();
  };
  if (o.scan_per_component) {
    for (int c = 0; c < o.components; ++c) encode_scan(c, 1);
  } else {
    encode_scan(0, o.components);
  }
  byte(0xFF);
  byte(0xD9);
  return out;
}

}  // namespace trelvo::codecs::testing
