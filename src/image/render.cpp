// Bitmaps from image records: every record of a type is decoded at the first
// request for that type, into the record's own bitmap (24 bits per pixel,
// blue, green, red, top row first); the host receives a handle to it.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "codecs/codec.h"
#include "codecs/group4.h"
#include "codecs/jpeg_lossless.h"
#include "codecs/tiff.h"
#include "image/overlay.h"
#include "image/record_image.h"
#include "image/render.h"
#include "layout/compression.h"
#include "layout/layout.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "query/lookup.h"
#include "wsq/wsq.h"

namespace trelvo {

namespace {

using codecs::Bytes;
using codecs::Decoded;
using codecs::ImageHint;

std::size_t at(int type) { return static_cast<std::size_t>(type); }

constexpr const char* kOutOfMemoryMessage = "Error: out of memory";

// What decoding one record says, in the order it says it: the decoders'
// texts (for the caller's sink) and the errors for the file's status. A
// record decoded on a helper thread touches neither; its log is replayed in
// the record's turn, so the messages come out in file order.
class RecordLog final : public DiagnosticSink {
 public:
  void message(std::string_view text) override { entries_.push_back({false, std::string(text)}); }
  void error(std::string text) { entries_.push_back({true, std::move(text)}); }
  void replay(NistFile& f, DiagnosticSink& sink) {
    for (const Entry& e : entries_) {
      if (e.file_error)
        f.reportError(e.text);
      else
        sink.message(e.text);
    }
    entries_.clear();
  }

 private:
  struct Entry {
    bool file_error;
    std::string text;
  };
  std::vector<Entry> entries_;
};

// A digest of the image bytes, eight at a time: it only has to notice that
// a refilled record's bytes changed, not resist anyone.
std::uint64_t digestOf(Bytes bytes) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

ImageRecord::Source sourceOf(const NistFile& f, const RecordImageFacts& facts, Bytes bytes) {
  ImageRecord::Source source;
  source.compression = facts.compression;
  source.width = facts.width;
  source.height = facts.height;
  source.length = static_cast<std::int64_t>(bytes.size());
  source.digest = digestOf(bytes);
  source.checked_parse = f.parse_count;
  return source;
}

// The marker structure of a WSQ field, walked after the decode: the first
// two markers must be readable ("Error: getc_marker_wsq" otherwise, and the
// walk goes on), then table, comment and frame segments up to the first
// block. The frame header is passed over by its length: handed to the table
// reader, as tables are, it would print a table error for every sound stream.
void walkWsqMarkers(Bytes bytes, RecordLog& log) {
  DiagnosticSink& sink = log;
  const std::uint8_t* cur = bytes.data();
  const std::uint8_t* const end = bytes.data() + bytes.size();
  std::uint16_t marker = 0;
  if (wsq::getc_marker_wsq(&marker, wsq::SOI_WSQ, cur, end, sink) != 0)
    log.error("Error: getc_marker_wsq");
  if (wsq::getc_marker_wsq(&marker, wsq::ANY_WSQ, cur, end, sink) != 0)
    log.error("Error: getc_marker_wsq");
  while (marker != wsq::SOB_WSQ) {
    if (marker == wsq::COM_WSQ) {
      char* comment = nullptr;
      const int code = wsq::getc_comment(&comment, cur, end, sink);
      std::free(comment);
      if (code != 0) return;
    } else if (marker == wsq::SOF_WSQ) {
      if (wsq::getc_skip_marker_segment(marker, cur, end, sink) != 0) return;
    } else if (wsq::read_table_wsq(marker, cur, end, sink) != 0) {
      return;
    }
    if (wsq::getc_marker_wsq(&marker, wsq::ANY_WSQ, cur, end, sink) != 0) return;
  }
}

int number(const std::string& text) { return toIntOr(text, 0); }

// Group 4 data inside a TIFF file: each T.6 strip is decoded on its own with
// the TIFF's width, the strip's rows and its fill order, and the strips are
// stacked into one bilevel image.
Decoded decodeTiffGroup4(Bytes bytes, const ImageHint& budget, DiagnosticSink& sink) {
  const std::optional<codecs::TiffGroup4> tiff = codecs::read_tiff_group4(bytes);
  Decoded out;
  if (!tiff) {
    out.code = -1;
    out.message = "TIFF: no Group 4 image in strips\n";
    return out;
  }
  if (!budget.allows(tiff->width, tiff->height)) {
    out.code = codecs::kOverBudget;
    return out;
  }
  try {
    out.image.create(PixelFormat::Bit1, tiff->width, tiff->height);
  } catch (const std::bad_alloc&) {
    out.code = kGroup4NoImageMemory;
    return out;
  }
  // The decoder's colours (0 white, 1 black) until a strip brings its own:
  // rows no strip covers stay white.
  Palette palette = bilevel_palette();
  palette[0] = PaletteEntry{255, 255, 255, 0};
  palette[1] = PaletteEntry{0, 0, 0, 0};
  out.image.set_palette(palette);
  const std::size_t rowBytes = (static_cast<std::size_t>(tiff->width) + 7) / 8;
  int top = 0;
  for (std::size_t i = 0; i < tiff->strips.size() && top < tiff->height; ++i) {
    const int rows = std::min(tiff->strip_rows(i), tiff->height - top);
    if (rows <= 0) break;
    const std::vector<std::uint8_t> data = codecs::msb_first(tiff->strips[i], tiff->fill_order);
    Decoded strip = codecs::decode_group4(data, ImageHint{tiff->width, rows, 0}, sink);
    if (strip.image.empty()) return strip;
    for (int y = 0; y < rows; ++y)
      std::memcpy(out.image.row(top + y), strip.image.row(y), rowBytes);
    out.image.set_palette(strip.image.palette());
    top += rows;
    if (!strip.ok()) {
      // A damaged strip ends the picture: what it gave is kept, the rows
      // below stay white.
      out.code = strip.code;
      out.message = strip.message;
      break;
    }
  }
  if (tiff->photometric == 1) {
    // Black is zero: what the T.6 code calls black is white.
    palette = out.image.palette();
    std::swap(palette[0], palette[1]);
    out.image.set_palette(palette);
  }
  return out;
}

// An uncompressed bilevel record whose field holds exactly one byte, or
// exactly three bytes, per pixel of its width and height (as some signature
// records do) carries gray or colour pixels, not packed bits: read as bits,
// they would show noise. Any other length is read as packed bits.
Decoded decodeBilevelField(Bytes bytes, const ImageHint& hint, DiagnosticSink& sink) {
  if (hint.width > 1 && hint.height > 0) {
    const auto pixels =
        static_cast<std::size_t>(hint.width) * static_cast<std::size_t>(hint.height);
    if (bytes.size() == 3 * pixels) return codecs::decode_raw24(bytes, hint, sink);
    if (bytes.size() == pixels) return codecs::decode_raw8(bytes, hint, sink);
  }
  return codecs::decode_raw1(bytes, hint, sink);
}

// The record's image decoded at the depth its decoder gives (1-bit, 8-bit
// gray or 24-bit), its method in `method`, within the budget of
// `limits.max_pixels`. An empty image and code 0 when the record has no
// picture (no image field, or a compression value reported through the
// file).
Decoded decodeImageBytes(const NistFile& f, int type, const ImageRecord& image,
                         const RecordImageFacts& facts, const ImageHint& limits, RecordLog& log,
                         ImageMethod& method) {
  DiagnosticSink& sink = log;
  method = ImageMethod::Clear;
  if (layout::recordClass(type) == layout::RecordClass::TaggedImage && image.image_offset < 0)
    return {};
  const Bytes bytes = recordImageBytes(f, image);
  const MethodChoice choice = chooseImageMethod(type, facts.compression);
  method = choice.method;
  ImageHint hint = limits;
  hint.width = number(facts.width);
  hint.height = number(facts.height);
  switch (choice.method) {
    case ImageMethod::Clear:
      return {};
    case ImageMethod::Report:
      log.error(choice.message);
      return {};
    case ImageMethod::Raw8:
      return codecs::decode_raw8(bytes, hint, sink);
    case ImageMethod::Raw1:
      return decodeBilevelField(bytes, hint, sink);
    case ImageMethod::Wsq: {
      Decoded decoded = codecs::decode_wsq(bytes, hint, sink);
      walkWsqMarkers(bytes, log);
      return decoded;
    }
    case ImageMethod::Group4:
      if (codecs::is_tiff(bytes)) return decodeTiffGroup4(bytes, hint, sink);
      if (!hint.allows(hint.width, hint.height)) {
        Decoded over;
        over.code = codecs::kOverBudget;
        return over;
      }
      return codecs::decode_group4(bytes, hint, sink);
    case ImageMethod::Jpeg:
      return codecs::decode_jpeg(bytes, hint, sink);
    case ImageMethod::JpegLossless: {
      Decoded lossless = codecs::decode_jpeg_lossless(bytes, hint, sink);
      // A field named lossless that holds a stream of another JPEG process
      // is shown by the JPEG decoder.
      if (lossless.code == codecs::kJpegLosslessNotLossless)
        return codecs::decode_jpeg(bytes, hint, sink);
      return lossless;
    }
    case ImageMethod::Jpeg2000:
      return codecs::decode_jpeg2000(bytes, hint, sink);
    case ImageMethod::Png:
      return codecs::decode_png(bytes, hint, sink);
  }
  return {};
}

std::string recordLabel(int type, const std::string& idc) {
  return layout::typeName(type) + " record IDC " + std::to_string(idcNumber(idc));
}

// A decode refused for the memory budget or failed for want of memory,
// reported; false for any other outcome.
bool reportMemoryFailure(const NistFile& f, int type, const std::string& idc,
                         const Decoded& decoded, RecordLog& log) {
  if (decoded.code == codecs::kOverBudget) {
    // Skipped before anything in proportion to its size was allocated.
    log.error("Error: " + recordLabel(type, idc) +
              " image is larger than the decoding memory limit of " +
              std::to_string(f.max_image_bytes) + " bytes");
    return true;
  }
  if (decoded.code == codecs::kOutOfMemory || decoded.code == wsq::WSQ_ERR_MALLOC_QDATA ||
      decoded.code == wsq::WSQ_ERR_MALLOC_CDATA) {
    log.error(kOutOfMemoryMessage);
    return true;
  }
  return false;
}

// The file's memory budget, and the threads one decode may use.
ImageHint budgetOf(const NistFile& f, unsigned threads) {
  return ImageHint{0, 0, static_cast<std::int64_t>(f.max_image_bytes / 3), threads};
}

unsigned decodeThreads(const NistFile& f) {
  return f.decode_threads > 0 ? static_cast<unsigned>(f.decode_threads)
                              : platform::hardwareThreads();
}

// What decoding one record gave, held until the record's turn: its picture
// (already at 24 bits), where it came from and what it said.
struct RecordOutcome {
  ImageRecord::Source source;
  Bitmap picture;
  RecordLog log;
  bool stop = false;          // no memory for a Group 4 image: the type stops here
  bool out_of_memory = false;  // the heap failed part of the way
  std::exception_ptr failure;  // anything else thrown, rethrown in the record's turn
};

// Decodes one record without touching the record or the file: safe on any
// thread while the file is not changed.
void decodeOutcome(const NistFile& f, int type, const Record& record,
                   const RecordImageFacts& facts, unsigned threads, RecordOutcome& out) {
  try {
    const auto& image = dynamic_cast<const ImageRecord&>(record);
    out.source = sourceOf(f, facts, recordImageBytes(f, image));
    ImageMethod method = ImageMethod::Clear;
    // The picture is kept at 24 bits: a decoder that can give those at once
    // is asked to.
    ImageHint hint = budgetOf(f, threads);
    hint.gray_as_bgr = true;
    Decoded decoded = decodeImageBytes(f, type, image, facts, hint, out.log, method);
    if (method == ImageMethod::Group4 && decoded.code == kGroup4NoImageMemory) {
      // No room for the image: the type's remaining records stay undecoded
      // until the next request, which starts again from the first record.
      out.log.message("DecodeRecordImages: Type-" + std::to_string(type) +
                      " ANSI/EIA-538-1988 facsimile compression algorithm (FAX Group 4 "
                      "standard) output_buffer failed.\n");
      out.log.error(kOutOfMemoryMessage);
      out.stop = true;
      return;
    }
    if (reportMemoryFailure(f, type, record.idc, decoded, out.log)) return;
    // The decoders' failures leave the picture empty, but for the rows a
    // damaged Group 4 or lossless JPEG stream gave before its fault.
    const bool keepsRows = method == ImageMethod::Group4 || method == ImageMethod::JpegLossless;
    if (!decoded.ok() && (!keepsRows || decoded.image.empty())) return;
    // The decoder's image becomes the record's picture: no copy is kept.
    out.picture = std::move(decoded.image);
    out.picture.to_24bit();
  } catch (const std::bad_alloc&) {
    out.picture.clear();
    out.out_of_memory = true;
  } catch (const std::length_error&) {
    out.picture.clear();
    out.out_of_memory = true;
  } catch (...) {
    out.picture.clear();
    out.failure = std::current_exception();
  }
}

// Gives the record what its decode gave, in the record's turn. Returns false
// when decoding of the type has to stop here.
bool applyOutcome(NistFile& f, Record& record, RecordOutcome& outcome, DiagnosticSink& sink) {
  auto& image = dynamic_cast<ImageRecord&>(record);
  image.image_handle.release();
  image.image_bitmap.clear();
  image.image_source = outcome.source;
  outcome.log.replay(f, sink);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  if (outcome.out_of_memory) {
    f.reportError(kOutOfMemoryMessage);
    return true;
  }
  if (outcome.stop) return false;
  image.image_bitmap = std::move(outcome.picture);
  return true;
}

// One record on its own: its decode may use the file's threads.
bool decodeRecord(NistFile& f, int type, Record& record, const RecordImageFacts& facts,
                  DiagnosticSink& sink) {
  RecordOutcome outcome;
  decodeOutcome(f, type, record, facts, decodeThreads(f), outcome);
  return applyOutcome(f, record, outcome, sink);
}

}  // namespace

void DecodeRecordImages(NistFile& f, int type, DiagnosticSink& sink) {
  RecordList* list = f.list(type);
  if (!list || !layout::hasImageField(type)) return;
  const std::size_t count = list->size();
  const unsigned threads = decodeThreads(f);
  if (threads <= 1 || count <= 1) {
    for (auto& record : *list) {
      if (!decodeRecord(f, type, *record, recordImageFacts(type, *record), sink)) return;
    }
  } else {
    // Every record decoded at once, each on the next free thread, then
    // handed its picture and its messages in file order.
    std::vector<RecordOutcome> outcomes(count);
    std::vector<RecordImageFacts> facts;
    facts.reserve(count);
    for (const auto& record : *list) facts.push_back(recordImageFacts(type, *record));
    const NistFile& file = f;
    platform::runOnThreads(count, threads, [&](std::size_t i) {
      decodeOutcome(file, type, *(*list)[i], facts[i], 1, outcomes[i]);
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (!applyOutcome(f, *(*list)[i], outcomes[i], sink)) return;
    }
  }
  f.images_decoded[at(type)] = 1;
}

namespace {

// A refilled record keeps its picture unless what the picture was made of
// changed: then it is decoded again (and gets a new handle).
void refreshIfChanged(NistFile& f, int type, Record& record, DiagnosticSink& sink) {
  auto& image = dynamic_cast<ImageRecord&>(record);
  const RecordImageFacts facts = recordImageFacts(type, record);
  ImageRecord::Source& source = image.image_source;
  bool changed = facts.compression != source.compression || facts.width != source.width ||
                 facts.height != source.height;
  if (!changed && source.checked_parse != f.parse_count) {
    const Bytes bytes = recordImageBytes(f, image);
    changed = static_cast<std::int64_t>(bytes.size()) != source.length ||
              digestOf(bytes) != source.digest;
    source.checked_parse = f.parse_count;
  }
  if (changed) decodeRecord(f, type, record, facts, sink);
}

}  // namespace

void RefreshChangedImages(NistFile& f, int type, DiagnosticSink& sink) {
  RecordList* list = f.list(type);
  if (!list || !layout::hasImageField(type) || f.images_decoded[at(type)] != 1) return;
  for (auto& record : *list) refreshIfChanged(f, type, *record, sink);
}

std::optional<codecs::Decoded> decodeRecordPicture(NistFile& f, int type, int idc,
                                                   DiagnosticSink& sink, std::uint8_t* gray_into,
                                                   std::size_t gray_into_size) {
  if (!entryAndTypeCheck(f, type)) return std::nullopt;
  if (!layout::hasImageField(type) || !f.list(type)) return codecs::Decoded{};
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return std::nullopt;
  }
  ImageMethod method = ImageMethod::Clear;
  Decoded decoded;
  RecordLog log;
  ImageHint hint = budgetOf(f, decodeThreads(f));
  hint.gray_into = gray_into;
  hint.gray_into_size = gray_into_size;
  try {
    decoded = decodeImageBytes(f, type, dynamic_cast<ImageRecord&>(*record),
                               recordImageFacts(type, *record), hint, log, method);
  } catch (const std::length_error&) {
    decoded = Decoded{};
    decoded.code = codecs::kOutOfMemory;
  } catch (...) {
    log.replay(f, sink);
    throw;
  }
  if (method == ImageMethod::Group4 && decoded.code == kGroup4NoImageMemory)
    decoded.code = codecs::kOutOfMemory;
  reportMemoryFailure(f, type, record->idc, decoded, log);
  log.replay(f, sink);
  // A damaged Group 4 or lossless JPEG stream keeps the rows it gave, as the
  // kept pictures do.
  const bool keepsRows = method == ImageMethod::Group4 || method == ImageMethod::JpegLossless;
  if (!decoded.ok() && !(keepsRows && decoded.code != codecs::kOutOfMemory && decoded.code != codecs::kOverBudget))
    decoded.image.clear();
  return decoded;
}

std::uintptr_t recordBitmapHandle(NistFile& f, int type, int idc, DiagnosticSink& sink) {
  if (!entryAndTypeCheck(f, type)) return 0;
  // Type-9: the finger image with the minutiae overlay.
  if (layout::recordClass(type) == layout::RecordClass::Minutiae)
    return minutiaeImageHandle(f, idc, sink);
  // Types without an image field have no picture.
  if (!layout::hasImageField(type)) return 0;
  const bool decodedBefore = f.images_decoded[at(type)] == 1;
  if (!decodedBefore) DecodeRecordImages(f, type, sink);
  Record* record = findRecordByIdc(f, type, idc);
  if (!record) {
    reportIdcNotFound(f, type, idc);
    return 0;
  }
  if (decodedBefore) refreshIfChanged(f, type, *record, sink);
  auto& image = dynamic_cast<ImageRecord&>(*record);
  return image.image_handle.handleFor(f.bitmap_handles, image.image_bitmap);
}

}  // namespace trelvo
