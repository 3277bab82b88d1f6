// Replays inputs through a fuzz target's entry point without libFuzzer: each
// argument is a file or a folder (read recursively, in name order). Used by
// CTest to run the committed seeds and every kept regression input under the
// normal and the sanitizer builds. Under the sanitizers it also fails an
// input for which any single allocation passes kLargestBlock: the fuzz runs
// stop such inputs at their memory limit, and none kept here needs as much.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVO_REPLAY_HOOKS 1
#endif
#endif
#if !defined(TRELVO_REPLAY_HOOKS) && defined(__SANITIZE_ADDRESS__)
#define TRELVO_REPLAY_HOOKS 1
#endif
#ifdef TRELVO_REPLAY_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t kLargestBlock = std::size_t{256} << 20;
std::size_t largest = 0;  // the largest block allocated since the last input began

#ifdef TRELVO_REPLAY_HOOKS
void onMalloc(const volatile void*, std::size_t size) {
  if (size > largest) largest = size;
}
void onFree(const volatile void*) {}
#endif

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          inputs.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
#ifdef TRELVO_REPLAY_HOOKS
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
  int failed = 0;
  for (const fs::path& path : inputs) {
    const std::vector<std::uint8_t> bytes = readAll(path);
    // An empty vector's data() may be null; libFuzzer never passes null.
    static const std::uint8_t kNothing = 0;
    largest = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &kNothing : bytes.data(), bytes.size());
    if (largest > kLargestBlock) {
      std::printf("%s: allocated a block of %zu bytes\n", path.string().c_str(), largest);
      ++failed;
    }
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return inputs.empty() || failed != 0 ? 1 : 0;
}
