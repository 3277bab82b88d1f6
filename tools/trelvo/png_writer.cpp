/*
 * Encodes a bitmap as a PNG in memory with libpng, and can also write that PNG to a file or to
 * standard output. Output bytes reach the caller's vector through the writeData callback. libpng
 * errors go to onError, which copies the message into the shared Sink and jumps back to the setjmp
 * in encode. encodePng checks the pixel description, creates the libpng structures and destroys
 * them around encode, and turns a failed jump into a reason. writePngFile adds handling of
 * allocation failures and the file output.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

namespace trelvo_cli {

namespace {

// What the libpng callbacks share with the encoder; no member has a
// destructor that a jump could skip (the buffer belongs to the caller).
struct Sink {
  std::vector<std::uint8_t>* out = nullptr;
  // A fixed array, so filling it in onError allocates nothing before the jump; snprintf cuts
  // longer messages to 159 characters plus the terminator.
  char reason[160] = {};
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->reason, sizeof sink->reason, "%s", message != nullptr ? message : "error");
  // Control resumes at the setjmp in encode, which then returns false.
  png_longjmp(png, 1);
}

// Warnings are dropped.
void onWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    // Growing the vector can throw here, inside a libpng callback.
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::exception&) {
    failed = true;
  }
  // Outside the handler: the jump must not leave an exception behind.
  if (failed) {
    // png_error calls onError, so this records the reason and jumps like any other libpng error.
    png_error(png, "out of memory");
  }
}

void flushData(png_structp) {}

// Runs libpng over the pixels. Calls setjmp: no objects with destructors here.
bool encode(png_structp png, png_infop info, const PngPixels& p, int level) {
  // setjmp returns nonzero only when onError jumps back here.
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  if (level >= 0) {
    png_set_compression_level(png, level);
    // At the fastest levels one filter, chosen for photographs, saves most of the time.
    if (level <= 3) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  }
  const int colour = p.bitsPerPixel == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  // 24-bit and 8-bit input both use 8 bits per sample; 1-bit rows are written as depth-1 gray.
  const int depth = p.bitsPerPixel == 1 ? 1 : 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height),
               depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (p.bitsPerPixel == 24) {
    // The input rows are blue, green, red; png_set_bgr makes libpng swap them into PNG's red,
    // green, blue order as it writes.
    png_set_bgr(png);
  }
  for (int y = 0; y < p.height; ++y) {
    // libpng only reads the row it is given.
    png_write_row(png, const_cast<png_bytep>(p.bits + static_cast<std::size_t>(y) * p.stride));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool encodePng(const PngPixels& pixels, std::vector<std::uint8_t>& out, std::string& error,
               int level) {
  out.clear();
  if (pixels.bitsPerPixel != 24 && pixels.bitsPerPixel != 8 && pixels.bitsPerPixel != 1) {
    error = "cannot write " + std::to_string(pixels.bitsPerPixel) + "-bit pixels as PNG";
    return false;
  }
  // Row size rounded up to whole bytes: width 10 at 1 bit gives (10 + 7) / 8 = 2 bytes, and width
  // 10 at 24 bits gives (240 + 7) / 8 = 30.
  const auto row_bytes = (static_cast<std::size_t>(pixels.width > 0 ? pixels.width : 0) *
                              static_cast<std::size_t>(pixels.bitsPerPixel) +
                          7) /
                         8;
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.bits == nullptr ||
      pixels.stride < row_bytes || pixels.width > 0x7FFFFFFF / 3) {
    error = "no image to write";
    return false;
  }
  Sink sink;
  sink.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    // When only the write struct was created it is destroyed alone; null is passed when even that
    // failed.
    png_destroy_write_struct(png != nullptr ? &png : nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  png_set_write_fn(png, &sink, writeData, flushData);
  const bool ok = encode(png, info, pixels, level);
  // Destroyed on both paths; on failure the partial output is cleared next.
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    out.clear();
    error = std::string("PNG encoding failed: ") + sink.reason;
    return false;
  }
  return true;
}

bool writePngFile(const PngPixels& pixels, const std::string& path, std::string& error) {
  std::vector<std::uint8_t> bytes;
  try {
    // Allocation failures thrown outside libpng's callbacks, such as while building the error
    // text, become a reason here.
    if (!encodePng(pixels, bytes, error)) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  // "-" is standard output.
  const bool toStdout = path == "-";
  std::FILE* file = toStdout ? stdout : std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // errno is saved before fflush or fclose can overwrite it.
  const int saved = errno;
  const bool closed = (toStdout ? std::fflush(file) : std::fclose(file)) == 0;
  if (!written || !closed) {
    // After a successful write the failure came from the flush or close, whose errno is current;
    // otherwise the errno saved after fwrite is reported.
    error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    // A partly written file is removed; standard output is left as it is.
    if (!toStdout) std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace trelvo_cli
