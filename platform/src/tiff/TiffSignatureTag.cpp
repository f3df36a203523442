#include "tiff/TiffSignatureTag.h"

#include "tiff/TiffContent.h"

#include <vesk/tiff.h>

#include <tiffio.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace vesk::tiff {

namespace {

static_assert(kSignatureTag == VESK_TIFF_SIGNATURE_TAG, "one tag number");

// libtiff allocates at most this much at once for one file (the tag value, strip tables).
constexpr tmsize_t kMaxLibtiffAllocation = 64 << 20;

char kFieldName[] = "SignatureData";
const TIFFFieldInfo kFields[] = {
    {VESK_TIFF_SIGNATURE_TAG, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, kFieldName},
};

TIFFExtendProc g_parentExtender = nullptr;

void extendTags(TIFF* tif) {
  TIFFMergeFieldInfo(tif, kFields, sizeof kFields / sizeof kFields[0]);
  if (g_parentExtender) g_parentExtender(tif);
}

// The tag extender is process-wide in libtiff; ours is added once and hands on to whichever was
// installed before it, so a host program's own tags keep working.
void registerSignatureTag() {
  static std::once_flag once;
  std::call_once(once, [] { g_parentExtender = TIFFSetTagExtender(extendTags); });
}

// libtiff reads through the TiffFile, so it sees the same file as the content serialisation.
struct Stream {
  const TiffFile* file;
  std::uint64_t position = 0;
};

tmsize_t streamRead(thandle_t h, void* out, tmsize_t n) {
  auto* s = static_cast<Stream*>(h);
  if (n <= 0) return 0;
  const std::size_t got = s->file->readAt(s->position, out, static_cast<std::size_t>(n));
  s->position += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t streamWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t streamSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Stream*>(h);
  switch (whence) {
    case SEEK_SET:
      s->position = offset;
      break;
    case SEEK_CUR:
      s->position += offset;
      break;
    case SEEK_END:
      s->position = s->file->size() + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return s->position;
}
int streamClose(thandle_t) { return 0; }
toff_t streamSize(thandle_t h) { return static_cast<Stream*>(h)->file->size(); }
int streamMap(thandle_t, void**, toff_t*) { return 0; }
void streamUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages would go to the host's standard error; the codes tell the caller instead.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::size_t derElementLength(const unsigned char* p, std::size_t available) {
  if (available < 2 || p[0] != 0x30) return 0;
  const unsigned char first = p[1];
  if (first < 0x80) return std::size_t{2} + first <= available ? std::size_t{2} + first : 0;
  const unsigned octets = first & 0x7f;
  // 0x80 is the indefinite form, which cannot be delimited without parsing the inside.
  if (octets == 0 || octets > 4 || available < 2 + octets) return 0;
  std::uint64_t length = 0;
  for (unsigned i = 0; i < octets; ++i) length = (length << 8) | p[2 + i];
  const std::uint64_t total = 2 + octets + length;
  return total <= available ? static_cast<std::size_t>(total) : 0;
}

}  // namespace

bool splitSignatureElements(const unsigned char* value, std::size_t length,
                            std::vector<TiffSignatures::Element>* elements) {
  elements->clear();
  if (length == 0) return false;
  for (std::size_t at = 0; at < length;) {
    const std::size_t n = derElementLength(value + at, length - at);
    if (n == 0) return false;
    elements->push_back({at, n});
    at += n;
  }
  return true;
}

TiffSignatures readTiffSignatures(const TiffFile& file) {
  TiffSignatures result;
  if (!file.ok()) {
    result.status = VESK_TIFF_E_FILE;
    return result;
  }
  TiffHeader header;
  if (readTiffHeader(file, &header) != ContentStatus::Ok) {
    result.status = VESK_TIFF_E_NOT_TIFF;
    return result;
  }
  registerSignatureTag();
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) {
    result.status = VESK_E_MEMORY;
    return result;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quiet, nullptr);
  Stream stream{&file};
  // "m": no memory mapping (reads go through the TiffFile).
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(file.path().c_str(), "rm", &stream, streamRead,
                                                          streamWrite, streamSeek, streamClose, streamSize,
                                                          streamMap, streamUnmap, options.get()));
  if (!tif) {
    result.status = VESK_TIFF_E_DAMAGED;
    return result;
  }
  std::uint32_t count = 0;
  const unsigned char* data = nullptr;
  if (TIFFGetField(tif.get(), VESK_TIFF_SIGNATURE_TAG, &count, &data) != 1) return result;
  if (!data || count > kMaxSignatureTagLength) {
    result.status = VESK_TIFF_E_SIGNATURE_TAG;
    return result;
  }
  result.value.assign(data, data + count);
  if (!splitSignatureElements(result.value.data(), result.value.size(), &result.elements)) {
    result.status = VESK_TIFF_E_SIGNATURE_TAG;
    result.elements.clear();
  }
  return result;
}

}  // namespace vesk::tiff
