// First CreateHBITMAPfromRecordBinaryField of a file: the load, then one
// request per image record type, which decodes every image of the type.
//
// Trelvo/FirstBitmap/tenprint-14x800x750-wsq: fourteen 800 x 750 WSQ images
// made by the test encoder in Type-14 records; its reference decodes the same
// pixels stored as fourteen baseline gray JPEGs, each of the quality whose
// size is closest to its WSQ stream, with libjpeg-turbo to blue, green, red
// (the bitmap's own format), one after the other.
// (`render_bench --write-card PATH` writes that card to a file.)
// Trelvo/FirstBitmap/<corpus file>: every image of a reference transaction.
// A file whose images are all JPEG or PNG has libjpeg or libpng decoding the
// same fields as reference; one that also holds other formats has none (the
// two sides would not decode the same pixels).
#include <cstddef>
#include <cstdio>

#include <Trelvo.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nist_builder.h"
#include "wsq_test_encoder.h"

namespace {

namespace fs = std::filesystem;
using namespace nist_test;

constexpr int kImageTypes[] = {3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16, 17, 99};

struct Card {
  std::string file;
  std::vector<std::vector<std::uint8_t>> jpegs;  // the same pixels as JPEG, same sizes
  long long pixels = 0;
};

std::vector<std::uint8_t> grayJpeg(const std::vector<std::uint8_t>& gray, int w, int h,
                                   int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(gray.data() + static_cast<std::size_t>(c.next_scanline) *
                                                          static_cast<std::size_t>(w));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The gray JPEG whose size is closest to `size` (qualities 1 to 100).
std::vector<std::uint8_t> grayJpegOfSize(const std::vector<std::uint8_t>& gray, int w, int h,
                                         std::size_t size) {
  int low = 1, high = 100;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (grayJpeg(gray, w, h, mid).size() < size) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  std::vector<std::uint8_t> best = grayJpeg(gray, w, h, low);
  if (low > 1) {
    std::vector<std::uint8_t> below = grayJpeg(gray, w, h, low - 1);
    const auto distance = [size](std::size_t n) { return n > size ? n - size : size - n; };
    if (distance(below.size()) < distance(best.size())) best = std::move(below);
  }
  return best;
}

const Card& tenPrintCard() {
  static const Card card = [] {
    Card c;
    constexpr int w = 800, h = 750, n = 14;
    std::string cntText = "1";
    cntText += US;
    cntText += std::to_string(n + 1);
    cntText += std::string(1, RS) + "2" + US + "00";
    std::string records;
    for (int i = 1; i <= n; ++i) {
      const std::vector<std::uint8_t> gray = wsqtest::ridge_image(w, h, static_cast<unsigned>(i));
      const std::vector<std::uint8_t> wsq = wsqtest::encode(gray, w, h);
      c.jpegs.push_back(grayJpegOfSize(gray, w, h, wsq.size()));
      cntText += std::string(1, RS) + "14" + US + std::to_string(i);
      Tagged t(14);
      t.field(2, std::to_string(i))
          .field(3, "0")
          .field(4, "SRC")
          .field(6, std::to_string(w))
          .field(7, std::to_string(h))
          .field(8, "1")
          .field(9, "500")
          .field(10, "500")
          .field(11, "WSQ20")
          .field(13, std::to_string(i))
          .field(999, std::string(wsq.begin(), wsq.end()));
      records += t.bytes();
      c.pixels += static_cast<long long>(w) * h;
    }
    c.file = type1(cntText).bytes() + type2("00").bytes() + records;
    return c;
  }();
  return card;
}

// Load, then the first request of every image type present; the pixels decoded.
long long firstBitmaps(const std::string& bytes) {
  ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  long long pixels = 0;
  for (int type : kImageTypes) {
    if (!CheckIfRecordTypeExists(type)) continue;
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      int w = 0, h = 0;
      if (ReadTrelvoBitmap(CreateHBITMAPfromRecordBinaryField(type, ReadIDCofRecord(type, i)), &w,
                           &h, nullptr, nullptr, nullptr))
        pixels += static_cast<long long>(w) * h;
    }
  }
  return pixels;
}

void TrelvoTenPrint(benchmark::State& state) {
  const Card& card = tenPrintCard();
  SetTrelvoErrorReportMode(0);
  for (auto _ : state) {
    ReadNISTFromMemory(card.file.data(), static_cast<int>(card.file.size()));
    benchmark::DoNotOptimize(CreateHBITMAPfromRecordBinaryField(14, 1));
  }
  int w = 0;
  ReadTrelvoBitmap(CreateHBITMAPfromRecordBinaryField(14, 14), &w, nullptr, nullptr, nullptr,
                   nullptr);
  if (w != 800) state.SkipWithError("the card's last image was not decoded");
  state.counters["pixels"] = static_cast<double>(card.pixels);
}

bool libjpegDecode(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out,
                   bool rgb) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&c, TRUE);
  if (rgb) c.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  const std::size_t row =
      static_cast<std::size_t>(c.output_width) * static_cast<std::size_t>(c.output_components);
  out.resize(row * c.output_height);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = out.data() + row * c.output_scanline;
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return true;
}

void ReferenceTenPrint(benchmark::State& state) {
  const Card& card = tenPrintCard();
  std::vector<std::uint8_t> pixels;
  for (auto _ : state)
    for (const auto& jpeg : card.jpegs) {
      libjpegDecode(jpeg, pixels, true);
      benchmark::DoNotOptimize(pixels.data());
    }
  state.counters["pixels"] = static_cast<double>(card.pixels);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JPEG or PNG fields of a file, as the reference decodes them.
struct Field {
  bool png = false;
  std::vector<std::uint8_t> bytes;
};

std::vector<Field> jpegAndPngFields(const std::string& file) {
  std::vector<Field> fields;
  ReadNISTFromMemory(file.data(), static_cast<int>(file.size()));
  for (int type : kImageTypes) {
    if (type <= 8 || !CheckIfRecordTypeExists(type)) continue;
    for (int i = 1; i <= ReadNumberOfRecords(type); ++i) {
      const int idc = ReadIDCofRecord(type, i);
      const char* cga = ReadRecordTxtField(type, idc, -1, "CGA");
      const std::string c = cga ? cga : "";
      if (c != "JPEGB" && c != "PNG") continue;
      const int size = ReadSizeOfRecordBinaryField(type, idc);
      const unsigned char* p = ReadRecordBinaryField(type, idc);
      if (p && size > 0) fields.push_back({c == "PNG", std::vector<std::uint8_t>(p, p + size)});
    }
  }
  return fields;
}

// Decodes every field as the reference does, into `out`; the pixels decoded.
long long referenceDecode(const std::vector<Field>& fields, std::vector<std::uint8_t>& out) {
  long long pixels = 0;
  for (const Field& f : fields) {
    if (f.png) {
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      png_image_begin_read_from_memory(&image, f.bytes.data(), f.bytes.size());
      image.format = PNG_FORMAT_BGR;
      out.resize(PNG_IMAGE_SIZE(image));
      png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
      pixels += static_cast<long long>(image.width) * image.height;
      png_image_free(&image);
    } else {
      libjpegDecode(f.bytes, out, true);
      pixels += static_cast<long long>(out.size() / 3);
    }
    benchmark::DoNotOptimize(out.data());
  }
  return pixels;
}

void registerCorpus() {
  const fs::path dir = TRELVO_CORPUS_DIR;
  if (!fs::is_directory(dir)) return;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".an2") files.push_back(e.path());
  files.push_back(dir / "2011" / "all-types.an2");
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    auto file = std::make_shared<std::string>(readFile(path));
    benchmark::RegisterBenchmark(("Trelvo/FirstBitmap/" + name).c_str(),
                                 [file](benchmark::State& state) {
                                   SetTrelvoErrorReportMode(0);
                                   long long pixels = 0;
                                   for (auto _ : state) pixels = firstBitmaps(*file);
                                   state.counters["pixels"] = static_cast<double>(pixels);
                                 })
        ->Unit(benchmark::kMillisecond);
    SetTrelvoErrorReportMode(0);
    auto fields = std::make_shared<std::vector<Field>>(jpegAndPngFields(*file));
    if (fields->empty()) continue;
    // A reference only where it decodes the same pixels: a file that also
    // holds images of other formats (WSQ, JPEG 2000, raw) would have the
    // two sides do different work.
    std::vector<std::uint8_t> scratch;
    if (referenceDecode(*fields, scratch) != firstBitmaps(*file)) continue;
    benchmark::RegisterBenchmark(("Reference/FirstBitmap/" + name).c_str(),
                                 [fields](benchmark::State& state) {
                                   std::vector<std::uint8_t> out;
                                   long long pixels = 0;
                                   for (auto _ : state) pixels = referenceDecode(*fields, out);
                                   state.counters["pixels"] = static_cast<double>(pixels);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

BENCHMARK(TrelvoTenPrint)
    ->Name("Trelvo/FirstBitmap/tenprint-14x800x750-wsq")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceTenPrint)
    ->Name("Reference/FirstBitmap/tenprint-14x800x750-wsq")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // --write-card PATH: writes the fourteen-finger card, for timing the tool
  // on it (trelvo images PATH FOLDER).
  if (argc == 3 && std::string(argv[1]) == "--write-card") {
    std::ofstream out(argv[2], std::ios::binary);
    out << tenPrintCard().file;
    return out ? 0 : 1;
  }
  registerCorpus();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
