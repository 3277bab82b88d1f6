// Loading a file's bytes into a NistFile and parsing them.
#pragma once

#include "model/nist_file.h"

namespace trelvo {

// A copy of the host's bytes becomes the file. 0 (with the message
// reported) when there is nothing to copy or no memory for it.
int loadFromMemory(NistFile& f, const char* data, int size);

// The whole file at `path` in a buffer of the file's allocator, its size in
// `size`; null with the message reported ("Error: file not found. Unable to
// read file:", "Error: filelength < 0", "Error: open file failed", "Error:
// malloc for buffer failed", "Error: reading file failed") when it cannot be
// read whole. The file itself is left as it is.
HeapBytes readFileBytes(NistFile& f, const std::string& path, std::size_t& size);

// The file at `path` becomes the file. A file that cannot be found, opened
// or read whole leaves the current file as it is.
int loadFromFile(NistFile& f, const char* path);

}  // namespace trelvo
