// What the tests of the handle interface share: a file handle that frees
// itself, reading corpus files, and a digest of bytes.
#pragma once

#include <trelvo/trelvo.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace handle_test {

struct FileDeleter {
  void operator()(trelvo_file* f) const { trelvo_free(f); }
};
using File = std::unique_ptr<trelvo_file, FileDeleter>;

inline File create() { return File(trelvo_create(nullptr)); }

inline std::filesystem::path corpusDir() { return std::filesystem::path(TRELVO_CORPUS_DIR); }

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every transaction file of the corpus, in a fixed order.
inline std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(corpusDir())) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpusDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".an2") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::uint64_t digest(const void* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace handle_test
