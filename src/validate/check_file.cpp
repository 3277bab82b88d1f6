/*
 * Runs the byte-level checks over the bytes the NistFile currently holds, or returns an empty
 * report when it holds no file.
 */
#include "validate/check_file.h"

namespace trelvo::validate {

Report checkFile(const NistFile& file, const Options& options) {
  if (!file.hasFile()) return {};
  return check({file.data(), static_cast<std::size_t>(file.length)}, options);
}

}  // namespace trelvo::validate
