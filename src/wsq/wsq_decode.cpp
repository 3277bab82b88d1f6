// WSQ decoder (table set, stream order, block loop, conversion to pixels)
// and the size probe.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "wsq/wsq_internal.h"

namespace trelvo::wsq {

namespace {
int past_image_buffer(int which, DiagnosticSink& sink) {
  report(sink,
         "ERROR : huffman_decode_data_mem [%d]: Decoded data extends past image buffer. "
         "Encoded data appears corrupt or non-standard.\n",
         which);
  return WSQ_ERR_DECODE;
}
}  // namespace

int read_table_wsq(std::uint16_t marker, const std::uint8_t*& cur, const std::uint8_t* end,
                   DiagnosticSink& sink) {
  WsqTableSet tables;
  return getc_table_wsq(marker, &tables, cur, end, sink);
}

void wsq_reset_tables(WsqTableSet* tables) {
  release_filters(&tables->dtt);
  tables->dqt.dqt_def = false;
  for (DhtTable& t : tables->dht) t.tabdef = false;
}

bool wsq_frame_size_ok(int width, int height) {
  if (width < 1 || height < 1) return false;
  WTree w_tree[W_TREELEN];
  build_split_tree(w_tree, width, height);
  for (const WTree& t : w_tree) {
    if (t.lenx < 2 || t.leny < 2) return false;
  }
  return true;
}

int getc_sof_wsq(FrmHeaderWsq* frm, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink) {
  FrmHeaderWsq f;
  std::uint16_t hdr_size, shrt_dat;
  std::uint8_t scale;
  if (int ret = getc_u16(&hdr_size, cur, end, sink)) return ret;
  if (int ret = getc_byte(&f.black, cur, end, sink)) return ret;
  if (int ret = getc_byte(&f.white, cur, end, sink)) return ret;
  if (int ret = getc_u16(&f.height, cur, end, sink)) return ret;
  if (int ret = getc_u16(&f.width, cur, end, sink)) return ret;
  if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
  if (int ret = getc_u16(&shrt_dat, cur, end, sink)) return ret;
  f.m_shift = wsq_scaled_value(scale, shrt_dat);
  if (int ret = getc_byte(&scale, cur, end, sink)) return ret;
  if (int ret = getc_u16(&shrt_dat, cur, end, sink)) return ret;
  f.r_scale = wsq_scaled_value(scale, shrt_dat);
  if (int ret = getc_byte(&f.wsq_encoder, cur, end, sink)) return ret;
  if (int ret = getc_u16(&f.software, cur, end, sink)) return ret;
  *frm = f;
  return 0;
}

int getc_sob_wsq(std::uint8_t* otable_id, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink) {
  std::uint16_t hdr_size;
  std::uint8_t table_id;
  if (int ret = getc_u16(&hdr_size, cur, end, sink)) return ret;
  if (int ret = getc_byte(&table_id, cur, end, sink)) return ret;
  *otable_id = table_id;
  return 0;
}

int getc_table_wsq(std::uint16_t marker, WsqTableSet* tables, const std::uint8_t*& cur,
                   const std::uint8_t* end, DiagnosticSink& sink) {
  switch (marker) {
    case DTT_WSQ:
      return getc_transform_table(&tables->dtt, cur, end, sink);
    case DQT_WSQ:
      return getc_dqt_wsq(&tables->dqt, cur, end, sink);
    case DHT_WSQ:
      return getc_dht_segment(tables->dht, cur, end, sink);
    case COM_WSQ: {
      char* comment = nullptr;
      if (int ret = getc_comment(&comment, cur, end, sink)) return ret;
      std::free(comment);
      return 0;
    }
    default:
      report(sink, "ERROR: getc_table_wsq : Invalid table defined -> {%u}\n",
             static_cast<unsigned>(marker));
      return WSQ_ERR_INVALID_MARKER;
  }
}

int huffman_decode_data_mem(std::int16_t* ip, WsqTableSet* tables, const std::uint8_t*& cur,
                            const std::uint8_t* end, DiagnosticSink& sink, std::size_t* ocount,
                            bool zeroed) {
  std::uint16_t marker;
  if (int ret = getc_marker_wsq(&marker, TBLS_N_SOB, cur, end, sink)) return ret;

  std::size_t ipc = 0;
  std::size_t ipc_mx = static_cast<std::size_t>(tables->frm.width) * tables->frm.height;
  int blk = 0;
  bool ipc_adjusted = false;
  BitReader reader;
  int maxcode[MAX_HUFFBITS + 1] = {};
  int mincode[MAX_HUFFBITS + 1] = {};
  int valptr[MAX_HUFFBITS + 1] = {};
  int hufftable_id = 0;
  // Built at the first block's start, before any code is read: the first
  // marker is a table's or a block's (TBLS_N_SOB), and a block builds the
  // lookup when it does not hold the block's table.
  SymbolLookup lookup;
  int lookup_table = -1;  // the table the lookup holds (-1: none, or redefined since)

  while (marker != EOI_WSQ) {
    if (marker != 0) {
      ++blk;
      while (marker != SOB_WSQ) {
        if (marker == DHT_WSQ) lookup_table = -1;
        if (int ret = getc_table_wsq(marker, tables, cur, end, sink)) return ret;
        if (int ret = getc_marker_wsq(&marker, TBLS_N_SOB, cur, end, sink)) return ret;
      }
      if (tables->dqt.dqt_def && !ipc_adjusted) {
        for (int i = 0; i < MAX_SUBBANDS; ++i) {
          if (tables->dqt.q_bin[i] == 0.0f) {
            ipc_mx -= static_cast<std::size_t>(tables->q_tree[i].lenx) * tables->q_tree[i].leny;
          }
        }
        ipc_adjusted = true;
      }
      std::uint8_t table_id;
      if (int ret = getc_sob_wsq(&table_id, cur, end, sink)) return ret;
      hufftable_id = table_id;
      if (table_id >= MAX_DHT_TABLES || !tables->dht[table_id].tabdef) {
        report(sink, "ERROR : huffman_decode_data_mem : huffman table {%d} undefined.\n",
               hufftable_id);
        return WSQ_ERR_DECODE;
      }
      HuffCode* codes = nullptr;
      int huffcode_size = 0;
      if (int ret = build_huffsizes(&codes, &huffcode_size, tables->dht[table_id].huffbits,
                                    MAX_HUFFCOUNTS_WSQ, sink))
        return ret;
      const CArray<HuffCode> huffcode_table(codes);
      assign_huffcodes(huffcode_table.get());
      if (check_all_ones_codes(huffcode_table.get(), huffcode_size, sink) != 0) {
        report(sink, "         hufftable_id = %d\n", hufftable_id);
      }
      build_decode_limits(maxcode, mincode, valptr, huffcode_table.get(),
                          tables->dht[table_id].huffbits);
      if (lookup_table != table_id) {
        // Entries of two codes repay the microseconds their pass takes from
        // a few KB of coded data on (a finger of 6 KB: 1.4 % faster).
        build_symbol_lookup(&lookup, mincode, maxcode, valptr, tables->dht[table_id].huffvalues,
                            end - cur >= 4096);
        lookup_table = table_id;
      }
      reader = BitReader{};
      marker = 0;
    }

    // The symbols in plain data at once; the one after them (if any) below.
    ipc = decode_plain_symbols(ip, ipc, ipc_mx, &lookup, mincode, valptr,
                               tables->dht[hufftable_id].huffvalues, cur, end, &reader,
                               zeroed);

    // Every coefficient of the frame is in and the input ends before an
    // end marker (a field cut one or two bytes short): the image is whole,
    // only its EOI is missing.
    if (ipc == ipc_mx && (end - cur < 1 || (end - cur == 1 && cur[0] == 0xFF)) &&
        !code_within_bits_left(&lookup, reader)) {
      if (ocount != nullptr) *ocount = ipc;
      return 0;
    }

    int symbol;
    if (int ret = decode_symbol_fast(&symbol, &lookup, mincode, maxcode, valptr,
                                     tables->dht[hufftable_id].huffvalues, cur, end, &reader,
                                     &marker, sink))
      return ret;

    if (symbol == -1) {
      while (marker == COM_WSQ && blk == 3) {
        if (int ret = getc_table_wsq(marker, tables, cur, end, sink)) return ret;
        if (int ret = getc_marker_wsq(&marker, ANY_WSQ, cur, end, sink)) return ret;
      }
      continue;
    }

    if (symbol > 0 && symbol <= MAX_HUFFZRUN) {
      const auto run = static_cast<std::size_t>(symbol);
      if (run > ipc_mx - ipc) return past_image_buffer(2, sink);
      std::memset(ip + ipc, 0, run * sizeof(std::int16_t));
      ipc += run;
    } else if (symbol > 106 && symbol < 0xFF) {
      if (ipc >= ipc_mx) return past_image_buffer(1, sink);
      ip[ipc++] = static_cast<std::int16_t>(symbol - 180);
    } else if (symbol >= 101 && symbol <= 104) {
      std::uint16_t tbits;
      const int nbits = symbol <= 102 ? 8 : 16;
      if (int ret = getc_nextbits_wsq(&tbits, nullptr, cur, end, &reader, nbits, sink))
        return ret;
      if (ipc >= ipc_mx) return past_image_buffer(1, sink);
      const int value =
          (symbol == 101 || symbol == 103) ? static_cast<int>(tbits) : -static_cast<int>(tbits);
      ip[ipc++] = static_cast<std::int16_t>(value);
    } else if (symbol == 105 || symbol == 106) {
      std::uint16_t tbits;
      if (int ret = getc_nextbits_wsq(&tbits, nullptr, cur, end, &reader, symbol == 105 ? 8 : 16,
                                      sink))
        return ret;
      const auto run = static_cast<std::size_t>(tbits);
      if (run > ipc_mx - ipc) return past_image_buffer(symbol == 105 ? 3 : 4, sink);
      std::memset(ip + ipc, 0, run * sizeof(std::int16_t));
      ipc += run;
    } else {
      report(sink, "ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", symbol,
             static_cast<unsigned>(symbol));
      return WSQ_ERR_INVALID_CODE;
    }
  }
  if (ocount != nullptr) *ocount = ipc;
  return 0;
}

namespace {
// The filter arrays live from the DTT segment to the end of the decode.
struct ReleaseFiltersAtExit {
  WsqTableSet* tables;
  ~ReleaseFiltersAtExit() { release_filters(&tables->dtt); }
};

// Passes every message on and keeps the last one that ends the decode (the
// all-ones warning of a Huffman table does not).
class FailureMessage final : public DiagnosticSink {
 public:
  explicit FailureMessage(DiagnosticSink& next) : next_(next) {}
  void message(std::string_view text) override {
    next_.message(text);
    const bool warning =
        text.rfind("WARNING: ", 0) == 0 || text.rfind("         hufftable_id", 0) == 0;
    last_ = warning ? std::string() : std::string(text);
  }
  const std::string& last() const { return last_; }

 private:
  DiagnosticSink& next_;
  std::string last_;
};

// A block of floats that grows when asked for more, losing its contents:
// whole pages of the system (large pages for large blocks), all zeros when
// new.
struct Block {
  platform::PageBlock pages;
  std::size_t floats = 0;

  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { release(); }

  // Room for `floats` floats, or null; a new block may take up to `most`
  // floats (whole large pages). With `zeros`, *zeros tells whether the block
  // is all zeros (a new one); only the first `used` floats of a new block
  // are backed at once.
  float* reserve(std::size_t want, std::size_t most, bool* zeros, std::size_t used) {
    if (zeros != nullptr) *zeros = false;
    if (floats < want) {
      release();
      if (want > SIZE_MAX / sizeof(float)) return nullptr;
      pages = platform::allocatePages(want * sizeof(float),
                                      zeros != nullptr ? std::min(want, used) * sizeof(float)
                                                       : want * sizeof(float),
                                      std::max(want, std::min(most, SIZE_MAX / sizeof(float))) *
                                          sizeof(float));
      if (pages.data == nullptr) return nullptr;
      floats = pages.bytes / sizeof(float);
      if (zeros != nullptr) *zeros = true;
    }
    return static_cast<float*>(pages.data);
  }
  void release() {
    platform::releasePages(pages);
    pages = {};
    floats = 0;
  }
};

// The two work blocks of the decodes on this thread, kept from one decode
// to the next (the pages of a fresh block cost more than the decode's own
// arithmetic on them). A decode that finds the blocks taken (one started
// from within another's message) has blocks of its own.
class WorkMemory {
 public:
  // Takes the blocks for a decode; false when another decode has them.
  bool take() {
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  Block& block(int i) { return blocks_[i]; }
  StreamedReconstruction& plan() { return plan_; }
  // The end of a decode: blocks over the size kept are released.
  void done() {
    busy_ = false;
    for (Block& b : blocks_)
      if (b.floats * sizeof(float) > WSQ_KEPT_WORK_BYTES) b.release();
  }
  bool busy() const { return busy_; }
  void release() {
    for (Block& b : blocks_) b.release();
    plan_.clear();
  }

 private:
  Block blocks_[2];
  // The last frame's plan, for the next frame of the same kind.
  StreamedReconstruction plan_;
  bool busy_ = false;
};

thread_local WorkMemory kept_work;

// The thread's work blocks, or null where a thread cannot keep them (each
// decode then has its own). The object is made at its first use only.
WorkMemory* thread_work() {
  return platform::threadLocalObjectsOk() ? &kept_work : nullptr;
}

// The work blocks of one decode: the thread's, or (when those are taken)
// blocks of its own.
class WorkImages {
 public:
  WorkImages() {
    WorkMemory* kept = thread_work();
    if (kept != nullptr && kept->take()) kept_ = kept;
  }
  ~WorkImages() {
    if (kept_ != nullptr) kept_->done();
  }
  WorkImages(const WorkImages&) = delete;
  WorkImages& operator=(const WorkImages&) = delete;
  // Block i with room for `floats` floats, or null; a block that grows
  // loses its contents, and may take up to `most` floats when new. With
  // `zeros`, *zeros tells whether the block is all zeros (a new one), of
  // which the first `used` floats are backed at once.
  float* get(int i, std::size_t floats, std::size_t most, bool* zeros = nullptr,
             std::size_t used = SIZE_MAX) {
    return (kept_ != nullptr ? kept_->block(i) : own_[i]).reserve(floats, most, zeros, used);
  }
  // The thread's kept plan, or null.
  StreamedReconstruction* kept_plan() { return kept_ != nullptr ? &kept_->plan() : nullptr; }

 private:
  WorkMemory* kept_ = nullptr;
  Block own_[2];
};

// The test hook's choice, for the thread that made it.
thread_local bool whole_images_forced = false;

// Output rows in a block of the C heap, for wsq_decode_mem.
class HeapOutput final : public WsqOutput {
 public:
  std::uint8_t* rows(int width, int height, std::size_t& stride, bool& /*bgr*/) override {
    stride = static_cast<std::size_t>(width);
    pixels.reset(static_cast<std::uint8_t*>(
        std::malloc(std::max<std::size_t>(stride * static_cast<std::size_t>(height), 1))));
    return pixels.get();
  }
  CArray<std::uint8_t> pixels;
};

int decode_into(WsqImage* out, const std::uint8_t* idata, std::size_t ilen, const WsqLimits& limits,
                WsqOutput& output, DiagnosticSink& sink) {
  // The tables this decode reads: its own, on the stack.
  WsqTableSet tables;
  WsqTableSet* t = &tables;
  const ReleaseFiltersAtExit release{t};

  const std::uint8_t* cur = idata;
  const std::uint8_t* const end = idata == nullptr ? nullptr : idata + ilen;
  std::uint16_t marker;
  if (int ret = getc_marker_wsq(&marker, SOI_WSQ, cur, end, sink)) return ret;
  if (int ret = getc_marker_wsq(&marker, TBLS_N_SOF, cur, end, sink)) return ret;
  while (marker != SOF_WSQ) {
    if (int ret = getc_table_wsq(marker, t, cur, end, sink)) return ret;
    if (int ret = getc_marker_wsq(&marker, TBLS_N_SOF, cur, end, sink)) return ret;
  }
  if (int ret = getc_sof_wsq(&t->frm, cur, end, sink)) return ret;
  const int width = t->frm.width;
  const int height = t->frm.height;
  if (!wsq_frame_size_ok(width, height)) {
    report(sink, "ERROR: wsq_decode_mem : image size %dx%d too small (minimum %dx%d)\n", width,
           height, WSQ_MIN_DIMENSION, WSQ_MIN_DIMENSION);
    return WSQ_ERR_FRAME_SIZE;
  }
  const std::int64_t max_pixels = std::min(limits.max_pixels, WSQ_MAX_PIXELS);
  if (std::int64_t{width} * height > max_pixels) {
    report(sink, "ERROR: wsq_decode_mem : image size %dx%d too large (maximum %lld pixels)\n",
           width, height, static_cast<long long>(max_pixels));
    return WSQ_ERR_FRAME_SIZE;
  }

  int ppi = -1;
  if (int ret = ppi_from_nistcom(&ppi, idata, ilen, sink)) return ret;

  build_split_tree(t->w_tree, width, height);
  build_subband_tree(t->w_tree, t->q_tree);

  // Work memory. The 16-bit coefficient array (2 bytes per pixel) in block
  // 0; the rings of the streamed reconstruction in block 1, for each part of
  // the rows made on a thread of its own. A frame rebuilt from whole images
  // (where the rings do not suit the split tree) has the dequantized
  // subbands in block 1 and, once they are made, its scratch image in block
  // 0: 8 bytes per pixel.
  const std::size_t npix = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool whole = whole_images_forced;
  // Frames of more than WSQ_SPLIT_PIXELS have their rows made in parts on up
  // to limits.threads threads, parts of 256 rows at least: each part also
  // makes the rows of the smaller nodes that its first rows read (a few
  // rows more at each level), and has rings of its own (about 1.5 MB for a
  // palm).
  unsigned parts = 1;
  if (limits.threads > 1 && std::int64_t{width} * height > WSQ_SPLIT_PIXELS)
    parts = std::max(1u, std::min(limits.threads, static_cast<unsigned>(height / 256)));
  auto no_work_memory = [&sink] {
    report(sink, "ERROR: wsq_decode_mem : malloc : qdata1\n");
    return WSQ_ERR_MALLOC_QDATA;
  };
  WorkImages images;
  bool fresh_zeros = false;
  // The coefficients that can be read: those of subbands 0 to 59, the
  // first three quarters of the frame's count (subbands 60 to 63 are never
  // coded; a stream that gives them coefficients anyway has them stored
  // after these, where no one reads them).
  std::size_t readable = 0;
  for (int k = 0; k < NUM_SUBBANDS; ++k)
    readable += static_cast<std::size_t>(std::max(0, t->q_tree[k].lenx)) *
                static_cast<std::size_t>(std::max(0, t->q_tree[k].leny));
  readable = std::min(readable, npix);
  // A streamed frame's two blocks may each be rounded up to whole large
  // pages while they stay within 3.5 bytes per pixel (7 together, and the
  // 8-bit output beside them); a frame rebuilt from whole images has its
  // blocks of the size it asks.
  const std::size_t most = whole ? 0 : npix * 7 / 8;
  float* const work =
      images.get(0, whole ? npix : (npix + 1) / 2, most, &fresh_zeros, (readable + 1) / 2);
  if (work == nullptr) return no_work_memory();
  auto* qdata = reinterpret_cast<std::int16_t*>(work);
  // Zeros first (a new block has them already): the zero runs are then
  // passed over, and coefficients that the stream does not reach (EOI
  // before the count) are 0.
  if (!fresh_zeros) std::memset(qdata, 0, readable * sizeof(std::int16_t));
  if (int ret = huffman_decode_data_mem(qdata, t, cur, end, sink, nullptr, true)) return ret;

  if (!t->dqt.dqt_def) {
    report(sink, "ERROR: unquantize : quantization table parameters not defined!\n");
    return WSQ_ERR_BAD_MARKER;
  }
  if (int ret = wsq_check_filters(&t->dtt, sink)) return ret;
  // One part plans with the thread's kept plan (its plan then serves the
  // next frame of the same size, coded subbands and filters), more parts
  // with plans of their own.
  std::unique_ptr<StreamedReconstruction[]> own_plans;
  StreamedReconstruction* streamed = nullptr;
  bool streaming = !whole;
  if (streaming) {
    streamed = parts == 1 ? images.kept_plan() : nullptr;
    if (streamed == nullptr) {
      own_plans.reset(new (std::nothrow) StreamedReconstruction[parts]);
      streamed = own_plans.get();
    }
    streaming = streamed != nullptr;
    // Coded subbands that came out all 0 (common at low rates) are rebuilt
    // as ones not coded: nothing dequantizes them, and no tap reads them.
    const std::uint64_t zeros = streaming ? zero_subbands(&t->dqt, t->q_tree, qdata) : 0;
    for (unsigned p = 0; p < parts && streaming; ++p)
      streaming = streamed[p].plan(width, height, t->w_tree, t->q_tree, &t->dqt, &t->dtt, zeros);
  }
  // Rings that would take more than the two float images they replace
  // (filters far longer than the standard's) are not worth it; small frames
  // stream whatever their rings take.
  const std::size_t part_floats = streaming ? streamed[0].work_floats() : 0;
  if (parts * part_floats > 2 * npix + (std::size_t{1} << 20)) streaming = false;
  float* const rings = streaming ? images.get(1, parts * part_floats, most) : nullptr;
  float* fdata = nullptr;
  if (streaming) {
    if (rings == nullptr) return no_work_memory();
  } else {
    fdata = images.get(1, npix, 0);
    if (fdata == nullptr) return no_work_memory();
    // The subbands not coded are zeros that the reconstruction knows of
    // without storing them.
    if (int ret = unquantize_into(fdata, &t->dqt, t->q_tree, qdata, width, sink, false))
      return ret;
  }
  float* const scratch = streaming ? nullptr : images.get(0, npix, 0);
  if (!streaming && scratch == nullptr) return no_work_memory();

  std::size_t stride = 0;
  bool bgr = false;
  std::uint8_t* const pixels = output.rows(width, height, stride, bgr);
  if (pixels == nullptr) {
    report(sink, "ERROR: wsq_decode_mem : malloc : cdata\n");
    return WSQ_ERR_MALLOC_CDATA;
  }
  if (streaming) {
    std::atomic<bool> lost{false};
    auto part = [&](std::size_t p) {
      const int first = static_cast<int>(std::int64_t{height} * static_cast<std::int64_t>(p) / parts);
      const int last =
          static_cast<int>(std::int64_t{height} * static_cast<std::int64_t>(p + 1) / parts);
      if (!streamed[p].run(qdata, rings + p * part_floats, pixels, stride, bgr, t->frm.m_shift,
                           t->frm.r_scale, first, last))
        lost = true;
    };
    if (parts == 1) {
      part(0);
    } else {
      platform::runOnThreads(parts, parts, part);
    }
    if (lost) {
      report(sink, "ERROR : wsq_reconstruct : a row was read after its ring moved past it\n");
      return WSQ_ERR_TRANSFORM_97;
    }
  } else {
    QTree zeros[MAX_SUBBANDS];
    int nzeros = 0;
    for (int k = 0; k < MAX_SUBBANDS; ++k)
      if (!subband_coded(&t->dqt, k) && t->q_tree[k].lenx > 0) zeros[nzeros++] = t->q_tree[k];
    if (int ret = wsq_reconstruct_to_pixels(fdata, width, height, t->w_tree, &t->dtt, scratch,
                                            pixels, stride, bgr, t->frm.m_shift,
                                            t->frm.r_scale, sink, zeros, nzeros, limits.threads))
      return ret;
  }
  out->width = width;
  out->height = height;
  out->depth = 8;
  out->ppi = ppi;
  out->lossy = 1;
  out->wsq_encoder = t->frm.wsq_encoder;
  out->software = t->frm.software;
  return 0;
}
}  // namespace

WsqImage wsq_decode_to(const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink,
                       WsqOutput& output, const WsqLimits& limits) {
  WsqImage image;
  FailureMessage messages(sink);
  image.code = decode_into(&image, idata, ilen, limits, output, messages);
  if (image.code != 0) {
    WsqImage failed;
    failed.code = image.code;
    failed.message = messages.last();
    return failed;
  }
  return image;
}

WsqImage wsq_decode_mem(const std::uint8_t* idata, std::size_t ilen, DiagnosticSink& sink,
                        const WsqLimits& limits) {
  HeapOutput output;
  WsqImage image = wsq_decode_to(idata, ilen, sink, output, limits);
  if (image.ok()) image.pixels = std::move(output.pixels);
  return image;
}

void wsq_use_whole_images(bool whole) { whole_images_forced = whole; }

void wsq_release_work_memory() {
  WorkMemory* kept = thread_work();
  if (kept != nullptr && !kept->busy()) kept->release();
}

int probe_frame_wsq(const std::uint8_t* idata, std::size_t ilen, int* owidth, int* oheight,
                    DiagnosticSink& sink) {
  const std::uint8_t* cur = idata;
  const std::uint8_t* const end = idata == nullptr ? nullptr : idata + ilen;
  std::uint16_t marker;
  if (int ret = getc_marker_wsq(&marker, SOI_WSQ, cur, end, sink)) return ret;
  for (;;) {
    if (int ret = getc_u16(&marker, cur, end, sink)) return ret;
    if (marker != DTT_WSQ && marker != DQT_WSQ && marker != DHT_WSQ && marker != SOF_WSQ &&
        marker != COM_WSQ)
      return WSQ_ERR_NO_SOF;  // quiet: no message
    if (marker == SOF_WSQ) break;
    switch (marker) {
      case DTT_WSQ:
      case DQT_WSQ:
      case COM_WSQ:
        if (int ret = getc_skip_marker_segment(marker, cur, end, sink)) return ret;
        break;
      case DHT_WSQ: {
        int bytes_left = 0;
        bool first = true;
        do {
          std::uint8_t table_id;
          std::uint8_t* huffbits = nullptr;
          std::uint8_t* huffvalues = nullptr;
          if (int ret = getc_huffman_table(&table_id, &huffbits, &huffvalues, MAX_HUFFCOUNTS_WSQ,
                                           cur, end, first, &bytes_left, sink))
            return ret;
          const CArray<std::uint8_t> bits(huffbits), values(huffvalues);
          first = false;
        } while (bytes_left != 0);
        break;
      }
      default:
        report(sink, "ERROR: getc_table_wsq : Invalid table defined -> {%u}\n",
               static_cast<unsigned>(marker));
        return WSQ_ERR_INVALID_MARKER;
    }
  }
  FrmHeaderWsq frm;
  if (int ret = getc_sof_wsq(&frm, cur, end, sink)) return ret;
  *owidth = frm.width;
  *oheight = frm.height;
  return 0;
}

}  // namespace trelvo::wsq
