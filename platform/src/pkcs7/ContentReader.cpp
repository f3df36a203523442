#include "pkcs7/ContentReader.h"

#include <vesk/pkcs7.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

int rangeRead(BIO* bio, char* out, size_t size, size_t* readBytes) {
  auto* src = static_cast<RangeSource*>(BIO_get_data(bio));
  *readBytes = 0;
  while (src && size > 0 && src->index < src->ranges.size()) {
    const auto& range = src->ranges[src->index];
    const int64_t left = range.second - src->done;
    if (left <= 0) {
      ++src->index;
      src->done = 0;
      continue;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(size)));
    size_t got = 0;
    if (!src->file) {
      std::memcpy(out, src->memory + range.first + src->done, want);
      got = want;
    } else {
      if (src->done == 0 && fseeko(src->file, static_cast<off_t>(range.first), SEEK_SET) != 0) {
        src->failed = true;
        return 0;
      }
      got = std::fread(out, 1, want, src->file);
    }
    if (got == 0) {
      src->failed = true;  // the file shrank under us, or a read error
      return 0;
    }
    src->done += static_cast<int64_t>(got);
    *readBytes += got;
    out += got;
    size -= got;
    break;  // one piece per call keeps the stream position simple
  }
  return *readBytes > 0 ? 1 : 0;
}

long rangeCtrl(BIO* bio, int cmd, long, void*) {
  auto* src = static_cast<RangeSource*>(BIO_get_data(bio));
  switch (cmd) {
    case BIO_CTRL_EOF:
      return !src || src->index >= src->ranges.size();
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* rangeMethod() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vesk content pieces");
    if (m) {
      BIO_meth_set_read_ex(m, rangeRead);
      BIO_meth_set_ctrl(m, rangeCtrl);
      BIO_meth_set_create(m, [](BIO* b) {
        BIO_set_init(b, 1);
        return 1;
      });
    }
    return m;
  }();
  return method;
}

}  // namespace

int ContentReader::open(const ContentSource& source) {
  if (source.path) {
    struct stat st {};
    file = openRegularStream(source.path, &st);
    if (!file) return VESK_PKCS7_E_FILE;
    ranges.file = file.get();
    ranges.ranges = source.ranges;
    if (ranges.ranges.empty()) ranges.ranges.emplace_back(0, static_cast<int64_t>(st.st_size));
    for (const auto& [offset, length] : ranges.ranges) {
      if (offset > st.st_size || length > st.st_size - offset) return VESK_PKCS7_E_FILE;
    }
  } else {
    if (source.length < 0 || (!source.bytes && source.length > 0)) return VESK_PKCS7_E_NO_CONTENT;
    ranges.memory = source.bytes;
    ranges.ranges.emplace_back(0, source.length);
  }
  const BIO_METHOD* method = rangeMethod();
  if (!method) return VESK_E_MEMORY;
  bio.reset(BIO_new(method));
  if (!bio) return VESK_E_MEMORY;
  BIO_set_data(bio.get(), &ranges);
  return VESK_OK;
}

}  // namespace vesk
