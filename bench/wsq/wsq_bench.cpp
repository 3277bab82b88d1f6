// WSQ decoding beside libjpeg-turbo on the same pixels.
//
//   trelvo_wsq_bench [--benchmark_filter=...] [--benchmark_format=json]
//
// For every image two cases on the same input, in this process:
//   Trelvo/wsq/<image>     codecs::decode_wsq on the image's WSQ stream (the
//                          library's work: the decoder into an 8-bit bitmap);
//   Reference/wsq/<image>  libjpeg-turbo decoding the same pixels, encoded
//                          once in the setup as a baseline gray JPEG of the
//                          quality whose file is closest in size to the WSQ
//                          stream, into a buffer of its own.
// Images: the three slaps of type-4-14-slaps.an2, the finger of wsq/ (real
// encoders' output), and a synthetic ridge image of the test encoder. The
// counter "pixels" gives per-pixel figures (time / pixels).
//
// Only the decode is timed: the streams and the JPEG files are made before,
// and the process does not count its allocations (the peak heap use of a
// decode is measured by the WSQ memory test instead).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "wsq/wsq.h"
#include "wsq_test_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  std::string name;
  Bytes wsq;   // the stream, from SOI to EOI
  Bytes jpeg;  // the same pixels as baseline gray JPEG of about the stream's size
  int width = 0, height = 0;
};

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream that starts at `offset`: up to and with the EOI at which it
// decodes, or empty when none does.
Bytes stream_at(const Bytes& file, std::size_t offset) {
  for (std::size_t i = offset + 2; i + 1 < file.size(); ++i) {
    if (file[i] != 0xFF || file[i + 1] != 0xA1) continue;
    Bytes s(file.begin() + static_cast<std::ptrdiff_t>(offset),
            file.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    if (trelvo::wsq::wsq_decode_mem(s.data(), s.size(), trelvo::discardSink()).ok()) return s;
  }
  return {};
}

[[noreturn]] void jpeg_failed(j_common_ptr cinfo) {
  std::longjmp(*static_cast<std::jmp_buf*>(cinfo->client_data), 1);
}

Bytes jpeg_encode(const std::uint8_t* pixels, int width, int height, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = jpeg_failed;
  std::jmp_buf env;
  cinfo.client_data = &env;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(env)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo.next_scanline) *
                                                     static_cast<std::size_t>(width));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

// Decodes a JPEG file into a new buffer of width x height gray pixels, as a
// host would; false on failure.
bool jpeg_decode(const Bytes& jpeg, std::unique_ptr<std::uint8_t[]>* pixels) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = jpeg_failed;
  std::jmp_buf env;
  cinfo.client_data = &env;
  if (setjmp(env)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
  pixels->reset(new std::uint8_t[stride * cinfo.output_height]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels->get() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The JPEG of the quality (1 to 100) whose size is closest to `size`: the
// same compressed size is what makes the two decoders' work comparable.
Bytes jpeg_of_size(const std::uint8_t* pixels, int width, int height, std::size_t size) {
  int low = 1, high = 100;
  while (low < high) {  // the smallest quality whose file reaches the size
    const int mid = (low + high) / 2;
    if (jpeg_encode(pixels, width, height, mid).size() < size) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  Bytes best = jpeg_encode(pixels, width, height, low);
  if (low > 1) {
    Bytes below = jpeg_encode(pixels, width, height, low - 1);
    const auto distance = [size](const Bytes& b) {
      return b.size() > size ? b.size() - size : size - b.size();
    };
    if (!below.empty() && distance(below) < distance(best)) best = std::move(below);
  }
  return best;
}

bool complete(Image* image) {
  if (image->wsq.empty()) return false;
  const trelvo::wsq::WsqImage decoded =
      trelvo::wsq::wsq_decode_mem(image->wsq.data(), image->wsq.size(), trelvo::discardSink());
  if (!decoded.ok()) return false;
  image->width = decoded.width;
  image->height = decoded.height;
  image->jpeg =
      jpeg_of_size(decoded.pixels.get(), decoded.width, decoded.height, image->wsq.size());
  return !image->jpeg.empty();
}

std::vector<Image> images() {
  std::vector<Image> out;
  const std::string corpus = TRELVO_CORPUS_DIR;
  const Bytes slaps = read_file(corpus + "/type-4-14-slaps.an2");
  for (std::size_t i = 0; i + 4 <= slaps.size(); ++i) {
    // SOI followed by a table or comment marker.
    if (slaps[i] != 0xFF || slaps[i + 1] != 0xA0 || slaps[i + 2] != 0xFF || slaps[i + 3] < 0xA4 ||
        slaps[i + 3] > 0xA8)
      continue;
    Image image;
    image.wsq = stream_at(slaps, i);
    if (!complete(&image)) continue;
    image.name = "slap-" + std::to_string(image.width) + "x" + std::to_string(image.height);
    out.push_back(std::move(image));
  }
  {
    Image image;
    image.wsq = read_file(corpus + "/wsq/finger-344x370.wsq");
    image.name = "finger-344x370";
    if (complete(&image)) out.push_back(std::move(image));
  }
  if (out.empty()) {
    std::fprintf(stderr, "no WSQ image of the corpus found in %s: only the synthetic one\n",
                 corpus.c_str());
  }
  {
    Image image;
    wsqtest::EncoderOptions o;
    o.q = 2.0;
    image.wsq = wsqtest::encode(wsqtest::ridge_image(800, 750), 800, 750, o);
    image.name = "synthetic-800x750";
    if (complete(&image)) out.push_back(std::move(image));
  }
  return out;
}

void trelvo_decode(benchmark::State& state, const Image* image) {
  const trelvo::codecs::Bytes bytes(image->wsq.data(), image->wsq.size());
  for (auto _ : state) {
    trelvo::codecs::Decoded d =
        trelvo::codecs::decode_wsq(bytes, trelvo::codecs::ImageHint{}, trelvo::discardSink());
    if (!d.ok()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(d.image.pixels());
  }
  state.counters["pixels"] = static_cast<double>(image->width) * image->height;
}

void reference_decode(benchmark::State& state, const Image* image) {
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> pixels;
    if (!jpeg_decode(image->jpeg, &pixels)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.get());
  }
  state.counters["pixels"] = static_cast<double>(image->width) * image->height;
  state.counters["bytes_ratio"] =
      static_cast<double>(image->jpeg.size()) / static_cast<double>(image->wsq.size());
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Image> all = images();
  for (const Image& image : all) {
    benchmark::RegisterBenchmark(("Trelvo/wsq/" + image.name).c_str(), trelvo_decode, &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/wsq/" + image.name).c_str(), reference_decode, &image)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
