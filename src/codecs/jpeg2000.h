// JPEG 2000 (JP2 file format) images in memory to bitmaps, decoded by OpenJPEG.
//
// codecs::decode_jpeg2000 and codecs::probe_jpeg2000 (declared in
// codecs/codec.h) are the bridge in the common convention: decode_jpeg2000
// gives what Jpeg2000ToBitmap gives (an 8-bit gray image with the gray
// palette, or a 24-bit image) and code 0, or an empty image and code -1;
// either way it reports nothing, to the sink or elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

namespace trelvo {

// Decodes the JP2 file held in data[0 .. length) into `bitmap`: an 8-bit image
// with the gray palette for a grayscale file, a 24-bit image (blue, green, red)
// for an sRGB file. `format` names the file format and must be "jp2"; a bare
// code stream, any other colour space, and components that are signed,
// subsampled, offset from the origin or smaller than the image are rejected.
// Samples of any precision are scaled linearly to 0..255.
//
// Returns 0 on success and -1 on every failure; on failure `bitmap` is left as
// it was. The data are only read; nothing is printed.
//
// OpenJPEG decodes with jpeg2000_default_threads() threads.
int Jpeg2000ToBitmap(const std::uint8_t* data, std::size_t length, Bitmap& bitmap,
                     const char* format) noexcept;

// As Jpeg2000ToBitmap for the JP2 format, with `threads` OpenJPEG decoding
// threads (1 or less: the calling thread alone). The pixels do not depend on
// the number of threads. A picture of more than `max_pixels` pixels (when
// positive) is refused from its header, before it is decoded, with
// codecs::kOverBudget.
int jpeg2000_decode(const std::uint8_t* data, std::size_t length, Bitmap& bitmap,
                    int threads, std::int64_t max_pixels = 0) noexcept;

// The number of decoding threads the bridge asks for: one per core of the machine.
int jpeg2000_default_threads() noexcept;

}  // namespace trelvo
