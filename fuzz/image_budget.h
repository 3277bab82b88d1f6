// How many pixels the library would decode for the records of an image type,
// learnt from the records' text and the streams' headers without decoding,
// for the fuzz targets that ask for pictures. The library decodes what a
// record states up to its own ceilings (65536 x 65536 raw pixels, 2^27 for
// WSQ, JPEG and PNG), gigabytes that a fuzzer's memory limit takes for a
// fault; the targets leave out the types whose pictures would exceed a few
// mebipixels, as the WSQ target lowers the WSQ ceiling.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "api/module.h"
#include "codecs/codec.h"
#include "codecs/jpeg_lossless.h"
#include "codecs/tiff.h"
#include "image/record_image.h"
#include "layout/compression.h"
#include "layout/layout.h"
#include "platform/text.h"
#include "wsq/wsq.h"

namespace fuzz_budget {

// Pixels all the pictures of one type may hold together (24 bits each, plus
// the decoders' work memory: well under the targets' 2 GiB).
inline constexpr std::int64_t kTypePixels = std::int64_t{1} << 22;
inline constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max() / 4;

inline std::int64_t area(int width, int height) {
  return width > 0 && height > 0 ? std::int64_t{width} * height : 0;
}

inline std::int64_t probed(const trelvo::codecs::ImageSize& size) {
  return size.ok() ? area(size.width, size.height) : 0;  // refused on its header
}

// The pixels of one record's picture; kUnknown when its size cannot be told
// before decoding.
inline std::int64_t recordPixels(const trelvo::NistFile& f, int type,
                                 const trelvo::Record& record) {
  namespace c = trelvo::codecs;
  const auto* image = dynamic_cast<const trelvo::ImageRecord*>(&record);
  if (!image) return 0;
  const trelvo::RecordImageFacts facts = trelvo::recordImageFacts(type, record);
  const c::Bytes bytes = trelvo::recordImageBytes(f, *image);
  const std::int64_t stated =
      area(trelvo::toIntOr(facts.width, 0), trelvo::toIntOr(facts.height, 0));
  switch (trelvo::chooseImageMethod(type, facts.compression).method) {
    case trelvo::ImageMethod::Clear:
    case trelvo::ImageMethod::Report:
      return 0;
    case trelvo::ImageMethod::Raw8:
    case trelvo::ImageMethod::Raw1:
      return stated;
    case trelvo::ImageMethod::Group4:
      if (c::is_tiff(bytes)) {
        const auto tiff = c::read_tiff_group4(bytes);
        return tiff ? area(tiff->width, tiff->height) : 0;
      }
      return stated;
    case trelvo::ImageMethod::Wsq: {
      namespace w = trelvo::wsq;
      int width = 0, height = 0;
      if (w::probe_frame_wsq(bytes.data(), bytes.size(), &width, &height, trelvo::discardSink()) ==
          0)
        return area(width, height) <= w::WSQ_MAX_PIXELS ? area(width, height) : 0;
      // The probe may refuse a frame that the decoder reads: the decoder
      // itself tells, under the budget as its ceiling.
      const w::WsqImage frame = w::wsq_decode_mem(bytes.data(), bytes.size(), trelvo::discardSink(),
                                                  w::WsqLimits{kTypePixels});
      if (frame.ok()) return area(frame.width, frame.height);
      return frame.code == w::WSQ_ERR_FRAME_SIZE ? kUnknown : 0;
    }
    case trelvo::ImageMethod::Jpeg:
      return probed(c::probe_jpeg(bytes));
    case trelvo::ImageMethod::JpegLossless: {
      // A stream of another JPEG process is shown by the JPEG decoder.
      const c::ImageSize size = c::probe_jpeg_lossless(bytes);
      return size.code == c::kJpegLosslessNotLossless ? probed(c::probe_jpeg(bytes))
                                                      : probed(size);
    }
    case trelvo::ImageMethod::Jpeg2000:
      return probed(c::probe_jpeg2000(bytes));
    case trelvo::ImageMethod::Png:
      return probed(c::probe_png(bytes));
  }
  return kUnknown;
}

// The pixels the library's decoding limit lets one picture have: larger
// ones it refuses before allocating them.
inline std::int64_t limitPixels() {
  return static_cast<std::int64_t>(trelvo::moduleFile().max_image_bytes / 3);
}

// The pixels of all the pictures of a type (the whole type is decoded at
// its first request), those over the library's limit left out.
inline std::int64_t typePixels(int type) {
  const trelvo::NistFile& f = trelvo::moduleFile();
  const trelvo::RecordList* list = f.list(type);
  if (!list || !trelvo::layout::hasImageField(type)) return 0;
  std::int64_t total = 0;
  for (const auto& record : *list) {
    const std::int64_t pixels = recordPixels(f, type, *record);
    if (pixels <= limitPixels()) total += pixels;
  }
  return total;
}

inline bool typeFits(int type) { return typePixels(type) <= kTypePixels; }

// The pixels of the largest picture of a type.
inline std::int64_t largestPixels(int type) {
  const trelvo::NistFile& f = trelvo::moduleFile();
  const trelvo::RecordList* list = f.list(type);
  if (!list || !trelvo::layout::hasImageField(type)) return 0;
  std::int64_t largest = 0;
  for (const auto& record : *list) {
    const std::int64_t pixels = recordPixels(f, type, *record);
    if (pixels <= limitPixels()) largest = std::max(largest, pixels);
  }
  return largest;
}

// Whether the pictures of the Type-9 records fit: the finger image types
// they are drawn on (decoded whole), and a copy of the largest finger image
// under every Type-9 record.
inline bool minutiaeFit() {
  std::int64_t largest = 0;
  for (const int type : trelvo::layout::type9::kFingerImageTypes) {
    if (!trelvo::moduleFile().type_present[static_cast<std::size_t>(type)]) continue;
    if (!typeFits(type)) return false;
    largest = std::max(largest, largestPixels(type));
  }
  const trelvo::RecordList* minutiae = trelvo::moduleFile().list(9);
  const auto count = static_cast<std::int64_t>(minutiae ? minutiae->size() : 0);
  return largest * count <= kTypePixels;
}

}  // namespace fuzz_budget
