// Group 4 and JPEG 2000 decodes, each beside its reference on the same input:
//
//   Trelvo/group4/<page>         codecs::decode_group4 of the page's Group 4 stream
//   Reference/group4/<page>      libtiff's TIFFReadEncodedStrip of the same stream
//   Trelvo/jp2/<image>           codecs::decode_jpeg2000 (OpenJPEG on every core)
//   Reference/jp2/<image>        OpenJPEG alone, as many threads, no conversion
//   Trelvo/jp2-one-thread/...    the bridge with one decoding thread
//   Reference/jp2-one-thread/... OpenJPEG alone with one thread
//   Trelvo/jp2-probe/<image>     codecs::probe_jpeg2000 (header and first pixel)
//   Reference/jp2-probe/<image>  the full decode it stands in for (decode_jpeg2000)
//
// Times are wall-clock (the JPEG 2000 decodes use several threads). Every
// case sets the "pixels" counter; scripts/bench-ratios.sh prints the pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "codecs/codec.h"
#include "codecs/group4.h"
#include "codecs/jpeg2000.h"
#include "platform/bitmap.h"
#include "platform/diagnostics.h"

namespace {

using namespace trelvo;
using Bytes = std::vector<std::uint8_t>;

// One page in the two forms the decoders take: libtiff opens the whole TIFF file, while
// decode_group4 gets only the Group 4 bytes of its single strip, so both sides decode the same
// bits.
struct Group4Input {
  std::string name;
  Bytes tiff;   // the TIFF file libtiff reads
  Bytes strip;  // its Group 4 stream
  int width = 0;
  int height = 0;
};

// The strip is cut out of the TIFF just built rather than encoded separately, so the two decoders
// cannot be handed different streams.
Group4Input synthetic_page() {
  const testing::BilevelImage page = testing::page_image(2550, 3300, 7);
  Group4Input in;
  in.name = "page-2550x3300";
  in.tiff = testing::tiff_group4_file(page);
  in.strip = testing::tiff_raw_strip(in.tiff);
  in.width = page.width;
  in.height = page.height;
  return in;
}

// The signature of the corpus's fax record: a TIFF file with one Group 4 strip.
bool corpus_signature(Group4Input& in) {
  // Reads the whole record file; a missing file makes this return false, and main then runs the
  // synthetic page alone.
  std::ifstream file(std::string(TRELVO_CORPUS_DIR) + "/type-8-sig-fax.an2", std::ios::binary);
  if (!file) {
    return false;
  }
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Little-endian TIFF header ("II" then 42): the TIFF is found by its first occurrence anywhere
  // in the file.
  const Bytes magic = {'I', 'I', 42, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), magic.begin(), magic.end());
  if (at == bytes.end()) {
    return false;
  }
  // The copy starts at the header, so the TIFF's internal offsets count from the first byte of
  // in.tiff, as libtiff expects.
  in.tiff.assign(at, bytes.end());
  testing::MemoryTiff tiff(in.tiff);
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint16_t compression = 0;
  // The || chain checks the handle first, so TIFFGetField never sees null. Any file that is not a
  // single Group 4 strip is refused, so same_pixels and reference_group4 can always read strip 0
  // as the whole image.
  if (tiff.get() == nullptr || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h) ||
      !TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &compression) ||
      compression != COMPRESSION_CCITTFAX4 || TIFFNumberOfStrips(tiff.get()) != 1) {
    return false;
  }
  in.strip = testing::tiff_raw_strip(in.tiff);
  in.width = static_cast<int>(w);
  in.height = static_cast<int>(h);
  in.name = "signature-" + std::to_string(w) + "x" + std::to_string(h);
  // An empty strip also counts as failure, even though the tags were read.
  return !in.strip.empty();
}

void set_pixels(benchmark::State& state, int width, int height) {
  // The product is taken in double, so a large page cannot overflow int; 2550 x 3300 gives
  // 8,415,000.
  state.counters["pixels"] = static_cast<double>(width) * static_cast<double>(height);
}

void trelvo_group4(benchmark::State& state, const Group4Input& in) {
  // A raw Group 4 stream carries no dimensions, so the width and height come from the TIFF tags or
  // the generator.
  const codecs::ImageHint hint{in.width, in.height};
  for (auto _ : state) {
    // Each iteration decodes into a fresh result, so the output allocation is part of the timed
    // work.
    codecs::Decoded d = codecs::decode_group4(in.strip, hint, discardSink());
    if (!d.ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(d.image.pixels());
  }
  set_pixels(state, in.width, in.height);
}

void reference_group4(benchmark::State& state, const Group4Input& in) {
  testing::MemoryTiff tiff(in.tiff);
  // A TIFF that failed to open gives size 0, and the first iteration then skips the case.
  const tmsize_t size = tiff.get() == nullptr ? 0 : TIFFStripSize(tiff.get());
  // At least one byte, so the buffer is valid even when size is 0; the failure itself is reported
  // inside the loop.
  Bytes out(static_cast<std::size_t>(size > 0 ? size : 1));
  for (auto _ : state) {
    // A short read counts as failure as well as an error return, since a partial strip would time
    // less work.
    if (size <= 0 || TIFFReadEncodedStrip(tiff.get(), 0, out.data(), size) != size) {
      state.SkipWithError("libtiff decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_pixels(state, in.width, in.height);
}

// Both decoders must give the same rows before their times mean anything.
bool same_pixels(const Group4Input& in) {
  const codecs::Decoded d =
      codecs::decode_group4(in.strip, codecs::ImageHint{in.width, in.height}, discardSink());
  testing::MemoryTiff tiff(in.tiff);
  const tmsize_t size = TIFFStripSize(tiff.get());
  Bytes out(static_cast<std::size_t>(size));
  if (!d.ok() || TIFFReadEncodedStrip(tiff.get(), 0, out.data(), size) != size) {
    return false;
  }
  // Packed rows of one bit per pixel, rounded up: width 2550 gives 319 bytes.
  const auto row_bytes = static_cast<std::size_t>(in.width + 7) / 8;
  // Keeps only the bits of the last byte that hold pixels. For width 2550, (2549 % 8) + 1 = 6, and
  // 0xFF00 >> 6 truncated to 8 bits is 0xFC, the top six bits. A width divisible by 8 gives 0xFF.
  const auto mask = static_cast<std::uint8_t>(0xFF00u >> ((in.width - 1) % 8 + 1));
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* a = d.image.row(y);
    const std::uint8_t* b = out.data() + static_cast<std::size_t>(y) * row_bytes;
    // All bytes but the last are compared whole; the padding bits of the last byte may differ
    // without counting as a mismatch.
    if (std::memcmp(a, b, row_bytes - 1) != 0 ||
        ((a[row_bytes - 1] ^ b[row_bytes - 1]) & mask) != 0) {
      return false;
    }
  }
  return true;
}

struct Jp2Input {
  std::string name;
  int width;
  int height;
  unsigned seed;
  mutable Bytes encoded{};  // made at first use: only the cases that run pay for it

  // A lossless 8-bit gray JP2 of a smooth pattern with noise.
  const Bytes& stream() const {
    // An empty buffer means not yet encoded. After the first call, every case on this image reuses
    // the same stream.
    if (encoded.empty()) {
      encoded = testing::openjpeg_encode(
          testing::gray_test_image(static_cast<OPJ_UINT32>(width), static_cast<OPJ_UINT32>(height),
                                   8, seed),
          OPJ_CODEC_JP2);
    }
    return encoded;
  }
};

void trelvo_jp2(benchmark::State& state, const Jp2Input& in, int threads) {
  const Bytes& stream = in.stream();
  for (auto _ : state) {
    Bitmap bitmap;
    // A nonzero return is taken as failure; the Bitmap is rebuilt every iteration, so its
    // allocation is timed.
    if (jpeg2000_decode(stream.data(), stream.size(), bitmap, threads) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels());
  }
  set_pixels(state, in.width, in.height);
}

void reference_jp2(benchmark::State& state, const Jp2Input& in, int threads) {
  const Bytes& stream = in.stream();
  for (auto _ : state) {
    if (!testing::openjpeg_decode_only(stream, threads)) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  set_pixels(state, in.width, in.height);
}

void trelvo_jp2_probe(benchmark::State& state, const Jp2Input& in) {
  const Bytes& stream = in.stream();
  for (auto _ : state) {
    const codecs::ImageSize size = codecs::probe_jpeg2000(stream);
    // Reporting the wrong size also counts as failure, so a probe that reads too little cannot
    // look fast.
    if (!size.ok() || size.width != in.width || size.height != in.height) {
      state.SkipWithError("probe failed");
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  set_pixels(state, in.width, in.height);
}

void reference_jp2_probe(benchmark::State& state, const Jp2Input& in) {
  const Bytes& stream = in.stream();
  for (auto _ : state) {
    // An empty hint: unlike Group 4, the JPEG 2000 stream carries its own size.
    codecs::Decoded d = codecs::decode_jpeg2000(stream, {}, discardSink());
    if (!d.ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(d.image.pixels());
  }
  set_pixels(state, in.width, in.height);
}

// The std::function is copied into the registered lambda, so it outlives this call.
void add(const std::string& name, std::function<void(benchmark::State&)> run) {
  benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // Static, and filled completely before the loop below takes references to its elements, since a
  // push_back after that could move them and leave the captured references dangling.
  static std::vector<Group4Input> pages;
  pages.push_back(synthetic_page());
  Group4Input signature;
  if (corpus_signature(signature)) {
    pages.push_back(std::move(signature));
  } else {
    std::fprintf(stderr, "type-8-sig-fax.an2 not found in %s: synthetic page only\n",
                 TRELVO_CORPUS_DIR);
  }
  for (const Group4Input& page : pages) {
    // One mismatch ends the whole run with status 1 before anything is registered for timing.
    if (!same_pixels(page)) {
      std::fprintf(stderr, "%s: decode_group4 and libtiff disagree\n", page.name.c_str());
      return 1;
    }
    add("Trelvo/group4/" + page.name, [&page](benchmark::State& s) { trelvo_group4(s, page); });
    add("Reference/group4/" + page.name,
        [&page](benchmark::State& s) { reference_group4(s, page); });
  }

  // Static, because the registered lambdas hold references to these elements until the benchmarks
  // run.
  static const std::vector<Jp2Input> images = {{"gray-2000x2000", 2000, 2000, 3},
                                               {"palm-2750x2750", 2750, 2750, 5}};
  // Read once and captured by value, so each multi-threaded case pair uses the same count.
  const int threads = jpeg2000_default_threads();
  for (const Jp2Input& image : images) {
    add("Trelvo/jp2/" + image.name,
        [&image, threads](benchmark::State& s) { trelvo_jp2(s, image, threads); });
    add("Reference/jp2/" + image.name,
        [&image, threads](benchmark::State& s) { reference_jp2(s, image, threads); });
    add("Trelvo/jp2-one-thread/" + image.name,
        [&image](benchmark::State& s) { trelvo_jp2(s, image, 1); });
    add("Reference/jp2-one-thread/" + image.name,
        [&image](benchmark::State& s) { reference_jp2(s, image, 1); });
    add("Trelvo/jp2-probe/" + image.name,
        [&image](benchmark::State& s) { trelvo_jp2_probe(s, image); });
    add("Reference/jp2-probe/" + image.name,
        [&image](benchmark::State& s) { reference_jp2_probe(s, image); });
  }

  // Registration comes before flag parsing. A case excluded by a filter never runs, so its image
  // is never encoded.
  benchmark::Initialize(&argc, argv);
  // Unknown command-line arguments end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
