// Internal operations of the WSQ module, for the module's
// own sources and its tests. The rest of the library uses wsq.h only.
//
// Behaviour on inputs that the format leaves open or that only a damaged
// stream holds:
//  * Table ids of 8 or more: a block header naming one gets the -51
//    "huffman table {%d} undefined." message; a DHT table naming one is
//    rejected by getc_dht_segment with WSQ_ERR_HUFFMAN_TABLE_ID (-100) and
//    "ERROR : getc_dht_segment : huffman table id %d is not in 0..7\n".
//  * A bit string that matches no code within 16 bits: decode_symbol_wsq
//    fails with WSQ_ERR_NO_HUFFMAN_CODE (-53) and "ERROR : decode_symbol_wsq :
//    no huffman code matches within 16 bits\n". The index into huffvalues is
//    checked as well (it cannot leave the table for any set of counts that
//    getc_huffman_table accepts; the check is kept as a guard).
//  * getc_comment with a segment length below 2: WSQ_ERR_COMMENT_LENGTH (-99),
//    "ERROR : getc_comment : segment length %u is below 2\n".
//  * The NIST_COM comparison reads its eight bytes only when the segment
//    content holds eight bytes and they lie inside the buffer; a shorter
//    comment is not NIST_COM and is skipped like any other segment.
//  * Names and values longer than 511 characters are cut to their first 511
//    characters; the rest of the name or value is passed over.
//  * EOI before the coefficient count reaches its maximum: the coefficient
//    array is zero-filled before the blocks are decoded, so the rest of it
//    is zero.
//  * EOI missing: when the count has reached its maximum (every coefficient
//    of every block decoded) and the input ends where the next code would
//    start, with nothing or a lone 0xFF left, huffman_decode_data_mem ends
//    as it does at EOI and the image is kept. A stream cut anywhere before
//    (inside the last block's data) is still refused.
//  * Frame size: wsq_decode_mem rejects (after the frame header is read) any
//    width or height for which a split-tree rectangle would be less than 2
//    samples in either direction, with WSQ_ERR_FRAME_SIZE (-98) and
//    "ERROR: wsq_decode_mem : image size %dx%d too small (minimum %dx%d)\n".
//    The smallest accepted size is WSQ_MIN_DIMENSION (17) in each direction.
//    The mirroring of join_halves reflects repeatedly (period 2(N-1)), so a
//    line of any length N >= 2 is filtered within its bounds whatever the
//    filter lengths; for lines long enough (N - 1 >= half the filter length,
//    every line of images of 65 x 65 and more with the standard filters) it
//    is the plain single mirroring about both ends.
//  * Even filter lengths: getc_transform_table reads them and derives the
//    antisymmetric filter pair, but wsq_reconstruct rejects any even
//    (or zero) filter length with WSQ_ERR_FILTER_LENGTH (-101) and
//    "ERROR: wsq_reconstruct : filter lengths %d and %d must both be odd\n".
//  * The subband tree holds 32-bit rectangles (not 16-bit), so that
//    frames wider or higher than 32767 keep exact coordinates; width x height
//    is computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wsq/wsq.h"

namespace trelvo::wsq {

inline constexpr int MAX_DHT_TABLES = 8;
inline constexpr int MAX_HUFFBITS = 16;
inline constexpr int MAX_HUFFCOUNTS_WSQ = 256;
inline constexpr int MAX_HUFFCOEFF = 74;
inline constexpr int MAX_HUFFZRUN = 100;
inline constexpr int NUM_SUBBANDS = 60;
inline constexpr int MAX_SUBBANDS = 64;
inline constexpr int W_TREELEN = 20;
inline constexpr int Q_TREELEN = 64;
inline constexpr int MAX_FETLENGTH = 512;  // parse buffers of string2fet (511 characters + 0)
inline constexpr int MAXFETS = 100;

// ------------------------------------------------------------ messages
// Formats a message as printf does and hands it to the sink whole.
void report(DiagnosticSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A block for a work image, released with std::free (large ones aligned
// for, and offered to, the system's large pages).
void* wsq_large_alloc(std::size_t bytes);

// ------------------------------------------------------------ table set
// Owns its filter arrays; released with it, by wsq_reset_tables, or by the
// next DTT segment read into it.
struct DttTable {
  CArray<float> lofilt;
  CArray<float> hifilt;
  std::uint8_t losz = 0;
  std::uint8_t hisz = 0;
  bool lodef = false;
  bool hidef = false;
};

// Frees the filter arrays of a transform table and marks them undefined.
void release_filters(DttTable* dtt);

struct DqtTable {
  float bin_center = 0.0f;
  float q_bin[MAX_SUBBANDS] = {};
  float z_bin[MAX_SUBBANDS] = {};
  bool dqt_def = false;
};

struct DhtTable {
  bool tabdef = false;
  std::uint8_t huffbits[MAX_HUFFBITS] = {};
  std::uint8_t huffvalues[MAX_HUFFCOUNTS_WSQ + 1] = {};
};

struct FrmHeaderWsq {
  std::uint8_t black = 0;
  std::uint8_t white = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  float m_shift = 0.0f;
  float r_scale = 0.0f;
  std::uint8_t wsq_encoder = 0;
  std::uint16_t software = 0;
};

struct WTree {  // split tree node
  int x = 0, y = 0, lenx = 0, leny = 0;
  bool inv_rw = false;  // ir: the horizontal split is inverted (high band first)
  bool inv_cl = false;  // ic: the vertical split is inverted
};

struct QTree {  // subband tree entry
  int x = 0, y = 0, lenx = 0, leny = 0;
};

struct WsqTableSet {
  DttTable dtt;
  DqtTable dqt;
  DhtTable dht[MAX_DHT_TABLES];
  FrmHeaderWsq frm;
  WTree w_tree[W_TREELEN];
  QTree q_tree[Q_TREELEN];
};

// (size, code) pair of a Huffman code list.
struct HuffCode {
  std::int16_t size = 0;
  std::uint32_t code = 0;
};

// ---------------------------------------------------------------- decoder
int getc_sof_wsq(FrmHeaderWsq* frm, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink);
int getc_sob_wsq(std::uint8_t* otable_id, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink);
// *ocount (when given) receives the number of coefficients written; the
// rest of the array is left as it was. zeroed: the array holds zeros
// already, so that zero runs need not be written.
int huffman_decode_data_mem(std::int16_t* ip, WsqTableSet* tables, const std::uint8_t*& cur,
                            const std::uint8_t* end, DiagnosticSink& sink,
                            std::size_t* ocount = nullptr, bool zeroed = false);
// One output pixel from a reconstructed value x, in single precision:
// m_shift + r_scale * x, plus 0.5; below 0 (or not a number) gives 0, above
// 255 gives 255, anything else is truncated.
inline std::uint8_t wsq_float_to_pixel(float m_shift, float r_scale, float x) {
  float t = m_shift + r_scale * x;
  t = t + 0.5f;
  if (!(t >= 0.0f)) return 0;
  if (t > 255.0f) return 255;
  return static_cast<std::uint8_t>(t);
}
// wsq_float_to_pixel over n values, a vector at a time.
void wsq_floats_to_pixels(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                          float r_scale);
// True when width and height pass the up-front size check of wsq_decode_mem.
bool wsq_frame_size_ok(int width, int height);
// Releases the filter arrays of a table set and clears every defined flag.
void wsq_reset_tables(WsqTableSet* tables);

// ------------------------------------------------- trees and transform
// Scaled value: v in single precision, multiplied by 0.1 (extended precision)
// s times, rounded to single precision after each multiplication.
float wsq_scaled_value(std::uint8_t scale, std::uint32_t value);
void build_split_tree(WTree* w_tree, int width, int height);
void build_subband_tree(const WTree* w_tree, QTree* q_tree);
int getc_transform_table(DttTable* dtt, const std::uint8_t*& cur, const std::uint8_t* end,
                         DiagnosticSink& sink);
int getc_dqt_wsq(DqtTable* dqt, const std::uint8_t*& cur, const std::uint8_t* end,
                 DiagnosticSink& sink);
// True when subband k is coded (its bin width is not 0).
bool subband_coded(const DqtTable* dqt, int k);
// write_uncoded false: the subbands not coded are left as allocated
// instead of set to 0 (for wsq_reconstruct_to_pixels, told where they are).
int unquantize(float** ofip, const DqtTable* dqt, const QTree* q_tree, const std::int16_t* sip,
               int width, int height, DiagnosticSink& sink, bool write_uncoded = true);
// The same into the caller's float image `fip` of width x height.
int unquantize_into(float* fip, const DqtTable* dqt, const QTree* q_tree, const std::int16_t* sip,
                    int width, DiagnosticSink& sink, bool write_uncoded);
// Where each coded subband's coefficients begin in the coefficient array
// (the coded subbands one after the other, in order, row by row); 0 for the
// others.
void coefficient_starts(const DqtTable* dqt, const QTree* q_tree, std::size_t* starts);
// Bit k set for each coded subband k whose coefficients (in the array the
// Huffman decoder filled, at their starts) are all 0.
std::uint64_t zero_subbands(const DqtTable* dqt, const QTree* q_tree, const std::int16_t* qdata);
// The checks of the transform table that the reconstruction makes first:
// both filters defined, both of odd length.
int wsq_check_filters(const DttTable* dtt, DiagnosticSink& sink);
// scratch: a float image of width x height to work in, or null to have one
// allocated (and released) here.
int wsq_reconstruct(float* fdata, int width, int height, const WTree* w_tree, const DttTable* dtt,
                    float* scratch, DiagnosticSink& sink);
// The same reconstruction, converted to pixels (as wsq_floats_to_pixels
// does) into `pixels` (height rows of width bytes, or with `bgr` of width
// times the byte three times, pixel_stride apart)
// instead of written to the float image; the float image and `scratch` (not
// null here) are left undefined. `pixels` must not overlap either. The nzeros rectangles
// `zeros` of the float image stand for zeros that are not stored there
// (the subbands not coded); they are never read. With threads > 1, frames
// of more than WSQ_SPLIT_PIXELS have the rows of their large nodes made on
// up to that many threads; the pixels are the same.
int wsq_reconstruct_to_pixels(float* fdata, int width, int height, const WTree* w_tree,
                              const DttTable* dtt, float* scratch, std::uint8_t* pixels,
                              std::size_t pixel_stride, bool bgr, float m_shift, float r_scale,
                              DiagnosticSink& sink, const QTree* zeros = nullptr, int nzeros = 0,
                              unsigned threads = 1);
// The reconstruction to pixels streamed down the image: each node of the
// split tree makes its rows as its parent first needs them and keeps only
// the rows still to be read (a ring of rows), and each coded subband is
// dequantized row by row from the coefficient array likewise. The work
// memory is a few rows of each node and subband instead of two float
// images, and rows are read back while they are still in the cache. The
// pixels are those of unquantize_into and wsq_reconstruct_to_pixels: every
// value is the same sum in the same order.
class StreamedReconstruction {
 public:
  StreamedReconstruction();
  ~StreamedReconstruction();
  StreamedReconstruction(const StreamedReconstruction&) = delete;
  StreamedReconstruction& operator=(const StreamedReconstruction&) = delete;
  // Plans a frame whose quantization table is defined and whose filters
  // have passed wsq_check_filters. False when the frame is not streamed
  // (no memory for the plan, or a split tree whose parts straddle a node's
  // bands, which the standard's never does): the caller then rebuilds from
  // whole images. No ring holds more rows than its band, so with filters
  // far longer than the standard's the rings may hold most of every node's
  // input (about twice the frame, as floats): work_floats() tells.
  // Bit k of `zeros` set for a coded subband k whose coefficients are all
  // 0: it is rebuilt as one not coded (every value 0).
  bool plan(int width, int height, const WTree* w_tree, const QTree* q_tree, const DqtTable* dqt,
            const DttTable* dtt, std::uint64_t zeros);
  // Floats of work memory that run() needs (after a successful plan).
  std::size_t work_floats() const;
  // Drops the plan. A plan is otherwise kept, and plan() for a frame of
  // the same size, coded and all-zero subbands and filters only takes the
  // new frame's quantization into it.
  void clear();
  // Rebuilds rows [first, end) of the frame from its coefficient array
  // into `pixels` (as wsq_reconstruct_to_pixels writes them), working in
  // `work`. Parts of the rows may be made at once on different threads,
  // each by a reconstruction of its own (the same plan) in work memory of
  // its own. False only when a ring proves too small, which the plan rules
  // out.
  bool run(const std::int16_t* coefficients, float* work, std::uint8_t* pixels,
           std::size_t pixel_stride, bool bgr, float m_shift, float r_scale, int first, int end);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// One-dimensional synthesis of `lines` lines of n samples each. `pitch` is the distance between
// lines, `stride` the distance between samples (both in floats). newdata and olddata must not
// overlap. Odd filter lengths only (even ones are rejected earlier by wsq_reconstruct).
void join_halves(float* newdata, const float* olddata, int lines, int n, std::ptrdiff_t pitch,
                 std::ptrdiff_t stride, const float* hifilt, int hisize, const float* lofilt,
                 int losize, bool inv);

// The inner loops of the transform (wsq_kernels.h), one set per
// instruction set; all sets give the same bits.
struct WsqKernels {
  // out[l] = sum over t of coef[t] * src[t][l] for l in [0, lines), then
  // out2[l] the same for columns lines + l, l in [0, lines2).
  void (*column_sample_row)(float* out, const float* const* src, const float* coef, int nt,
                            int lines, float* out2, int lines2);
  // Every k of [k0, k1).
  void (*row_interior)(float* out, const float* in, int k0, int k1, const float* ce,
                       const int* se, int ne, const float* co, const int* so, int no);
  // row_interior for taps of the standard 9/7 layout only (checked once by
  // the caller).
  void (*row_interior_97)(float* out, const float* in, int k0, int k1, const float* ce,
                          const int* se, const float* co, const int* so);
  void (*unquantize_row)(float* out, const std::int16_t* in, int n, float q, float c, float zh);
  void (*floats_to_pixels)(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                           float r_scale);
  // The same pixels, each three times (blue, green, red): 3n bytes. Null in
  // a set without it (floats_to_pixels and gray_row_to_bgr then do it).
  void (*floats_to_bgr)(std::uint8_t* out, const float* in, std::size_t n, float m_shift,
                        float r_scale) = nullptr;
};
// The set for this processor: AVX-512 when it has it, else AVX2, else the
// baseline.
const WsqKernels& wsq_kernels();
// The AVX2 set, or null when the processor (or the build) has none.
const WsqKernels* wsq_avx2_kernels();
// The AVX-512 set (sixteen floats a vector), or null likewise.
const WsqKernels* wsq_avx512_kernels();
// The baseline set (for tests that compare the sets).
const WsqKernels& wsq_baseline_kernels();
// Makes every later decode on the calling thread use the given set (null:
// the processor's choice again); for tests only, not while a decode runs.
void wsq_use_kernels(const WsqKernels* kernels);
// Makes every later decode on the calling thread rebuild its frame from
// whole float images (true) or stream it where it can (false, the
// default); for tests only, which compare the two.
void wsq_use_whole_images(bool whole);

// ---------------------------------------------------------------- Huffman
int getc_huffman_table(std::uint8_t* otable_id, std::uint8_t** ohuffbits,
                       std::uint8_t** ohuffvalues, int max_huffcounts, const std::uint8_t*& cur,
                       const std::uint8_t* end, bool read_table_len, int* bytes_left,
                       DiagnosticSink& sink);
int getc_dht_segment(DhtTable* dht_table, const std::uint8_t*& cur, const std::uint8_t* end,
                     DiagnosticSink& sink);
int build_huffsizes(HuffCode** ohuffcode_table, int* ohuffcode_size, const std::uint8_t* huffbits,
                    int max_huffcounts, DiagnosticSink& sink);
void assign_huffcodes(HuffCode* huffcode_table);
int check_all_ones_codes(const HuffCode* huffcode_table, int huffcode_size, DiagnosticSink& sink);
// Arrays of 17 entries, indexed by code length 1..16 (entry 0 unused).
void build_decode_limits(int* maxcode, int* mincode, int* valptr, const HuffCode* huffcode_table,
                         const std::uint8_t* huffbits);
// The state of the bit reader between reads: the low `count` bits of
// `byte` are the bits of the current byte not used yet. Each decode owns
// its reader.
struct BitReader {
  int count = 0;
  std::uint8_t byte = 0;
};
int getc_nextbits_wsq(std::uint16_t* obits, std::uint16_t* omarker, const std::uint8_t*& cur,
                      const std::uint8_t* end, BitReader* reader, int bits_req, DiagnosticSink& sink);
int decode_symbol_wsq(int* osymbol, const int* mincode, const int* maxcode, const int* valptr,
                      const std::uint8_t* huffvalues, const std::uint8_t*& cur,
                      const std::uint8_t* end, BitReader* reader, std::uint16_t* omarker,
                      DiagnosticSink& sink);

// Symbols of the codes that lie wholly within the bits left of the current
// byte: for b bits left (1..8) holding the value v, entry [b][v] is the
// code's length and symbol, or length 0 when the code needs more bits (or is
// not valid). decode_symbol_fast uses it and falls back to
// decode_symbol_wsq, so that both give the same symbols, markers and errors.
// Entry [v] of the peek table is the same for the first 12 bits v of the
// coming bits; limit[len] is (maxcode[len] + 1) << (16 - len), so that the
// first 16 bits p hold a code of length len when p < limit[len] (and no
// shorter code matched).
struct SymbolLookup {
  std::uint8_t length[9][256];
  std::uint8_t symbol[9][256];
  std::uint8_t peek_length[4096];
  std::uint8_t peek_symbol[4096];
  std::int64_t limit[MAX_HUFFBITS + 1];
  // The same entries for the block loop's two common cases: a coefficient
  // (symbols 107..254) or a zero run of 1..100, each as a count and a value
  // (1 and the coefficient, or the run and 0). When the 12 bits also hold
  // the whole next code and it is one of those cases too, the entry has
  // both:
  //   bits 0..7 the length of both codes (of the first alone without a
  //   second), 8..15 the first count, 16..31 its value, 32..39 the second
  //   count (0: none), 40..55 its value, 56..63 the first code's length.
  // 0 for the other symbols and for no code within 12 bits.
  std::uint64_t peek_entry[4096];
};
// With `pairs`, the entries that hold two codes are made too (worth their
// cost on streams of some size only).
void build_symbol_lookup(SymbolLookup* lut, const int* mincode, const int* maxcode,
                         const int* valptr, const std::uint8_t* huffvalues, bool pairs);
// True when the bits left of the current byte hold a whole code.
bool code_within_bits_left(const SymbolLookup* lut, const BitReader& reader);
int decode_symbol_fast(int* osymbol, const SymbolLookup* lut, const int* mincode,
                       const int* maxcode, const int* valptr, const std::uint8_t* huffvalues,
                       const std::uint8_t*& cur, const std::uint8_t* end, BitReader* reader,
                       std::uint16_t* omarker, DiagnosticSink& sink);

// Decodes the symbols of a block that lie in plain data (no 0xFF byte
// among the bytes they use) and need none of the block loop's checks, from
// position ipc, with the same results and the same reader state as the
// block loop would give one symbol at a time. Stops before the first symbol
// it cannot take so (a longer code, a 0xFF byte, an invalid symbol, a run
// past ipc_mx, the end of the input) and when ipc reaches ipc_mx, for the
// block loop to read. Returns the new ipc.
// zeroed: as for huffman_decode_data_mem.
std::size_t decode_plain_symbols(std::int16_t* ip, std::size_t ipc, std::size_t ipc_mx,
                                 const SymbolLookup* lut, const int* mincode, const int* valptr,
                                 const std::uint8_t* huffvalues, const std::uint8_t*& cur,
                                 const std::uint8_t* end, BitReader* reader, bool zeroed = false);

// --------------------------------------------------------------- NIST_COM
struct Fet {
  int alloc = 0;  // capacity
  int num = 0;    // count
  char** names = nullptr;
  char** values = nullptr;
};

int allocfet_ret(Fet** ofet, int numfeatures, DiagnosticSink& sink);
int reallocfet_ret(Fet** ofet, int newlen, DiagnosticSink& sink);
int updatefet_ret(const char* feature, const char* value, Fet* fet, DiagnosticSink& sink);
int extractfet_ret(char** ovalue, const char* feature, const Fet* fet, DiagnosticSink& sink);
void free_fet(Fet* fet);
int string2fet(Fet** ofet, const char* istr, DiagnosticSink& sink);
int find_nistcom_wsq(Fet** onistcom, const std::uint8_t* idata, std::size_t ilen,
                     DiagnosticSink& sink);

}  // namespace trelvo::wsq
