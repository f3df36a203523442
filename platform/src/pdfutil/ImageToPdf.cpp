// Images to PDF: one page per image, the image drawn over the whole page. JPEG goes in as it is
// (DCTDecode); PNG and TIFF are decoded row by row (libpng, libtiff's RGBA reading) into Flate
// streams that the sequential writer puts in the output as they come, so memory does not grow with
// the image (an interlaced PNG is the exception: its passes need the whole image) nor, beyond a few
// bytes a page, with the pages of a TIFF.

#include "common/Guard.h"
#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "files/RegularFile.h"
#include "pdfutil/SequentialPdfWriter.h"

#include <vesk/pdfutil.h>

#include <png.h>
#include <tiffio.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vesk {
namespace {

enum class Kind { Unknown, Jpeg, Png, Tiff };

struct ImageInfo {
  uint32_t width = 0, height = 0;
  int components = 0;  // 1 gray, 3 RGB, 4 CMYK
  double dpiX = 0, dpiY = 0;
  bool invertedCmyk = false;
};

// A failure with the code the caller gets.
struct ImageFailure {
  int code;
};

Kind kindOf(FILE* f) {
  unsigned char head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Kind::Jpeg;
  if (n == 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) return Kind::Png;
  if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
                 std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0))
    return Kind::Tiff;
  return Kind::Unknown;
}

void checkSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  if (width > VESK_PDFUTIL_MAX_IMAGE_SIDE || height > VESK_PDFUTIL_MAX_IMAGE_SIDE ||
      width * height > static_cast<uint64_t>(VESK_PDFUTIL_MAX_IMAGE_PIXELS))
    throw ImageFailure{VESK_PDFUTIL_E_IMAGE_SIZE};
}

double usableDpi(double dpi) { return std::isfinite(dpi) && dpi >= 1 && dpi <= 100000 ? dpi : 72; }

// The output document: each image becomes an XObject streamed into it, then a page showing it.
// The pages go straight into the writer's own page tree, so the thousandth page of a TIFF costs
// what the first did.
class PageWriter {
 public:
  explicit PageWriter(int fd) : m_doc(fd) {}

  // Opens the image stream; `dct` keeps the bytes as they are (a JPEG), else they are deflated.
  void begin(const ImageInfo& info, bool dct) {
    m_info = info;
    std::string entries = "/Type/XObject/Subtype/Image/Width " + std::to_string(info.width) + "/Height " +
                          std::to_string(info.height) + "/BitsPerComponent 8/ColorSpace";
    entries += info.components == 1 ? "/DeviceGray" : info.components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    if (info.invertedCmyk) entries += "/Decode[1 0 1 0 1 0 1 0]";
    if (dct) entries += "/Filter/DCTDecode";
    m_image = m_doc.beginStream(entries, !dct, uint64_t{info.width} * info.height * info.components);
  }

  void append(const void* bytes, size_t len) { m_doc.streamBytes(bytes, len); }

  // Closes the image stream and adds its page.
  void end() {
    m_doc.endStream();
    const double w = m_info.width * 72.0 / usableDpi(m_info.dpiX);
    const double h = m_info.height * 72.0 / usableDpi(m_info.dpiY);
    // Numbers in the classic locale: a host program's decimal comma would break the operators.
    std::ostringstream ops;
    ops.imbue(std::locale::classic());
    ops << std::fixed << std::setprecision(4) << "q " << w << " 0 0 " << h << " 0 0 cm /Im0 Do Q\n";
    const uint32_t contents = m_doc.stream("", ops.str());
    m_doc.page("/MediaBox[0 0 " + pdfutil::pdfNumber(w) + " " + pdfutil::pdfNumber(h) +
               "]/Resources<</ProcSet[/PDF/Text/ImageB/ImageC/ImageI]/XObject<</Im0 " +
               std::to_string(m_image) + " 0 R>>>>/Contents " + std::to_string(contents) + " 0 R");
  }

  void close() { m_doc.finish(); }

 private:
  pdfutil::SequentialPdfWriter m_doc;
  uint32_t m_image = 0;
  ImageInfo m_info;
};

// ---- JPEG: the markers up to the frame header, then the file copied.

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

ImageInfo readJpegHeader(FILE* f) {
  ImageInfo info;
  unsigned char b[2];
  if (std::fread(b, 1, 2, f) != 2 || b[0] != 0xFF || b[1] != 0xD8) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  bool adobe = false;
  for (;;) {
    int c = std::fgetc(f);
    if (c != 0xFF) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    while (c == 0xFF) c = std::fgetc(f);
    if (c == EOF) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    const int marker = c;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA)
      throw ImageFailure{VESK_PDFUTIL_E_IMAGE};  // no frame before the scan
    unsigned char len[2];
    if (std::fread(len, 1, 2, f) != 2 || be16(len) < 2) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    const size_t size = be16(len) - 2u;
    std::vector<unsigned char> seg(size);
    if (std::fread(seg.data(), 1, size, f) != size) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    if (marker == 0xE0 && size >= 12 && std::memcmp(seg.data(), "JFIF\0", 5) == 0) {
      const int units = seg[7];
      const double k = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
      info.dpiX = be16(&seg[8]) * k;
      info.dpiY = be16(&seg[10]) * k;
    } else if (marker == 0xEE && size >= 5 && std::memcmp(seg.data(), "Adobe", 5) == 0) {
      adobe = true;
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // Baseline, extended sequential and progressive Huffman frames: what DCTDecode reads.
      if (size < 6 || seg[0] != 8) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
      info.height = be16(&seg[1]);
      info.width = be16(&seg[3]);
      info.components = seg[5];
      if (info.components != 1 && info.components != 3 && info.components != 4)
        throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
      checkSize(info.width, info.height);
      // Adobe's CMYK JPEGs store the inks inverted.
      info.invertedCmyk = info.components == 4 && adobe;
      return info;
    } else if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      throw ImageFailure{VESK_PDFUTIL_E_IMAGE};  // lossless, hierarchical, arithmetic coding
    }
  }
}

void convertJpeg(FILE* f, PageWriter& out) {
  const ImageInfo info = readJpegHeader(f);
  std::rewind(f);
  out.begin(info, true);
  std::vector<char> block(1 << 20);
  for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0;) out.append(block.data(), n);
  if (std::ferror(f)) throw ImageFailure{VESK_PDFUTIL_E_INPUT};
  out.end();
}

// ---- PNG through libpng. Its errors come back by longjmp to readPng's frame, which holds no
// object with a destructor between setjmp and the calls that may jump.

// Composes gray+alpha or RGB+alpha over white, in place, leaving gray or RGB.
void overWhite(unsigned char* row, uint32_t width, int channels) {
  const int colour = channels - 1;
  for (uint32_t x = 0; x < width; ++x) {
    const unsigned char* px = row + static_cast<size_t>(x) * channels;
    const unsigned a = px[colour];
    for (int c = 0; c < colour; ++c)
      row[static_cast<size_t>(x) * colour + c] =
          static_cast<unsigned char>((px[c] * a + 255u * (255u - a) + 127u) / 255u);
  }
}

// Everything readPng needs that has a destructor lives here, made before its setjmp.
struct PngSink {
  PageWriter* out = nullptr;
  ImageInfo info;
  int channels = 0;
  std::vector<unsigned char> rows;  // one row, or the whole image when interlaced
  std::vector<png_bytep> pointers;
  int failure = 0;
};

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void pngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void pngWarning(png_structp, png_const_charp) {}

// False with sink->failure set when libpng gives up. The caller's PngHandles frees the handles
// whichever way this returns; the writer's exceptions pass through.
bool readPng(FILE* f, PngSink* sink, PngHandles* h) {
  h->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!h->png) throw ImageFailure{VESK_E_MEMORY};
  h->info = png_create_info_struct(h->png);
  if (!h->info) throw ImageFailure{VESK_E_MEMORY};
  png_structp png = h->png;
  png_infop pinfo = h->info;
  if (setjmp(png_jmpbuf(png))) {
    if (!sink->failure) sink->failure = VESK_PDFUTIL_E_IMAGE;
    return false;
  }
  // libpng's own limit would fail as a damaged image; the sides are judged below instead.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_init_io(png, f);
  png_read_info(png, pinfo);
  const png_uint_32 width = png_get_image_width(png, pinfo);
  const png_uint_32 height = png_get_image_height(png, pinfo);
  if (width > VESK_PDFUTIL_MAX_IMAGE_SIDE || height > VESK_PDFUTIL_MAX_IMAGE_SIDE ||
      static_cast<uint64_t>(width) * height > static_cast<uint64_t>(VESK_PDFUTIL_MAX_IMAGE_PIXELS)) {
    sink->failure = VESK_PDFUTIL_E_IMAGE_SIZE;
    png_error(png, "size");
  }
  png_set_expand(png);
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, pinfo);
  sink->channels = png_get_channels(png, pinfo);
  sink->info.width = width;
  sink->info.height = height;
  sink->info.components = sink->channels <= 2 ? 1 : 3;
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(png, pinfo, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
    sink->info.dpiX = xppm * 0.0254;
    sink->info.dpiY = yppm * 0.0254;
  }
  const size_t rowBytes = png_get_rowbytes(png, pinfo);
  const bool alpha = sink->channels == 2 || sink->channels == 4;
  const size_t outBytes = static_cast<size_t>(width) * sink->info.components;
  // Rows go out through the sink only when libpng has no more to say about them: a longjmp never
  // leaves a C++ frame behind.
  sink->out->begin(sink->info, false);
  if (passes == 1) {
    sink->rows.resize(rowBytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, sink->rows.data(), nullptr);
      if (alpha) overWhite(sink->rows.data(), width, sink->channels);
      sink->out->append(sink->rows.data(), outBytes);
    }
  } else {
    sink->rows.resize(rowBytes * height);
    sink->pointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) sink->pointers[y] = sink->rows.data() + rowBytes * y;
    png_read_image(png, sink->pointers.data());
    for (png_uint_32 y = 0; y < height; ++y) {
      if (alpha) overWhite(sink->pointers[y], width, sink->channels);
      sink->out->append(sink->pointers[y], outBytes);
    }
  }
  png_read_end(png, nullptr);
  sink->out->end();
  return true;
}

// ---- TIFF through libtiff: every directory a page, read in bands of rows in RGBA.

int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct RgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

double tiffDpi(TIFF* tif, ttag_t tag) {
  float value = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, tag, &value) != 1) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_INCH) return value;
  if (unit == RESUNIT_CENTIMETER) return value * 2.54;
  return 0;
}

void convertTiffPage(TIFF* tif, PageWriter& out) {
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
    throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  checkSize(width, height);
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  RgbaImage rgba;
  if (!TIFFRGBAImageBegin(&rgba.img, tif, 0, message)) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  rgba.begun = true;
  rgba.img.req_orientation = ORIENTATION_TOPLEFT;

  uint16_t photometric = PHOTOMETRIC_RGB, samples = 1, extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  const bool gray = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                    samples - extra == 1;
  ImageInfo info;
  info.width = width;
  info.height = height;
  info.components = gray ? 1 : 3;
  info.dpiX = tiffDpi(tif, TIFFTAG_XRESOLUTION);
  info.dpiY = tiffDpi(tif, TIFFTAG_YRESOLUTION);

  const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(height, (16u << 20) / (4u * width)));
  std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
  std::vector<unsigned char> row(static_cast<size_t>(width) * info.components);
  out.begin(info, false);
  for (uint32_t y = 0; y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    rgba.img.row_offset = static_cast<int>(y);
    rgba.img.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba.img, raster.data(), width, rows)) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* px = &raster[static_cast<size_t>(r) * width];
      for (uint32_t x = 0; x < width; ++x) {
        // RGBA comes premultiplied: over white each component gains what the alpha leaves.
        const unsigned lift = 255u - TIFFGetA(px[x]);
        if (gray) {
          row[x] = static_cast<unsigned char>(std::min(255u, TIFFGetR(px[x]) + lift));
        } else {
          row[3 * x] = static_cast<unsigned char>(std::min(255u, TIFFGetR(px[x]) + lift));
          row[3 * x + 1] = static_cast<unsigned char>(std::min(255u, TIFFGetG(px[x]) + lift));
          row[3 * x + 2] = static_cast<unsigned char>(std::min(255u, TIFFGetB(px[x]) + lift));
        }
      }
      out.append(row.data(), row.size());
    }
  }
  out.end();
}

// An unsigned number of `size` bytes in the file's byte order.
uint64_t fileNumber(const unsigned char* bytes, size_t size, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[bigEndian ? i : size - 1 - i];
  return value;
}

// The offset the directory at `at` links to, read from the file (an entry count, the entries, the
// link); nothing when the file does not hold it.
std::optional<uint64_t> linkOf(TIFF* tif, int fd, uint64_t at) {
  const bool big = TIFFIsBigTIFF(tif) != 0, bigEndian = TIFFIsBigEndian(tif) != 0;
  const size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, linkSize = big ? 8 : 4;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  unsigned char bytes[8];
  if (at > limit - countSize - linkSize || !preadAll(fd, bytes, countSize, static_cast<int64_t>(at)))
    return std::nullopt;
  const uint64_t count = fileNumber(bytes, countSize, bigEndian);
  if (count > (limit - at - countSize - linkSize) / entrySize) return std::nullopt;
  if (!preadAll(fd, bytes, linkSize, static_cast<int64_t>(at + countSize + count * entrySize)))
    return std::nullopt;
  return fileNumber(bytes, linkSize, bigEndian);
}

// Whether the directory at `at` links back to one of the first `count` directories of the chain.
bool linksBack(TIFF* tif, int fd, uint64_t at, uint64_t count) {
  const std::optional<uint64_t> next = linkOf(tif, fd, at);
  // The header holds the first directory's offset: 4 bytes at 4, in a BigTIFF 8 at 8.
  const bool big = TIFFIsBigTIFF(tif) != 0;
  unsigned char header[16];
  if (!next || !preadAll(fd, header, big ? 16 : 8, 0)) return false;
  uint64_t directory = fileNumber(header + (big ? 8 : 4), big ? 8 : 4, TIFFIsBigEndian(tif) != 0);
  for (uint64_t i = 0; i < count && directory != 0; ++i) {
    if (directory == *next) return true;
    const std::optional<uint64_t> link = linkOf(tif, fd, directory);
    if (!link) return false;
    directory = *link;
  }
  return false;
}

void convertTiff(FILE* image, const char* path, PageWriter& out) {
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw ImageFailure{VESK_E_MEMORY};
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietTiff, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 256 << 20);
  // libtiff closes the descriptor it is given, and reads the file that was checked, not the name.
  UniqueFd own(::fcntl(fileno(image), F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) throw ImageFailure{VESK_PDFUTIL_E_INPUT};
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFFdOpenExt(own.get(), path, "rm", options.get()));
  if (!tif) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
  own.release();
  for (uint64_t converted = 1;; ++converted) {
    convertTiffPage(tif.get(), out);
    if (TIFFLastDirectory(tif.get())) return;
    const uint64_t current = TIFFCurrentDirOffset(tif.get());
    if (TIFFReadDirectory(tif.get()) == 1) continue;
    // The chain goes on, but libtiff does not read its next directory: the end when the link leads
    // back to a directory converted already (libtiff reads each once), else a damaged directory,
    // whose page and all those after it would be lost.
    if (!linksBack(tif.get(), fileno(image), current, converted)) throw ImageFailure{VESK_PDFUTIL_E_IMAGE};
    return;
  }
}

int image2pdf(const char* imagePath, const char* pdfPath) {
  if (!imagePath || !*imagePath || !pdfPath || !*pdfPath) return VESK_E_ARGUMENT;
  // A TIFF's directories are read by libtiff through a name of its own: one version for both.
  const ScopedVersion version(imagePath);
  if (const int code = version.error()) return code;
  const RegularStream image = openRegularStream(imagePath);
  if (!image) return VESK_PDFUTIL_E_INPUT;
  if (sameFile(imagePath, pdfPath)) return VESK_E_ARGUMENT;
  const Kind kind = kindOf(image.get());
  if (kind == Kind::Unknown) return VESK_PDFUTIL_E_IMAGE;

  std::optional<OutputFile> out = OutputFile::create(pdfPath);
  if (!out) return VESK_PDFUTIL_E_OUTPUT;
  try {
    PageWriter writer(out->fd());
    if (kind == Kind::Jpeg) {
      convertJpeg(image.get(), writer);
    } else if (kind == Kind::Png) {
      PngSink sink;
      sink.out = &writer;
      PngHandles handles;
      if (!readPng(image.get(), &sink, &handles)) return sink.failure;
    } else {
      convertTiff(image.get(), imagePath, writer);
    }
    writer.close();
  } catch (const ImageFailure& f) {
    return f.code;
  } catch (const pdfutil::OutputFailure&) {
    return VESK_PDFUTIL_E_OUTPUT;
  }
  return out->commitOr(VESK_PDFUTIL_E_OUTPUT);
}

}  // namespace
}  // namespace vesk

extern "C" int Image2Pdf(const char* image, const char* pdf) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::image2pdf(image, pdf); });
}
