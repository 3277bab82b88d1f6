// SHA-256 (FIPS 180-4): the portable block function, and the one built on
// the x86 SHA extensions, chosen at run time.
#include <cstdint>
#include <cstring>
#include <string>

#include "validate/image_header.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Defined only on x86 targets; everything guarded by it, the run-time CPU probe included, drops
// out elsewhere so only the portable block function remains.
#define TRELVO_SHA_X86 1
#endif

namespace trelvo::validate {

namespace {

// One constant per round, indexed by round number in both block functions; the 16-byte alignment
// lets blocksSha fetch four at a time with an aligned load.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

using BlockFunction = void (*)(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

// Reads four bytes most significant first, so the bytes 01 02 03 04 give 0x01020304 whatever the
// host byte order.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Every call passes a fixed n between 2 and 25; n must stay within 1..31, since shifting a 32-bit
// value by 32 is undefined.
std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds count whole 64-byte blocks from p into the eight state words in place; padding is done by
// the caller, so p must hold 64 * count bytes.
void blocksPortable(std::uint32_t* hash, const unsigned char* p, std::size_t count) {
  for (; count > 0; --count, p += 64) {
    std::uint32_t w[64];
    // The first 16 schedule words are the block's bytes read big-endian; each later word mixes
    // four earlier ones, so the loop must run in ascending order.
    for (int i = 0; i < 16; ++i) w[i] = be32(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Working copies: the block's result is added back into hash only after all 64 rounds, which
    // chains each block onto the state the previous one left.
    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4], f = hash[5],
                  g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // These assignments shift the working words down one place and must keep this order, since
      // each reads a word the line before has not yet overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
  }
}

#ifdef TRELVO_SHA_X86
// The state as the SHA instructions keep it: ABEF and CDGH; the message
// schedule four words to a register, the rounds two at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void blocksSha(std::uint32_t* hash, const unsigned char* p,
                                                           std::size_t count) {
  // Byte-shuffle mask for each 16-byte load, so the lanes hold the same words be32 gives the
  // portable path.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + 4));
  // These four steps regroup hash[0..7] from A..H order into the ABEF and CDGH registers; the
  // steps after the block loop undo them before storing.
  tmp = _mm_shuffle_epi32(tmp, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; count > 0; --count, p += 64) {
    // The state before this block, added back after the 16 passes just as blocksPortable adds
    // a..h.
    const __m128i abef = state0, cdgh = state1;
    __m128i msg[4];
#pragma GCC unroll 16
    // Each pass covers four schedule words and four rounds, so 16 passes make 64 rounds. msg is a
    // ring of four registers: pass i overwrites slot i % 4, which held the words of pass i - 4,
    // after reading the three newer slots.
    for (int i = 0; i < 16; ++i) {
      __m128i& m = msg[i % 4];
      if (i < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
      } else {
        __m128i w = _mm_sha256msg1_epu32(msg[i % 4], msg[(i + 1) % 4]);
        w = _mm_add_epi32(w, _mm_alignr_epi8(msg[(i + 3) % 4], msg[(i + 2) % 4], 4));
        m = _mm_sha256msg2_epu32(w, msg[(i + 3) % 4]);
      }
      __m128i k = _mm_add_epi32(m, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
      // Each rnds2 call does two rounds from the low two lanes of k; the 0x0E shuffle brings the
      // upper two lanes down for the next pair, and state0 and state1 swap roles between the
      // calls.
      state1 = _mm_sha256rnds2_epu32(state1, state0, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, k);
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  // Restores the A..H order so both block functions read and write hash in the same layout.
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash + 4), state1);
}

// blocksSha needs all three instruction sets its target attribute names; if either CPUID leaf is
// unavailable the answer is false and the portable path is used.
bool cpuHasSha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}
#endif

BlockFunction blockFunction(bool cpu_extensions) {
#ifdef TRELVO_SHA_X86
  // Probed once per process, as a function-local static is initialised only once even with
  // concurrent callers; cpu_extensions false gives the portable path whatever the CPU.
  static const bool sha = cpuHasSha();
  if (cpu_extensions && sha) return blocksSha;
#else
  (void)cpu_extensions;
#endif
  return blocksPortable;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::span<const unsigned char> bytes, bool cpu_extensions) {
  std::uint32_t hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const BlockFunction blocks = blockFunction(cpu_extensions);
  // Whole blocks are hashed straight from the input; only the final partial block is copied.
  const std::size_t full = bytes.size() / 64;
  if (full) blocks(hash, bytes.data(), full);
  // Zeroed, so the bytes between the 0x80 marker and the length need no separate fill.
  unsigned char tail[128] = {};
  const std::size_t rest = bytes.size() - 64 * full;
  if (rest) std::memcpy(tail, bytes.data() + 64 * full, rest);
  tail[rest] = 0x80;
  // The marker and the 8-byte length must fit after the rest bytes: with rest 3, tail[3] is 0x80
  // and the length fills tail[56..63]; with rest 60 there is no room, so a second block is used
  // and the length fills tail[120..127]. Empty input gives one block holding only the marker and a
  // zero length.
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Written from the last byte backwards, least significant first: 3 input bytes give bits 24, so
  // tail[63] is 24 and the seven bytes before it are 0.
  for (std::size_t i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  blocks(hash, tail, tail_size / 64);
  std::array<std::uint8_t, 32> digest{};
  // Each state word is emitted big-endian: digest[5] is bits 16..23 of hash[1].
  for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(hash[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string sha256Hex(std::span<const unsigned char> bytes, bool cpu_extensions) {
  // Two upper-case digits per byte, high nibble first, giving 64 characters.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : sha256(bytes, cpu_extensions)) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace trelvo::validate
