// One InsertRecordTxtField (a Type-2 field replaced: rebuild and parse) on
// files of 100 KB, 2.5 MB and 25 MB, paired with the copy plus parse of the
// same file (ReadNISTFromMemory), so that the edit's cost reads as a ratio.
#include <benchmark/benchmark.h>

#include <Trelvo.h>

#include <map>
#include <string>

#include "nist_builder.h"

namespace {

using namespace nist_test;

// Type-1, one Type-2 record and Type-14 records of about 50 KB each, the
// whole about `size` bytes.
const std::string& fileOf(std::size_t size) {
  // Files are built once per size and cached; the returned reference stays valid because std::map
  // never moves its elements.
  static std::map<std::size_t, std::string> files;
  std::string& bytes = files[size];
  if (!bytes.empty()) return bytes;
  // Splits the size into records of about 50 KB each, at least one: for 100 KB, count is 2 and
  // each share (image) is 50000 bytes.
  const std::size_t count = std::max<std::size_t>(1, size / 50000);
  const std::size_t image = size / count;
  std::string cnt_text = "1";
  // The CNT lists count + 1 records after the header: the Type-2 with IDC 0, then the Type-14
  // records with IDCs 1 to count.
  cnt_text += US + std::to_string(count + 1) + RS + "2" + US + "0";
  std::string body = type2("0", "DOE, JOHN").bytes();
  for (std::size_t i = 1; i <= count; ++i) {
    cnt_text += RS + std::string("14") + US + std::to_string(i);
    // Each record's pixels are its index byte repeated, 200 bytes short of its share.
    std::string pixels(image - 200, static_cast<char>(i));
    body += taggedImage(14, std::to_string(i), pixels, "WSQ20").bytes();
  }
  bytes = type1(cnt_text).bytes() + body;
  return bytes;
}

void setBytes(benchmark::State& state, const std::string& bytes) {
  // Both benchmarks report the whole file size per iteration, so their throughputs compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

void TrelvoEdit(benchmark::State& state, std::size_t size) {
  const std::string& bytes = fileOf(size);
  SetTrelvoErrorReportMode(0);
  // The file is loaded once, untimed; every iteration then edits that same loaded file.
  ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size()));
  bool flip = false;
  for (auto _ : state) {
    // The value alternates so that each call writes text different from the field's present value.
    flip = !flip;
    benchmark::DoNotOptimize(InsertRecordTxtField(2, 0, 30, "", flip ? "ROE, JANE" : "DOE, JOHN"));
  }
  // The error state is read only once after the loop, so it shows the last call's result.
  if (std::string(ReadTrelvoLastErrorMessage()) != "OK. No error")
    state.SkipWithError(ReadTrelvoLastErrorMessage());
  setBytes(state, bytes);
}

void ReferenceCopyAndParse(benchmark::State& state, std::size_t size) {
  const std::string& bytes = fileOf(size);
  SetTrelvoErrorReportMode(0);
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size())));
  setBytes(state, bytes);
}

constexpr std::size_t kSizes[] = {100 * 1000, 2500 * 1000, 25000 * 1000};
constexpr const char* kNames[] = {"100KB", "2.5MB", "25MB"};

// Registers at static initialization: two benchmarks for each of the three sizes.
const bool registered = [] {
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t size = kSizes[i];
    benchmark::RegisterBenchmark((std::string("Trelvo/edit/") + kNames[i]).c_str(),
                                 [size](benchmark::State& s) { TrelvoEdit(s, size); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("Reference/edit/") + kNames[i]).c_str(),
                                 [size](benchmark::State& s) { ReferenceCopyAndParse(s, size); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
