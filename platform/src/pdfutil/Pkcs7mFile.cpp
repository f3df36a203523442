// The enveloping-signature file test: a walk over the head of a ContentInfo, DER or BER, down to
// the first octets of the encapsulated content. The rest of the file (certificates, signer
// infos) is not read; a definite length must still fit the file, so a cut file is not taken.

#include "common/Guard.h"
#include "files/RegularFile.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace vesk {
namespace {

// Enough for the ContentInfo's head with a long digest-algorithm set; the content itself is not
// needed, only the first octets of its OCTET STRING.
constexpr size_t kHeadBytes = 64 * 1024;
constexpr int kMaxDepth = 32;

// 1.2.840.113549.1.7.2, id-signedData
constexpr unsigned char kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

struct Tlv {
  int tag = 0;
  size_t contentStart = 0;
  bool indefinite = false;
  uint64_t length = 0;  // definite lengths only
};

// A BER reader over the head of a file of `fileSize` bytes. Positions are file offsets; the head
// holds the first bytes only, so reading past it fails like reading past the end.
class HeadReader {
 public:
  HeadReader(std::vector<unsigned char> head, uint64_t fileSize)
      : m_head(std::move(head)), m_fileSize(fileSize) {}

  bool header(size_t at, Tlv* t) const {
    if (at + 2 > m_head.size()) return false;
    const int tag = m_head[at];
    if ((tag & 0x1F) == 0x1F) return false;
    size_t pos = at + 1;
    const unsigned first = m_head[pos++];
    t->tag = tag;
    t->indefinite = false;
    t->length = 0;
    if (first == 0x80) {
      if (!(tag & 0x20)) return false;
      t->indefinite = true;
    } else if (first & 0x80) {
      const unsigned octets = first & 0x7F;
      if (octets > 8 || pos + octets > m_head.size()) return false;
      for (unsigned i = 0; i < octets; ++i) t->length = (t->length << 8) | m_head[pos++];
    } else {
      t->length = first;
    }
    t->contentStart = pos;
    // A definite element must end inside the file.
    if (!t->indefinite && (t->length > m_fileSize || pos + t->length > m_fileSize)) return false;
    return true;
  }

  // The offset after the element at `at`, walking into indefinite lengths to their end octets.
  bool skip(size_t at, size_t* after, int depth = 0) const {
    Tlv t;
    if (depth > kMaxDepth || !header(at, &t)) return false;
    if (!t.indefinite) {
      *after = t.contentStart + static_cast<size_t>(t.length);
      return true;
    }
    size_t pos = t.contentStart;
    while (!endOfContents(pos)) {
      if (!skip(pos, &pos, depth + 1)) return false;
    }
    *after = pos + 2;
    return true;
  }

  bool endOfContents(size_t at) const {
    return at + 2 <= m_head.size() && m_head[at] == 0 && m_head[at + 1] == 0;
  }

  // Whether `at` is past the last element of `parent` (its end, or its end-of-contents octets).
  bool atEnd(size_t at, const Tlv& parent) const {
    return parent.indefinite ? endOfContents(at) : at >= parent.contentStart + parent.length;
  }

  bool oidIs(const Tlv& t, const unsigned char* oid, size_t size) const {
    return t.tag == 0x06 && !t.indefinite && t.length == size && t.contentStart + size <= m_head.size() &&
           std::memcmp(&m_head[t.contentStart], oid, size) == 0;
  }

  // Whether the OCTET STRING at `at` (primitive, or constructed of segments) holds any octet.
  bool nonEmptyOctets(size_t at, int depth = 0) const {
    Tlv t;
    if (depth > kMaxDepth || !header(at, &t)) return false;
    if (t.tag == 0x04) return t.length > 0;
    if (t.tag != 0x24) return false;
    for (size_t pos = t.contentStart; !atEnd(pos, t);) {
      if (nonEmptyOctets(pos, depth + 1)) return true;
      if (!skip(pos, &pos)) return false;
    }
    return false;
  }

 private:
  std::vector<unsigned char> m_head;
  uint64_t m_fileSize;
};

// ContentInfo { contentType signedData, [0] SignedData { version, digestAlgorithms,
// encapContentInfo { eContentType, [0] eContent OCTET STRING } ... } }
bool envelopingHead(const HeadReader& r) {
  Tlv info, type, wrap, sd, item, encap, ctype, econtent;
  if (!r.header(0, &info) || info.tag != 0x30) return false;
  if (!r.header(info.contentStart, &type) || !r.oidIs(type, kSignedDataOid, sizeof kSignedDataOid))
    return false;
  size_t pos = 0;
  if (!r.skip(info.contentStart, &pos) || !r.header(pos, &wrap) || wrap.tag != 0xA0) return false;
  if (!r.header(wrap.contentStart, &sd) || sd.tag != 0x30) return false;
  pos = sd.contentStart;
  if (!r.header(pos, &item) || item.tag != 0x02 || !r.skip(pos, &pos)) return false;  // version
  if (!r.header(pos, &item) || item.tag != 0x31 || !r.skip(pos, &pos)) return false;  // digestAlgorithms
  if (!r.header(pos, &encap) || encap.tag != 0x30) return false;
  pos = encap.contentStart;
  if (!r.header(pos, &ctype) || ctype.tag != 0x06 || !r.skip(pos, &pos)) return false;
  if (r.atEnd(pos, encap)) return false;  // detached
  if (!r.header(pos, &econtent) || econtent.tag != 0xA0) return false;
  return r.nonEmptyOctets(econtent.contentStart);
}

int isPkcs7mFile(const char* path) {
  if (!path || !*path) return VESK_E_ARGUMENT;
  struct stat st {};
  const RegularStream file = openRegularStream(path, &st);
  if (!file) return VESK_PDF_E_FILE;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The enveloped-data readers count in int: a larger file is never taken apart.
  if (size == 0 || size > static_cast<uint64_t>(INT_MAX)) return 1;
  std::vector<unsigned char> head(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
  if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) return VESK_PDF_E_FILE;
  return envelopingHead(HeadReader(std::move(head), size)) ? 0 : 1;
}

}  // namespace
}  // namespace vesk

extern "C" int PKCS7_isPkcs7mFile(const char* path) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::isPkcs7mFile(path); });
}
