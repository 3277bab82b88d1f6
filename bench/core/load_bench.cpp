// Load and parse (ReadNISTFromMemory) of files with 1, 10 and 100 Type-2
// records, of one large Type-2 record, and of a real fingerprint file; and
// the load from disk (ReadNISTFromFile) of a built 50 MB transaction and of
// real files, each paired with its reference: one fread of the same file
// into one buffer. Load and walk (every record's IDC, a text field and its
// image bytes through the C interface) of a built 100 MB transaction of
// 1,969 records, against the same single fread; and the walk alone at 490,
// 984 and 1,969 records, whose time per record ("records" counter) shows
// whether the walk stays linear.
#include <benchmark/benchmark.h>

#include <Trelvo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include <unistd.h>

#include "nist_builder.h"

namespace {

using namespace nist_test;

// Type-1 and `records` Type-2 records of a dozen ordinary fields each.
std::string fileWithType2Records(int records) {
  std::string cnt_text = "1";
  cnt_text += US + std::to_string(records);
  std::string body;
  for (int i = 1; i <= records; ++i) {
    cnt_text += RS + std::string("2") + US + std::to_string(i);
    Tagged t2(2);
    t2.field(2, std::to_string(i))
        .field(4, "20240101")
        .field(7, "CASE-" + std::to_string(i))
        .field(30, "DOE, JOHN")
        .field(32, "1 MAIN STREET")
        .field(35, "19700101")
        .field(37, "SOMEWHERE")
        .field(39, "M")
        .field(41, "180")
        .field(43, "BRO")
        .field(63, "additional information");
    body += t2.bytes();
  }
  return type1(cnt_text).bytes() + body;
}

// One Type-2 record with `fields` fields (numbers 3 ... fields + 2) of 40 bytes.
std::string fileWithLargeType2Record(int fields) {
  Tagged t2(2);
  t2.field(2, "0");
  for (int n = 3; n < fields + 3; ++n)
    t2.field(n, std::string(40, static_cast<char>('A' + n % 26)));
  return join({type1(cnt({{"2", "0"}})), t2});
}

void loadLoop(benchmark::State& state, const std::string& bytes) {
  SetTrelvoErrorReportMode(0);
  for (auto _ : state) {
    const int loaded = ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(loaded);
  }
  if (std::string(ReadTrelvoLastErrorMessage()) != "OK. No error")
    state.SkipWithError(ReadTrelvoLastErrorMessage());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void BM_LoadType2Records(benchmark::State& state) {
  loadLoop(state, fileWithType2Records(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadType2Records)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_LoadLargeType2Record(benchmark::State& state) {
  loadLoop(state, fileWithLargeType2Record(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadLargeType2Record)->Arg(16000)->Unit(benchmark::kMicrosecond);

void BM_LoadCorpusFile(benchmark::State& state) {
  const auto path = std::filesystem::path(TRELVO_CORPUS_DIR) / "type-4-14-slaps.an2";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    state.SkipWithError("corpus file type-4-14-slaps.an2 is absent");
    return;
  }
  loadLoop(state, bytes);
}
BENCHMARK(BM_LoadCorpusFile)->Unit(benchmark::kMicrosecond);

// Type-1 and 50 Type-14 records of 1 MB of image bytes each: 50 MB.
std::string builtTransaction() {
  constexpr int kRecords = 50;
  std::string cnt_text = "1";
  cnt_text += US + std::to_string(kRecords);
  std::string body;
  for (int i = 1; i <= kRecords; ++i) {
    cnt_text += RS + std::string("14") + US + std::to_string(i);
    std::string image(1'000'000, '\0');
    for (std::size_t b = 0; b < image.size(); ++b)
      image[b] = static_cast<char>((b * 131 + i) & 0xFF);
    body += taggedImage(14, std::to_string(i), image, "WSQ20").bytes();
  }
  return type1(cnt_text).bytes() + body;
}

// Type-1 and `records` Type-14 records of `image_bytes` bytes of image each.
std::string builtImageTransaction(int records, std::size_t image_bytes) {
  std::string cnt_text = "1";
  cnt_text += US + std::to_string(records);
  std::string body;
  body.reserve(static_cast<std::size_t>(records) * (image_bytes + 200));
  std::string image(image_bytes, '\0');
  for (int i = 1; i <= records; ++i) {
    cnt_text += RS + std::string("14") + US + std::to_string(i);
    for (std::size_t b = 0; b < image.size(); ++b)
      image[b] = static_cast<char>((b * 131 + static_cast<std::size_t>(i)) & 0xFF);
    body += taggedImage(14, std::to_string(i), image, "WSQ20").bytes();
  }
  return type1(cnt_text).bytes() + body;
}

// A built transaction as a file, written once per run and removed at exit.
std::string writtenOnce(const std::string& name, const std::string& bytes) {
  const std::string p = (std::filesystem::temp_directory_path() /
                         ("trelvo_bench_" + name + "_" + std::to_string(::getpid()) + ".an2"))
                            .string();
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

const std::string& builtTransactionFile() {
  static const std::string path = [] {
    const std::string p = writtenOnce("50MB", builtTransaction());
    std::atexit([] { std::filesystem::remove(builtTransactionFile()); });
    return p;
  }();
  return path;
}

// 1,969 records of 50,800 bytes of image: 100 MB.
const std::string& built100MBFile() {
  static const std::string path = [] {
    const std::string p = writtenOnce("100MB", builtImageTransaction(1969, 50'800));
    std::atexit([] { std::filesystem::remove(built100MBFile()); });
    return p;
  }();
  return path;
}

// What a host does with every record after a load; returns the image bytes seen.
std::size_t walk() {
  std::size_t seen = 0;
  const int records = ReadNumberOfRecords(14);
  for (int i = 1; i <= records; ++i) {
    const int idc = ReadIDCofRecord(14, i);
    benchmark::DoNotOptimize(ReadRecordTxtField(14, idc, 11, nullptr));
    const unsigned char* image = ReadRecordBinaryField(14, idc);
    benchmark::DoNotOptimize(image);
    seen += static_cast<std::size_t>(ReadSizeOfRecordBinaryField(14, idc));
  }
  return seen;
}

void fileCounters(benchmark::State& state, const std::string& path) {
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["bytes"] = static_cast<double>(size);
}

void trelvoLoad(benchmark::State& state, const std::string& path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("absent: " + path).c_str());
    return;
  }
  SetTrelvoErrorReportMode(0);
  for (auto _ : state) {
    const int loaded = ReadNISTFromFile(path.c_str());
    benchmark::DoNotOptimize(loaded);
  }
  if (std::string(ReadTrelvoLastErrorMessage()) != "OK. No error")
    state.SkipWithError(ReadTrelvoLastErrorMessage());
  fileCounters(state, path);
}

// The reference: the file read with one fread into one buffer of its size.
void referenceLoad(benchmark::State& state, const std::string& path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("absent: " + path).c_str());
    return;
  }
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    const std::size_t got = std::fread(buffer, 1, size, in);
    std::fclose(in);
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(got);
    std::free(buffer);
  }
  fileCounters(state, path);
}

void TrelvoLoadAndWalk(benchmark::State& state) {
  const std::string& path = built100MBFile();
  SetTrelvoErrorReportMode(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadNISTFromFile(path.c_str()));
    benchmark::DoNotOptimize(walk());
  }
  if (std::string(ReadTrelvoLastErrorMessage()) != "OK. No error")
    state.SkipWithError(ReadTrelvoLastErrorMessage());
  fileCounters(state, path);
}
BENCHMARK(TrelvoLoadAndWalk)->Name("Trelvo/load-walk/built-100MB-1969")->Unit(benchmark::kMillisecond);

void ReferenceLoadAndWalk(benchmark::State& state) { referenceLoad(state, built100MBFile()); }
BENCHMARK(ReferenceLoadAndWalk)
    ->Name("Reference/load-walk/built-100MB-1969")
    ->Unit(benchmark::kMillisecond);

// The walk alone, the file loaded once before: time per record at each size.
void TrelvoWalk(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  const std::string bytes = builtImageTransaction(records, 100);
  SetTrelvoErrorReportMode(0);
  ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  for (auto _ : state) {
    // A fresh parse drops the lookup index, as a new load does.
    state.PauseTiming();
    ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
    state.ResumeTiming();
    benchmark::DoNotOptimize(walk());
  }
  state.counters["records"] = records;
  state.counters["seconds_per_record"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TrelvoWalk)->Name("Trelvo/walk")->Arg(490)->Arg(984)->Arg(1969)->Unit(
    benchmark::kMicrosecond);

// Both sides of every input, registered before the benchmarks run.
const bool kLoadPairs = [] {
  const std::string corpus = TRELVO_CORPUS_DIR;
  const std::pair<std::string, std::function<std::string()>> inputs[] = {
      {"built-50MB", [] { return builtTransactionFile(); }},
      {"type-4-14-slaps", [corpus] { return corpus + "/type-4-14-slaps.an2"; }},
  };
  for (const auto& [name, path] : inputs) {
    benchmark::RegisterBenchmark(("Trelvo/load/" + name).c_str(), [path =
                                                                       path](benchmark::State& s) {
      trelvoLoad(s, path());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Reference/load/" + name).c_str(), [path = path](
                                                                         benchmark::State& s) {
      referenceLoad(s, path());
    })->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
