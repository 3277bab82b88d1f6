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
// Through the public path, warm (the process has decoded before):
//   Trelvo/wsq-bitmap/<image>   CreateHBITMAPfromRecordBinaryField on a
//                               Type-14 record holding the stream (the file
//                               loaded again, untimed, before each request);
//   Reference/wsq-bitmap/<image> libjpeg-turbo to blue, green, red (the
//                               bitmap's format) into a new buffer;
//   Trelvo/wsq-picture/<image>  trelvo_picture_get into the caller's buffer;
//   Reference/wsq-picture/<image> libjpeg-turbo to gray into a kept buffer.
// And in a fresh process (this program started again for each repetition,
// which times its first request only): Trelvo/wsq-bitmap-fresh/<image> and
// Reference/wsq-bitmap-fresh/<image>.
// A palm-sized synthetic frame (2400 x 2000, above the split size) decoded
// with one thread and with every core: Trelvo/wsq-split/palm-2400x2000/<n>
// (no reference; the ratio of the two is the gain of the split).
// Images: the three slaps of type-4-14-slaps.an2, the finger of wsq/ (real
// encoders' output), and a synthetic ridge image of the test encoder. The
// counter "pixels" gives per-pixel figures (time / pixels).
//
// Only the decode is timed: the streams and the JPEG files are made before,
// and the process does not count its allocations (the peak heap use of a
// decode is measured by the WSQ memory test instead).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Trelvo.h>
#include <trelvo/trelvo.h>

#include <chrono>
#include <filesystem>

#include "codecs/codec.h"
#include "nist_builder.h"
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

// Decodes a JPEG file into a new buffer of width x height pixels (gray, or
// blue, green, red when `bgr`), as a host would; false on failure.
bool jpeg_decode(const Bytes& jpeg, std::unique_ptr<std::uint8_t[]>* pixels, bool bgr = false,
                 std::uint8_t* into = nullptr) {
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
  if (bgr) cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
  std::uint8_t* out = into;
  if (!out) {
    pixels->reset(new std::uint8_t[stride * cinfo.output_height]);
    out = pixels->get();
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out + cinfo.output_scanline * stride;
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

// A transaction of one Type-14 record holding the stream.
std::string record_file(const Bytes& wsq) {
  using namespace nist_test;
  return join({type1(cnt({{"14", "1"}})),
               taggedImage(14, "1", std::string(wsq.begin(), wsq.end()), "WSQ20", "0", "0")});
}

void counters(benchmark::State& state, const Image* image) {
  state.counters["pixels"] = static_cast<double>(image->width) * image->height;
}

void trelvo_bitmap(benchmark::State& state, const Image* image) {
  const std::string file = record_file(image->wsq);
  SetTrelvoErrorReportMode(0);
  SetTrelvoDiagnosticsOutput(0);
  for (auto _ : state) {
    state.PauseTiming();
    ReadNISTFromMemory(file.data(), static_cast<int>(file.size()));
    state.ResumeTiming();
    HBITMAP bitmap = CreateHBITMAPfromRecordBinaryField(14, 1);
    const unsigned char* bits = nullptr;
    if (!ReadTrelvoBitmap(bitmap, nullptr, nullptr, nullptr, nullptr, &bits)) {
      state.SkipWithError("no bitmap");
      break;
    }
    benchmark::DoNotOptimize(bits);
  }
  counters(state, image);
}

void reference_bitmap(benchmark::State& state, const Image* image) {
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> pixels;
    if (!jpeg_decode(image->jpeg, &pixels, true)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.get());
  }
  counters(state, image);
}

void handle_picture(benchmark::State& state, const Image* image) {
  const std::string file = record_file(image->wsq);
  trelvo_file* h = trelvo_create(nullptr);
  trelvo_open_memory(h, file.data(), file.size());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(image->width) *
                                   static_cast<std::size_t>(image->height));
  for (auto _ : state) {
    trelvo_picture picture{};
    if (trelvo_picture_get(h, 14, 1, buffer.data(), buffer.size(), &picture) != TRELVO_OK) {
      state.SkipWithError(trelvo_last_message(h));
      break;
    }
    benchmark::DoNotOptimize(picture.pixels);
  }
  trelvo_free(h);
  counters(state, image);
}

void reference_picture(benchmark::State& state, const Image* image) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(image->width) *
                                   static_cast<std::size_t>(image->height));
  for (auto _ : state) {
    if (!jpeg_decode(image->jpeg, nullptr, false, buffer.data())) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  counters(state, image);
}

// ---- fresh processes

std::string self_path;

// In the child: the first request of a process on the file at `path` (a
// record file for "trelvo", a JPEG for "reference"); prints the nanoseconds
// it took. Reading the file is not timed.
int fresh_child(const std::string& side, const std::string& path) {
  const Bytes bytes = read_file(path);
  using clock = std::chrono::steady_clock;
  clock::time_point start, end;
  if (side == "trelvo") {
    SetTrelvoErrorReportMode(0);
    SetTrelvoDiagnosticsOutput(0);
    ReadNISTFromMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    start = clock::now();
    HBITMAP bitmap = CreateHBITMAPfromRecordBinaryField(14, 1);
    const unsigned char* bits = nullptr;
    const int ok = ReadTrelvoBitmap(bitmap, nullptr, nullptr, nullptr, nullptr, &bits);
    end = clock::now();
    if (!ok) return 1;
  } else {
    start = clock::now();
    std::unique_ptr<std::uint8_t[]> pixels;
    const bool ok = jpeg_decode(bytes, &pixels, true);
    end = clock::now();
    if (!ok) return 1;
  }
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start)
                                .count()));
  return 0;
}

void fresh(benchmark::State& state, const Image* image, bool trelvo) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("trelvo_wsq_bench_" + std::to_string(::getpid()) + "_" + image->name +
        (trelvo ? ".an2" : ".jpg")))
          .string();
  {
    std::ofstream out(path, std::ios::binary);
    if (trelvo) {
      out << record_file(image->wsq);
    } else {
      out.write(reinterpret_cast<const char*>(image->jpeg.data()),
                static_cast<std::streamsize>(image->jpeg.size()));
    }
  }
  const std::string command =
      "'" + self_path + "' --fresh-child " + (trelvo ? "trelvo" : "reference") + " '" + path + "'";
  for (auto _ : state) {
    std::FILE* child = ::popen(command.c_str(), "r");
    long long ns = -1;
    if (!child || std::fscanf(child, "%lld", &ns) != 1) ns = -1;
    if (child) ::pclose(child);
    if (ns < 0) {
      state.SkipWithError("the child process failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
  }
  std::filesystem::remove(path);
  counters(state, image);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fresh-child") return fresh_child(argv[2], argv[3]);
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  static const std::vector<Image> all = images();
  for (const Image& image : all) {
    benchmark::RegisterBenchmark(("Trelvo/wsq/" + image.name).c_str(), trelvo_decode, &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/wsq/" + image.name).c_str(), reference_decode, &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Trelvo/wsq-bitmap/" + image.name).c_str(), trelvo_bitmap,
                                 &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/wsq-bitmap/" + image.name).c_str(),
                                 reference_bitmap, &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Trelvo/wsq-picture/" + image.name).c_str(), handle_picture,
                                 &image)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/wsq-picture/" + image.name).c_str(),
                                 reference_picture, &image)
        ->Unit(benchmark::kMillisecond);
    for (const bool trelvo : {true, false}) {
      benchmark::RegisterBenchmark(
          ((trelvo ? "Trelvo" : "Reference") + std::string("/wsq-bitmap-fresh/") + image.name)
              .c_str(),
          [&image, trelvo](benchmark::State& s) { fresh(s, &image, trelvo); })
          ->UseManualTime()
          ->Iterations(20)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Made at the first run of a palm case only (the encoder takes a while).
  static const auto palm = []() -> const Bytes& {
    static const Bytes stream = [] {
      constexpr int w = 2400, h = 2000;
      return Bytes(wsqtest::encode(wsqtest::ridge_image(w, h), w, h));
    }();
    return stream;
  };
  for (const unsigned threads : {1u, std::max(1u, std::thread::hardware_concurrency())}) {
    benchmark::RegisterBenchmark(
        ("Trelvo/wsq-split/palm-2400x2000/" + std::to_string(threads)).c_str(),
        [threads](benchmark::State& state) {
          trelvo::wsq::WsqLimits limits;
          limits.threads = threads;
          palm();
          for (auto _ : state) {
            const trelvo::wsq::WsqImage d = trelvo::wsq::wsq_decode_mem(
                palm().data(), palm().size(), trelvo::discardSink(), limits);
            benchmark::DoNotOptimize(d.pixels.get());
          }
          state.counters["pixels"] = 2400.0 * 2000.0;
        })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
