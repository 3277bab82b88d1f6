// Huffman tables and entropy decoding of WSQ blocks.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "wsq/wsq_internal.h"

namespace trelvo::wsq {

namespace {
constexpr std::uint8_t kBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};
}  // namespace

int getc_huffman_table(std::uint8_t* otable_id, std::uint8_t** ohuffbits,
                       std::uint8_t** ohuffvalues, int max_huffcounts, const std::uint8_t*& cur,
                       const std::uint8_t* end, bool read_table_len, int* bytes_left,
                       DiagnosticSink& sink) {
  if (read_table_len) {
    std::uint16_t table_len;
    if (int ret = getc_u16(&table_len, cur, end, sink)) return ret;
    *bytes_left = static_cast<int>(table_len) - 2;
  }
  if (*bytes_left <= 0) {
    report(sink, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
    return WSQ_ERR_GENERIC;
  }

  std::uint8_t table_id;
  if (int ret = getc_byte(&table_id, cur, end, sink)) return ret;
  *bytes_left -= 1;

  CArray<std::uint8_t> huffbits(static_cast<std::uint8_t*>(std::calloc(MAX_HUFFBITS, 1)));
  if (!huffbits) {
    report(sink, "ERROR : getc_huffman_table : calloc : huffbits\n");
    return WSQ_ERR_HUFFBITS;
  }
  if (int ret = getc_bytes(huffbits.get(), MAX_HUFFBITS, cur, end, sink)) return ret;
  *bytes_left -= MAX_HUFFBITS;
  int num_hufvals = 0;
  for (int i = 0; i < MAX_HUFFBITS; ++i) num_hufvals += huffbits[i];

  if (num_hufvals > max_huffcounts + 1) {
    report(sink,
           "ERROR : getc_huffman_table : num_hufvals (%d) is larger"
           "than MAX_HUFFCOUNTS (%d)\n",
           num_hufvals, max_huffcounts + 1);
    return WSQ_ERR_HUFFCOUNT;
  }

  CArray<std::uint8_t> huffvalues(
      static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(max_huffcounts) + 1, 1)));
  if (!huffvalues) {
    report(sink, "ERROR : getc_huffman_table : calloc : huffvalues\n");
    return WSQ_ERR_HUFFVALUES;
  }
  if (int ret = getc_bytes(huffvalues.get(), static_cast<std::size_t>(num_hufvals), cur, end, sink))
    return ret;
  *bytes_left -= num_hufvals;

  *otable_id = table_id;
  *ohuffbits = huffbits.release();
  *ohuffvalues = huffvalues.release();
  return 0;
}

namespace {
int store_table(DhtTable* dht_table, std::uint8_t table_id, const std::uint8_t* huffbits,
                const std::uint8_t* huffvalues, DiagnosticSink& sink) {
  if (table_id >= MAX_DHT_TABLES) {
    report(sink, "ERROR : getc_dht_segment : huffman table id %d is not in 0..7\n",
           static_cast<int>(table_id));
    return WSQ_ERR_HUFFMAN_TABLE_ID;
  }
  DhtTable& t = dht_table[table_id];
  std::memcpy(t.huffbits, huffbits, MAX_HUFFBITS);
  std::memcpy(t.huffvalues, huffvalues, MAX_HUFFCOUNTS_WSQ + 1);
  t.tabdef = true;
  return 0;
}
}  // namespace

int getc_dht_segment(DhtTable* dht_table, const std::uint8_t*& cur, const std::uint8_t* end,
                     DiagnosticSink& sink) {
  int bytes_left = 0;
  bool first = true;
  do {
    std::uint8_t table_id = 0;
    std::uint8_t* bits = nullptr;
    std::uint8_t* values = nullptr;
    if (int ret = getc_huffman_table(&table_id, &bits, &values, MAX_HUFFCOUNTS_WSQ, cur, end, first,
                                     &bytes_left, sink))
      return ret;
    const CArray<std::uint8_t> huffbits(bits), huffvalues(values);
    // Only the first table of a segment may replace a slot already defined.
    if (!first && table_id < MAX_DHT_TABLES && dht_table[table_id].tabdef) return WSQ_ERR_GENERIC;
    if (int ret = store_table(dht_table, table_id, huffbits.get(), huffvalues.get(), sink))
      return ret;
    first = false;
  } while (bytes_left != 0);
  return 0;
}

int build_huffsizes(HuffCode** ohuffcode_table, int* ohuffcode_size, const std::uint8_t* huffbits,
                    int max_huffcounts, DiagnosticSink& sink) {
  // One pair per code (at most max_huffcounts + 1 codes pass
  // getc_huffman_table) plus the closing size-0 pair.
  auto* table = static_cast<HuffCode*>(
      std::calloc(static_cast<std::size_t>(max_huffcounts) + 2, sizeof(HuffCode)));
  if (table == nullptr) {
    report(sink, "ERROR : build_huffsizes : calloc : huffcode_table\n");
    return WSQ_ERR_GENERIC;
  }
  int number_of_codes = 0;
  const int limit = max_huffcounts + 1;
  for (int code_size = 1; code_size <= MAX_HUFFBITS; ++code_size) {
    for (int i = 0; i < huffbits[code_size - 1] && number_of_codes < limit; ++i) {
      table[number_of_codes].size = static_cast<std::int16_t>(code_size);
      ++number_of_codes;
    }
  }
  table[number_of_codes].size = 0;
  *ohuffcode_table = table;
  *ohuffcode_size = number_of_codes;
  return 0;
}

void assign_huffcodes(HuffCode* huffcode_table) {
  int pointer = 0;
  std::uint32_t code = 0;
  int size = huffcode_table[0].size;
  if (size == 0) return;
  for (;;) {
    do {
      huffcode_table[pointer].code = code;
      ++code;
      ++pointer;
    } while (huffcode_table[pointer].size == size);
    if (huffcode_table[pointer].size == 0) return;
    do {
      code <<= 1;
      ++size;
    } while (huffcode_table[pointer].size != size);
  }
}

int check_all_ones_codes(const HuffCode* huffcode_table, int huffcode_size, DiagnosticSink& sink) {
  for (int i = 0; i < huffcode_size; ++i) {
    const int size = huffcode_table[i].size;
    const std::uint32_t all_ones = (size >= 32) ? 0xFFFFFFFFu : ((1u << size) - 1u);
    if (huffcode_table[i].code == all_ones) {
      report(sink,
             "WARNING: A code in the hufftable contains an "
             "all 1's code.\n         This image may still be "
             "decodable.\n         It is not compliant with "
             "the WSQ speci"
             "fication.\n");
      return -1;
    }
  }
  return 0;
}

void build_decode_limits(int* maxcode, int* mincode, int* valptr, const HuffCode* huffcode_table,
                         const std::uint8_t* huffbits) {
  for (int i = 0; i <= MAX_HUFFBITS; ++i) {
    maxcode[i] = 0;
    mincode[i] = 0;
    valptr[i] = 0;
  }
  int pointer = 0;
  for (int i = 1; i <= MAX_HUFFBITS; ++i) {
    if (huffbits[i - 1] == 0) {
      maxcode[i] = -1;
      continue;
    }
    valptr[i] = pointer;
    mincode[i] = static_cast<int>(huffcode_table[pointer].code);
    pointer = pointer + huffbits[i - 1] - 1;
    maxcode[i] = static_cast<int>(huffcode_table[pointer].code);
    ++pointer;
  }
}

int getc_nextbits_wsq(std::uint16_t* obits, std::uint16_t* omarker, const std::uint8_t*& cur,
                      const std::uint8_t* end, BitReader* reader, int bits_req, DiagnosticSink& sink) {
  if (reader->count == 0) {
    std::uint8_t code;
    if (int ret = getc_byte(&code, cur, end, sink)) return ret;
    reader->byte = code;
    reader->count = 8;
    if (code == 0xFF) {
      std::uint8_t code2;
      if (int ret = getc_byte(&code2, cur, end, sink)) return ret;
      if (code2 != 0x00) {
        if (bits_req == 1 && omarker != nullptr) {
          *omarker = static_cast<std::uint16_t>((code << 8) | code2);
          *obits = 1;
          return 0;
        }
        report(sink, "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
        return WSQ_ERR_NO_STUFFED_ZEROS;
      }
    }
  }

  std::uint16_t bits;
  if (bits_req <= reader->count) {
    bits = static_cast<std::uint16_t>((reader->byte >> (reader->count - bits_req)) & kBitMask[bits_req]);
    reader->count -= bits_req;
    reader->byte &= kBitMask[reader->count];
  } else {
    const int bits_needed = bits_req - reader->count;
    bits = static_cast<std::uint16_t>(reader->byte << bits_needed);
    reader->count = 0;
    std::uint16_t tbits;
    if (int ret = getc_nextbits_wsq(&tbits, nullptr, cur, end, reader, bits_needed, sink))
      return ret;
    bits = static_cast<std::uint16_t>(bits | tbits);
  }
  *obits = bits;
  return 0;
}

namespace {
// One bit for a code, as getc_nextbits_wsq reads it with n = 1 and a marker
// output (inlined: it runs once per coded bit). Returns 0 with *bit set, 0
// with *marker set when a marker starts at the next byte, or a read error.
inline int next_code_bit(int* bit, std::uint16_t* marker, const std::uint8_t*& cur,
                         const std::uint8_t* end, BitReader* reader, DiagnosticSink& sink) {
  if (reader->count == 0) {
    if (cur >= end) return getc_byte(&reader->byte, cur, end, sink);  // the error and its message
    const std::uint8_t code = *cur++;
    reader->byte = code;
    reader->count = 8;
    if (code == 0xFF) {
      std::uint8_t code2;
      if (int ret = getc_byte(&code2, cur, end, sink)) return ret;
      if (code2 != 0x00) {
        *marker = static_cast<std::uint16_t>((code << 8) | code2);
        *bit = 1;
        return 0;
      }
    }
  }
  --reader->count;
  *bit = (reader->byte >> reader->count) & 1;
  reader->byte &= kBitMask[reader->count];
  return 0;
}
}  // namespace

int decode_symbol_wsq(int* osymbol, const int* mincode, const int* maxcode, const int* valptr,
                      const std::uint8_t* huffvalues, const std::uint8_t*& cur,
                      const std::uint8_t* end, BitReader* reader, std::uint16_t* omarker,
                      DiagnosticSink& sink) {
  std::uint16_t marker = 0;
  int bit = 0;
  if (int ret = next_code_bit(&bit, &marker, cur, end, reader, sink)) return ret;
  if (marker != 0) {
    *omarker = marker;
    *osymbol = -1;
    return 0;
  }
  int code = bit;
  int inx = 1;
  while (code > maxcode[inx]) {
    if (inx == MAX_HUFFBITS) {
      report(sink, "ERROR : decode_symbol_wsq : no huffman code matches within 16 bits\n");
      return WSQ_ERR_NO_HUFFMAN_CODE;
    }
    if (int ret = next_code_bit(&bit, &marker, cur, end, reader, sink)) return ret;
    if (marker != 0) {
      *omarker = marker;
      *osymbol = -1;
      return 0;
    }
    code = (code << 1) + bit;
    ++inx;
  }
  const int index = valptr[inx] + code - mincode[inx];
  if (index < 0 || index > MAX_HUFFCOUNTS_WSQ) {
    report(sink, "ERROR : decode_symbol_wsq : no huffman code matches within 16 bits\n");
    return WSQ_ERR_NO_HUFFMAN_CODE;
  }
  *osymbol = huffvalues[index];
  return 0;
}

// The count and value of a symbol for the block loop (count | value << 8):
// a coefficient (symbols 107..254) counts 1, a zero run of 1..100 counts
// its length with value 0; 0 for the other symbols.
constexpr std::array<std::uint32_t, 256> kSingleOf = [] {
  std::array<std::uint32_t, 256> t{};
  for (int symbol = 0; symbol < 256; ++symbol) {
    if (symbol > 106 && symbol < 0xFF) {
      const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(symbol - 180));
      t[static_cast<std::size_t>(symbol)] = 1u | static_cast<std::uint32_t>(value) << 8;
    } else if (symbol > 0 && symbol <= MAX_HUFFZRUN) {
      t[static_cast<std::size_t>(symbol)] = static_cast<std::uint32_t>(symbol);
    }
  }
  return t;
}();

namespace {
// Entries [0, 1 << bits) of a table indexed by the next `bits` bits v: the
// bit-by-bit reader stops at the first length len whose code (the first len
// bits of v) is at most maxcode[len], that is for v below
// (maxcode[len] + 1) << (bits - len). The values stopping at len are thus
// those from the largest such bound of the shorter lengths up to the bound
// of len; each gets len and its symbol (or stays 0 when the symbol's index
// is outside the table, as the reader then fails). With `entry`, the block
// loop's entry of one code too (see SymbolLookup::peek_entry), for the
// values a coefficient or a zero run stops.
void fill_stops(std::uint8_t* length, std::uint8_t* symbol, int bits, const int* mincode,
                const int* maxcode, const int* valptr, const std::uint8_t* huffvalues,
                std::uint64_t* entry = nullptr) {
  const int size = 1 << bits;
  int stopped = 0;  // values below this stopped at a shorter length
  for (int len = 1; len <= bits && stopped < size; ++len) {
    const long bound = std::min<long>(size, (static_cast<long>(maxcode[len]) + 1) << (bits - len));
    // A code of this length stands for the 2^(bits - len) values that
    // start with it: filled a code at a time.
    const int shift = bits - len;
    for (int v = stopped; v < bound;) {
      const int code = v >> shift;
      const int next = static_cast<int>(std::min<long>(bound, static_cast<long>(code + 1) << shift));
      const int index = valptr[len] + code - mincode[len];
      if (index >= 0 && index <= MAX_HUFFCOUNTS_WSQ) {
        std::memset(length + v, len, static_cast<std::size_t>(next - v));
        std::memset(symbol + v, huffvalues[index], static_cast<std::size_t>(next - v));
        const std::uint64_t single = entry != nullptr ? kSingleOf[huffvalues[index]] : 0;
        if (single != 0) {
          const auto l = static_cast<std::uint64_t>(len);
          std::fill(entry + v, entry + next, l | single << 8 | l << 56);
        }
      }
      v = next;
    }
    stopped = std::max(stopped, static_cast<int>(std::max(bound, 0L)));
  }
}
}  // namespace

void build_symbol_lookup(SymbolLookup* lut, const int* mincode, const int* maxcode,
                         const int* valptr, const std::uint8_t* huffvalues, bool pairs) {
  // Zeros where fill_stops leaves entries unset; the entries are all set.
  std::memset(lut->length, 0, sizeof lut->length);
  std::memset(lut->symbol, 0, sizeof lut->symbol);
  std::memset(lut->peek_length, 0, sizeof lut->peek_length);
  std::memset(lut->peek_symbol, 0, sizeof lut->peek_symbol);
  std::memset(lut->peek_entry, 0, sizeof lut->peek_entry);
  for (int len = 1; len <= MAX_HUFFBITS; ++len)
    lut->limit[len] = (static_cast<std::int64_t>(maxcode[len]) + 1) << (MAX_HUFFBITS - len);
  lut->limit[0] = 0;
  // Each code alone first (its count and value, its length at bits 0..7
  // and 56..63), then the pairs: the second pass reads only those parts of
  // the entries and writes only the others.
  fill_stops(lut->peek_length, lut->peek_symbol, 12, mincode, maxcode, valptr, huffvalues,
             lut->peek_entry);
  // Without a branch on either test: their outcomes follow the codes, and
  // mispredicted they cost more than the entries' other work.
  for (int v = 0; pairs && v < 4096; ++v) {
    const std::uint64_t entry = lut->peek_entry[v];
    const std::uint64_t len = entry >> 56;  // 0 for no entry: then next is this entry
    // The next code lies within the window when its length (known from its
    // first bits, the rest of the window) fits in what is left of it.
    const std::uint64_t next = lut->peek_entry[(v << len) & 0xFFF];
    const std::uint64_t len2 = next >> 56;
    const std::uint64_t paired =
        (entry & ~std::uint64_t{0xFF}) | (len + len2) | ((next >> 8) & 0xFFFFFF) << 32;
    const bool pair = (entry != 0) & (next != 0) & (len + len2 <= 12);
    lut->peek_entry[v] = pair ? paired : entry;
  }
  for (int bits = 1; bits <= 8; ++bits)
    fill_stops(lut->length[bits], lut->symbol[bits], bits, mincode, maxcode, valptr, huffvalues);
}

bool code_within_bits_left(const SymbolLookup* lut, const BitReader& reader) {
  return reader.count > 0 && lut->length[reader.count][reader.byte] != 0;
}

int decode_symbol_fast(int* osymbol, const SymbolLookup* lut, const int* mincode,
                       const int* maxcode, const int* valptr, const std::uint8_t* huffvalues,
                       const std::uint8_t*& cur, const std::uint8_t* end, BitReader* reader,
                       std::uint16_t* omarker, DiagnosticSink& sink) {
  // A code read bit by bit fetches a new byte only when no bits are left, so
  // a code that lies within the bits left decodes from them alone.
  const int left = reader->count;
  if (left > 0) {
    const int len = lut->length[left][reader->byte];
    if (len != 0) {
      *osymbol = lut->symbol[left][reader->byte];
      reader->count = left - len;
      reader->byte &= kBitMask[left - len];
      return 0;
    }
  }
  // A longer code, when the next two bytes are plain data (neither is 0xFF,
  // so neither a stuffed zero nor a marker can be met): the bits left and
  // those two bytes, read as the bit-by-bit reader would read them.
  if (end - cur >= 2 && cur[0] != 0xFF && cur[1] != 0xFF) {
    const unsigned acc =
        (static_cast<unsigned>(reader->byte) << 16) | (static_cast<unsigned>(cur[0]) << 8) | cur[1];
    const unsigned peek = (acc >> left) & 0xFFFFu;  // the next 16 bits
    int len = lut->peek_length[peek >> 4];
    int symbol = lut->peek_symbol[peek >> 4];
    if (len == 0) {
      // 13 bits or more (or no valid code within 12: the slow path decides).
      for (int l = 1; l <= MAX_HUFFBITS; ++l) {
        if (static_cast<std::int64_t>(peek) < lut->limit[l]) {
          len = l <= 12 ? 0 : l;
          break;
        }
      }
      if (len != 0) {
        const int code = static_cast<int>(peek >> (MAX_HUFFBITS - len));
        const int index = valptr[len] + code - mincode[len];
        if (index < 0 || index > MAX_HUFFCOUNTS_WSQ)
          len = 0;
        else
          symbol = huffvalues[index];
      }
    }
    if (len != 0) {
      *osymbol = symbol;
      if (len <= left) {
        reader->count = left - len;
        reader->byte &= kBitMask[left - len];
      } else {
        const int bytes = (len - left + 7) / 8;  // bytes fetched, 1 or 2
        const int rest = left + 8 * bytes - len;
        reader->byte = static_cast<std::uint8_t>(cur[bytes - 1] & kBitMask[rest]);
        cur += bytes;
        reader->count = rest;
      }
      return 0;
    }
  }
  return decode_symbol_wsq(osymbol, mincode, maxcode, valptr, huffvalues, cur, end, reader,
                           omarker, sink);
}

namespace {
// Zeros n coefficients from p on, and nothing past them (the zero runs are
// mostly short: a few overlapping stores instead of a call).
inline void zero_coefficients(std::int16_t* p, std::size_t n) {
  static constexpr std::int16_t kZeros[8] = {};
  if (n >= 8) {
    if (n > 64) {
      std::memset(p, 0, n * sizeof(std::int16_t));
      return;
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) std::memcpy(p + i, kZeros, 16);
    std::memcpy(p + n - 8, kZeros, 16);
  } else if (n >= 4) {
    std::memcpy(p, kZeros, 8);
    std::memcpy(p + n - 4, kZeros, 8);
  } else if (n >= 2) {
    std::memcpy(p, kZeros, 4);
    std::memcpy(p + n - 2, kZeros, 4);
  } else if (n == 1) {
    p[0] = 0;
  }
}
}  // namespace

namespace {
template <bool Zeroed>
std::size_t plain_symbols(std::int16_t* ip, std::size_t ipc, std::size_t ipc_mx,
                          const SymbolLookup* lut, const int* mincode, const int* valptr,
                          const std::uint8_t* huffvalues, const std::uint8_t*& cur,
                          const std::uint8_t* end, BitReader* reader) {
  // Between symbols the bit reader holds 0..7 bits of its current byte; 8
  // only right after it met a marker, which the block loop handles.
  if (reader->count < 0 || reader->count > 7) return ipc;
  // The unread bits, the next one at the top of acc, `avail` of them: those
  // left of the current byte, then whole bytes fetched from the input, none
  // of them 0xFF (so neither a stuffed zero nor a marker is among them).
  int avail = reader->count;
  std::uint64_t acc =
      avail > 0 ? static_cast<std::uint64_t>(reader->byte & kBitMask[avail]) << (64 - avail) : 0;
  const std::uint8_t* p = cur;
  while (ipc < ipc_mx) {
    if (avail <= 32) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      if (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // Bytes before the first 0xFF (in input order: the lowest byte of
        // the little-endian word first). The first flagged byte is exact.
        const std::uint64_t x = ~w;
        const std::uint64_t ff = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        const int plain = ff != 0 ? __builtin_ctzll(ff) / 8 : 8;
        const int take = std::min((64 - avail) / 8, plain);
        if (take > 0) {
          const std::uint64_t bytes = __builtin_bswap64(w) >> (64 - 8 * take);
          acc |= bytes << (64 - avail - 8 * take);
          avail += 8 * take;
          p += take;
        }
      } else
#endif
      {
        while (avail <= 56 && p < end && *p != 0xFF) {
          acc |= static_cast<std::uint64_t>(*p) << (56 - avail);
          ++p;
          avail += 8;
        }
      }
    }
    const unsigned v = static_cast<unsigned>(acc >> 52);
    // A coefficient or a zero run of up to 100 (the run's first zero
    // written like a coefficient): no branch on which of the two it is.
    const std::uint64_t entry = lut->peek_entry[v];
    const std::size_t count = (entry >> 8) & 0xFF;
    const std::size_t count2 = (entry >> 32) & 0xFF;
    // One or two codes at once, into a zeroed block: each writes its value
    // (0 for a run, whose zeros are there already) and moves on by its
    // count; without a second code, the second write puts 0 where the next
    // code will write (no branch on whether there is one).
    if (Zeroed && count != 0 && static_cast<int>(entry & 0xFF) <= avail &&
        count + count2 < ipc_mx - ipc) {
      ip[ipc] = static_cast<std::int16_t>(entry >> 16);
      ipc += count;
      ip[ipc] = static_cast<std::int16_t>(entry >> 40);
      ipc += count2;
      const int elen = static_cast<int>(entry & 0xFF);
      acc <<= elen;
      avail -= elen;
      continue;
    }
    const int elen = static_cast<int>(entry >> 56);
    if (count != 0 && elen <= avail && count <= ipc_mx - ipc) {
      if (Zeroed || count == 1) {
        ip[ipc] = static_cast<std::int16_t>(entry >> 16);
      } else {
        zero_coefficients(ip + ipc, count);
      }
      ipc += count;
      acc <<= elen;
      avail -= elen;
      continue;
    }
    int len = lut->peek_length[v];
    int symbol = lut->peek_symbol[v];
    if (len == 0) {
      // 13 bits or more (or no valid code): as decode_symbol_fast decides
      // from 16 bits.
      if (avail < MAX_HUFFBITS) break;
      const auto peek = static_cast<std::int64_t>(acc >> 48);
      for (int l = 1; l <= MAX_HUFFBITS; ++l) {
        if (peek < lut->limit[l]) {
          len = l <= 12 ? 0 : l;
          break;
        }
      }
      if (len == 0) break;
      const int code = static_cast<int>(peek >> (MAX_HUFFBITS - len));
      const int index = valptr[len] + code - mincode[len];
      if (index < 0 || index > MAX_HUFFCOUNTS_WSQ) break;
      symbol = huffvalues[index];
    }
    if (len > avail) break;
    int used = len;
    if (symbol > 106 && symbol < 0xFF) {
      ip[ipc++] = static_cast<std::int16_t>(symbol - 180);
    } else if (symbol > 0 && symbol <= MAX_HUFFZRUN) {
      const auto run = static_cast<std::size_t>(symbol);
      if (run > ipc_mx - ipc) break;
      if (!Zeroed) zero_coefficients(ip + ipc, run);
      ipc += run;
    } else if (symbol >= 101 && symbol <= 106) {
      const int nbits = (symbol == 101 || symbol == 102 || symbol == 105) ? 8 : 16;
      if (len + nbits > avail) break;
      const auto tbits = static_cast<int>((acc << len) >> (64 - nbits));
      if (symbol <= 104) {
        ip[ipc++] = static_cast<std::int16_t>((symbol == 101 || symbol == 103) ? tbits : -tbits);
      } else {
        const auto run = static_cast<std::size_t>(tbits);
        if (run > ipc_mx - ipc) break;
        if (!Zeroed) zero_coefficients(ip + ipc, run);
        ipc += run;
      }
      used += nbits;
    } else {
      break;  // invalid: the block loop reports it
    }
    acc <<= used;
    avail -= used;
  }
  // Back to the bit reader's state: the whole unread bytes are given back to
  // the input, the bits left of the current byte stay in reader->byte.
  const int left = avail % 8;
  cur = p - avail / 8;
  reader->count = left;
  reader->byte = left > 0 ? static_cast<std::uint8_t>(acc >> (64 - left)) : 0;
  return ipc;
}
}  // namespace

std::size_t decode_plain_symbols(std::int16_t* ip, std::size_t ipc, std::size_t ipc_mx,
                                 const SymbolLookup* lut, const int* mincode, const int* valptr,
                                 const std::uint8_t* huffvalues, const std::uint8_t*& cur,
                                 const std::uint8_t* end, BitReader* reader, bool zeroed) {
  return zeroed ? plain_symbols<true>(ip, ipc, ipc_mx, lut, mincode, valptr, huffvalues, cur, end,
                                      reader)
                : plain_symbols<false>(ip, ipc, ipc_mx, lut, mincode, valptr, huffvalues, cur, end,
                                       reader);
}

}  // namespace trelvo::wsq
