// The checks of the 2011 sample transaction (2.2 MB, every record type of
// that edition) and, as their reference, its load and parse from memory
// (ReadNISTFromMemory). Checking is meant to cost less than loading.
#include <benchmark/benchmark.h>

#include <Trelvo.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "validate/check.h"

namespace {

const std::string& sample() {
  static const std::string bytes = [] {
    std::ifstream in(std::filesystem::path(TRELVO_CORPUS_DIR) / "2011" / "all-types.an2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_Check2011Sample(benchmark::State& state) {
  const std::string& bytes = sample();
  if (bytes.empty()) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  for (auto _ : state) {
    auto report = trelvo::validate::check({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Check2011Sample);

void BM_Load2011Sample(benchmark::State& state) {
  const std::string& bytes = sample();
  if (bytes.empty()) {
    state.SkipWithError("the corpus is absent");
    return;
  }
  SetTrelvoErrorReportMode(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadNISTFromMemory(bytes.data(), static_cast<int>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Load2011Sample);

}  // namespace
