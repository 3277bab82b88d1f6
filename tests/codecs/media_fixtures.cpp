#include "media_fixtures.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace trelvo::testing {

namespace {

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void jpeg_jump(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

// All libjpeg work in here: no objects with destructors.
bool encode_jpeg(const JpegParams& params, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_jump;
  errors.base.output_message = jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(params.width);
  cinfo.image_height = static_cast<JDIMENSION>(params.height);
  cinfo.input_components = params.components;
  cinfo.in_color_space = params.input;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, params.stored);
  cinfo.write_Adobe_marker = params.adobe_marker ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, params.quality, TRUE);
  if (params.full_chroma) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (params.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = params.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = params.restart_rows;
  cinfo.density_unit = static_cast<UINT8>(params.density_unit);
  cinfo.X_density = static_cast<UINT16>(params.density);
  cinfo.Y_density = static_cast<UINT16>(params.density);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride =
      static_cast<std::size_t>(params.width) * static_cast<std::size_t>(params.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(params.samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool tables_only(unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_jump;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_write_tables(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool decode_reference(const ByteVector& stream, J_COLOR_SPACE output, JpegReference& ref,
                      unsigned char* pixels_out, bool header_only) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jpeg_jump;
  errors.base.output_message = jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = output;
  jpeg_start_decompress(&cinfo);
  ref.width = static_cast<int>(cinfo.output_width);
  ref.height = static_cast<int>(cinfo.output_height);
  ref.components = cinfo.output_components;
  ref.adobe = cinfo.saw_Adobe_marker != 0;
  if (!header_only) {
    const std::size_t stride =
        cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels_out + cinfo.output_scanline * stride;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

ByteVector jpeg_encode(const JpegParams& params) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encode_jpeg(params, &buffer, &size);
  ByteVector out;
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) throw std::runtime_error("libjpeg could not encode the test image");
  return out;
}

ByteVector jpeg_tables_only() {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = tables_only(&buffer, &size);
  ByteVector out;
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) throw std::runtime_error("libjpeg could not write tables");
  return out;
}

JpegReference jpeg_reference(const ByteVector& stream, J_COLOR_SPACE output) {
  JpegReference ref;
  if (!decode_reference(stream, output, ref, nullptr, true)) return {};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(ref.width) *
                                   static_cast<std::size_t>(ref.height) *
                                   static_cast<std::size_t>(ref.components));
  JpegReference full;
  if (!decode_reference(stream, output, full, pixels.data(), false)) return {};
  full.samples = std::move(pixels);
  return full;
}

// ---- PNG ----

namespace {

struct PngOut {
  ByteVector bytes;
};

void png_append(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}
void png_flush(png_structp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

bool encode_png(const PngParams& params, const std::vector<png_bytep>& rows,
                const std::vector<png_color>& palette, PngOut& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, png_append, png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(params.width),
               static_cast<png_uint_32>(params.height), params.depth, params.colour_type,
               params.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!params.palette_alpha.empty()) {
    png_set_tRNS(png, info, params.palette_alpha.data(),
                 static_cast<int>(params.palette_alpha.size()), nullptr);
  } else if (params.has_trns_colour) {
    png_color_16 c{};
    c.gray = params.trns[0];
    c.red = params.trns[0];
    c.green = params.trns[1];
    c.blue = params.trns[2];
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (params.ppm > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(params.ppm),
                 static_cast<png_uint_32>(params.ppm), PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

ByteVector png_encode(const PngParams& params) {
  const int channels = channels_of(params.colour_type);
  const std::size_t per_row =
      static_cast<std::size_t>(params.width) * static_cast<std::size_t>(channels);
  const std::size_t row_bytes = (per_row * static_cast<std::size_t>(params.depth) + 7) / 8;
  std::vector<std::uint8_t> packed(row_bytes * static_cast<std::size_t>(params.height), 0);
  for (int y = 0; y < params.height; ++y) {
    std::uint8_t* row = packed.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t i = 0; i < per_row; ++i) {
      const std::uint16_t v = params.samples[static_cast<std::size_t>(y) * per_row + i];
      if (params.depth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      } else if (params.depth == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * static_cast<std::size_t>(params.depth);
        const int shift = 8 - params.depth - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << shift));
      }
    }
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(params.height));
  for (int y = 0; y < params.height; ++y)
    rows[static_cast<std::size_t>(y)] = packed.data() + static_cast<std::size_t>(y) * row_bytes;
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < params.palette.size(); i += 3) {
    palette.push_back(png_color{params.palette[i], params.palette[i + 1], params.palette[i + 2]});
  }
  PngOut out;
  if (!encode_png(params, rows, palette, out))
    throw std::runtime_error("libpng could not encode the test image");
  return out.bytes;
}

ByteVector png_chunk(const char* type, const ByteVector& data) {
  // Sized once and filled by index: GCC 12 warns falsely on inserts here.
  ByteVector c(12 + data.size());
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int k = 0; k < 4; ++k) {
    c[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (24 - 8 * k));
    c[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(type[k]);
  }
  std::copy(data.begin(), data.end(), c.begin() + 8);
  const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(4 + data.size()));
  for (int k = 0; k < 4; ++k)
    c[8 + data.size() + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  return c;
}

// ---- TIFF ----

namespace {

struct MemoryFile {
  ByteVector data;
  std::size_t position = 0;
};

tmsize_t mf_read(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(size),
                            f->position < f->data.size() ? f->data.size() - f->position : 0);
  if (n > 0) std::memcpy(buffer, f->data.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t mf_write(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const auto n = static_cast<std::size_t>(size);
  if (f->position + n > f->data.size()) f->data.resize(f->position + n);
  std::memcpy(f->data.data() + f->position, buffer, n);
  f->position += n;
  return size;
}
toff_t mf_seek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(f->position);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(f->data.size());
  const std::int64_t target = base + static_cast<std::int64_t>(offset);
  if (target < 0) return static_cast<toff_t>(-1);
  f->position = static_cast<std::size_t>(target);
  return static_cast<toff_t>(target);
}
int mf_close(thandle_t) { return 0; }
toff_t mf_size(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int mf_map(thandle_t, void**, toff_t*) { return 0; }
void mf_unmap(thandle_t, void*, toff_t) {}

TIFF* open_memory(MemoryFile& f, const char* mode) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return TIFFClientOpen("memory", mode, &f, mf_read, mf_write, mf_seek, mf_close, mf_size, mf_map,
                        mf_unmap);
}

}  // namespace

LibtiffFacts libtiff_read(const ByteVector& file) {
  LibtiffFacts facts;
  MemoryFile f;
  f.data = file;
  TIFF* tif = open_memory(f, "rm");
  if (tif == nullptr) return facts;
  facts.opened = true;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &facts.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &facts.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &facts.fill_order);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &facts.photometric);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &facts.compression);
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  for (tstrip_t s = 0; s < strips; ++s) {
    const tmsize_t size = TIFFRawStripSize(tif, s);
    ByteVector raw(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size > 0 && TIFFReadRawStrip(tif, s, raw.data(), size) != size) raw.clear();
    facts.raw_strips.push_back(std::move(raw));
  }
  const tmsize_t line = TIFFScanlineSize(tif);
  facts.decoded.assign(static_cast<std::size_t>(line) * facts.height, 0);
  for (std::uint32_t y = 0; y < facts.height; ++y) {
    if (TIFFReadScanline(tif, facts.decoded.data() + static_cast<std::size_t>(line) * y, y, 0) <
        0) {
      facts.decoded.clear();
      break;
    }
  }
  TIFFClose(tif);
  return facts;
}

ByteVector libtiff_write_group4(const TiffParams& params) {
  MemoryFile f;
  const char* mode = params.big_endian ? "wb" : "wl";
  TIFF* tif = open_memory(f, mode);
  if (tif == nullptr) throw std::runtime_error("TIFFClientOpen for writing failed");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(params.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(params.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, params.photometric);
  TIFFSetField(tif, TIFFTAG_FILLORDER, params.fill_order);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
               static_cast<std::uint32_t>(params.rows_per_strip > 0 ? params.rows_per_strip
                                                                    : params.height));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(params.width + 7) / 8);
  for (int y = 0; y < params.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < params.width; ++x) {
      if (params.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(params.width) +
                        static_cast<std::size_t>(x)] != 0) {
        row[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      TIFFClose(tif);
      throw std::runtime_error("TIFFWriteScanline failed");
    }
  }
  TIFFClose(tif);
  return f.data;
}

}  // namespace trelvo::testing
