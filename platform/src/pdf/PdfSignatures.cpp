// The PDF reading family: signatures, their dictionary entries, signed bytes and containers.

#include <vesk/pdf.h>

#include "common/AsciiCase.h"
#include "common/Guard.h"
#include "common/UniqueFd.h"
#include "common/Utf8.h"
#include "files/FdIo.h"
#include "files/RegularFile.h"
#include "pdf/Asn1Element.h"
#include "pdf/ByteRangeFrame.h"
#include "pdf/PdfText.h"
#include "pdf/SignatureScan.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

using vesk::guarded;
using vesk::pdf::ScannedDocument;
using vesk::pdf::SignatureRecord;

// Answers a size query, or copies `size` bytes into a buffer of capacity `*len`.
template <typename Len>
int deliver(const void* data, size_t size, unsigned char* buffer, Len* len) {
  // This check comes before the size query as well, so a size that `Len` cannot hold is refused
  // instead of being reported truncated. An example is an `int` length for a value over INT_MAX
  // bytes.
  if (size > static_cast<uint64_t>(std::numeric_limits<Len>::max())) return VESK_E_CAPACITY;
  if (!buffer) {
    *len = static_cast<Len>(size);
    return VESK_OK;
  }
  // A negative capacity is refused before the unsigned comparison, which would otherwise read it
  // as a huge value. On this refusal `*len` keeps the caller's capacity.
  if (*len < 0 || static_cast<uint64_t>(*len) < size) return VESK_E_CAPACITY;
  // With a size of zero nothing is copied, so neither `data` nor `buffer` is touched.
  if (size) std::memcpy(buffer, data, size);
  *len = static_cast<Len>(size);
  return VESK_OK;
}

// The document and one of its signatures, or the code why there is none.
struct Lookup {
  // The shared pointer keeps the scanned document alive, so `signature`, which points into its
  // vector, stays valid as long as the Lookup does.
  std::shared_ptr<const ScannedDocument> doc;
  const SignatureRecord* signature = nullptr;
  int code = VESK_OK;
};

// Arguments are checked before any scan. After the scan, the document's own error wins; then an
// `n` past the end gives VESK_PDF_E_NO_SIGNATURE. For example, n = 2 with two signatures gives
// that code, while n = 1 selects the second record.
Lookup lookup(const char* path, int n) {
  Lookup l;
  if (!path || !*path || n < 0) {
    l.code = VESK_E_ARGUMENT;
    return l;
  }
  l.doc = vesk::pdf::scanDocument(path);
  if (l.doc->error) {
    l.code = l.doc->error;
  } else if (static_cast<size_t>(n) >= l.doc->signatures.size()) {
    l.code = VESK_PDF_E_NO_SIGNATURE;
  } else {
    l.signature = &l.doc->signatures[static_cast<size_t>(n)];
  }
  return l;
}

// Runs a body that may run out of memory; other exceptions become VESK_E_INTERNAL.
template <typename F>
int run(F&& body) noexcept {
  return guarded(VESK_E_INTERNAL, [&]() -> int {
    // Only bad_alloc is caught here and becomes VESK_E_MEMORY. Anything else reaches `guarded`,
    // whose fallback code is VESK_E_INTERNAL.
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return VESK_E_MEMORY;
    }
  });
}

struct TextEntry {
  // Points at a member of the record that textEntry was given, so it is valid only while that
  // record lives.
  const std::optional<std::string>* value = nullptr;
  bool pdfText = false;  // a PDF text string, decoded for the form asked for; else ASCII as it stands
};

// The key is compared ignoring ASCII case, so "reason" and "Reason" both select the reason entry.
// A key not in the table gives nullopt.
std::optional<TextEntry> textEntry(const SignatureRecord& s, const char* key) {
  struct Key {
    const char* name;
    const std::optional<std::string> SignatureRecord::*member;
    bool pdfText;
  };
  // SubFilter and the ByteRange text are not decoded as PDF text; inForm passes them on by its
  // ASCII rule.
  static const Key keys[] = {{"REASON", &SignatureRecord::reason, true},
                             {"LOCATION", &SignatureRecord::location, true},
                             {"NAME", &SignatureRecord::name, true},
                             {"DATE", &SignatureRecord::date, true},
                             {"SUBFILTER", &SignatureRecord::subFilter, false},
                             {"BYTERANGE", &SignatureRecord::byteRangeText, false}};
  for (const auto& k : keys)
    if (vesk::equalsIgnoringAsciiCase(key, k.name)) return TextEntry{&(s.*k.member), k.pdfText};
  return std::nullopt;
}

enum class TextForm { Latin1, Utf8 };

std::string inForm(const std::string& bytes, bool pdfText, TextForm form) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (pdfText)
    return form == TextForm::Utf8 ? vesk::pdf::textToUtf8(p, bytes.size())
                                  : vesk::pdf::textToLatin1(p, bytes.size());
  // A name or the array's text: ASCII in every document a signer writes. The ISO-8859-1 form has
  // always passed its bytes on as they stand.
  if (form == TextForm::Latin1 || vesk::isCleanUtf8(bytes)) return bytes;
  // Only the UTF-8 form with bytes that are not clean UTF-8 goes through repairUtf8.
  return vesk::repairUtf8(bytes);
}

// Each byte becomes two lowercase digits, high nibble first: 0x3A becomes "3a", so the output is
// twice the input's length.
std::string lowerHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 0x0F];
  }
  return out;
}

// The first ASN.1 element of `bytes`, or VESK_PDF_E_CONTENTS.
int deliverElement(const std::string& bytes, unsigned char* buffer, int64_t* len) {
  // Only the first element's length is delivered, so any bytes after it in the value are dropped.
  // nullopt means no element could be read from the start.
  const auto size =
      vesk::pdf::firstElementLength(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (!size) return VESK_PDF_E_CONTENTS;
  return deliver(bytes.data(), *size, buffer, len);
}

// GetSignaturePKCS7 and GetSignaturePKCS1 both come here, so they return the same bytes.
int deliverContents(const char* path, int n, unsigned char* buffer, int64_t* len) {
  if (!len) return VESK_E_ARGUMENT;
  const Lookup l = lookup(path, n);
  if (l.code) return l.code;
  if (!l.signature->contents) return VESK_PDF_E_NO_ENTRY;
  return deliverElement(*l.signature->contents, buffer, len);
}

int deliverField(const char* path, int n, const char* key, unsigned char* buffer, int* len, TextForm form) {
  if (!key || !len) return VESK_E_ARGUMENT;
  const bool contents = vesk::equalsIgnoringAsciiCase(key, "CONTENTS");
  // The key is checked against an empty record first, so an unknown key is VESK_E_ARGUMENT before
  // the file is scanned at all.
  if (!contents && !textEntry(SignatureRecord{}, key)) return VESK_E_ARGUMENT;
  const Lookup l = lookup(path, n);
  if (l.code) return l.code;
  // The delivered length counts one NUL after the value, so "Paris" needs a capacity of at least
  // 6.
  std::string value;
  if (contents) {
    // A missing entry sets `*len` to 0; the other errors leave it as the caller set it.
    if (!l.signature->contents) {
      *len = 0;
      return VESK_PDF_E_NO_ENTRY;
    }
    value = lowerHex(*l.signature->contents);
  } else {
    const TextEntry entry = *textEntry(*l.signature, key);
    if (!*entry.value) {
      *len = 0;
      return VESK_PDF_E_NO_ENTRY;
    }
    value = inForm(**entry.value, entry.pdfText, form);
  }
  // The text may hold NUL characters of its own: the length tells where it ends.
  return deliver(value.c_str(), value.size() + 1, buffer, len);
}

}  // namespace

extern "C" {

// The whole document is scanned. A count above INT_MAX cannot be returned as a count and is
// answered as damaged.
int GetNumSignature(const char* path) {
  return run([&]() -> int {
    if (!path || !*path) return VESK_E_ARGUMENT;
    const auto doc = vesk::pdf::scanDocument(path);
    if (doc->error) return doc->error;
    return doc->signatures.size() > static_cast<size_t>(INT_MAX) ? VESK_PDF_E_DAMAGED
                                                                 : static_cast<int>(doc->signatures.size());
  });
}

int GetSignatureField(const char* path, int n, const char* key, unsigned char* buffer, int* len) {
  return run([&] { return deliverField(path, n, key, buffer, len, TextForm::Latin1); });
}

int GetSignatureFieldUTF8(const char* path, int n, const char* key, unsigned char* buffer, int* len) {
  return run([&] { return deliverField(path, n, key, buffer, len, TextForm::Utf8); });
}

int GetSignatureBlob(const char* path, int n, unsigned char* buffer, int64_t* len) {
  return run([&]() -> int {
    if (!len) return VESK_E_ARGUMENT;
    const Lookup l = lookup(path, n);
    if (l.code) return l.code;
    // Both ranges must lie within the scanned file's size before the total is formed or any byte
    // is read.
    if (!l.signature->byteRange || !vesk::pdf::rangesInFile(*l.signature->byteRange, l.doc->identity.size))
      return VESK_PDF_E_BYTE_RANGE;
    const auto [a, b, c, d] = *l.signature->byteRange;
    // The sum is formed in 64 bits. With b = 1000 and d = 500, the blob is 1500 bytes: b bytes
    // from offset a, then d bytes from offset c.
    const uint64_t total = static_cast<uint64_t>(b) + static_cast<uint64_t>(d);
    // A size query is answered from the scan without opening the file again.
    if (!buffer) return deliver(nullptr, total, nullptr, len);
    if (*len < 0 || static_cast<uint64_t>(*len) < total) return VESK_E_CAPACITY;
    // The file is reopened by path; the stamp comparison that follows is what ties these bytes to
    // the scanned file.
    const vesk::UniqueFd fd = vesk::openRegularFile(path);
    if (!fd.valid()) return VESK_PDF_E_FILE;
    // The ranges were checked against the file that was scanned; read only from that file.
    const auto now = vesk::stampOfOpenFile(fd.get());
    // The first range fills the buffer's start and the second follows directly at offset b. A
    // missing stamp, a changed file or a short read gives VESK_PDF_E_FILE, with `*len` unchanged.
    if (!now || !vesk::sameVersion(l.doc->identity, *now) ||
        !vesk::preadAll(fd.get(), buffer, static_cast<size_t>(b), a) ||
        !vesk::preadAll(fd.get(), buffer + b, static_cast<size_t>(d), c))
      return VESK_PDF_E_FILE;
    *len = static_cast<int64_t>(total);
    return VESK_OK;
  });
}

int CheckSignatureByteRange(const char* path, int n) {
  return run([&]() -> int {
    const Lookup l = lookup(path, n);
    if (l.code) return l.code;
    // Lookup errors come first; the rest of the judgement is byteRangeFrame's, against the size
    // the document was scanned at.
    return vesk::pdf::byteRangeFrame(*l.signature, l.doc->identity.size);
  });
}

int GetSignaturePKCS7(const char* path, int n, unsigned char* buffer, int64_t* len) {
  return run([&] { return deliverContents(path, n, buffer, len); });
}

int GetSignaturePKCS1(const char* path, int n, unsigned char* buffer, int64_t* len) {
  return run([&] { return deliverContents(path, n, buffer, len); });
}

int GetSignaturePKCS1Cert(const char* path, int n, int index, unsigned char* buffer, int64_t* len) {
  return run([&]() -> int {
    // `index` counts from zero within this signature's certificates. Each certificate is cut to
    // its first ASN.1 element, as the contents are.
    if (!len || index < 0) return VESK_E_ARGUMENT;
    const Lookup l = lookup(path, n);
    if (l.code) return l.code;
    if (static_cast<size_t>(index) >= l.signature->certs.size()) return VESK_PDF_E_NO_ENTRY;
    return deliverElement(l.signature->certs[static_cast<size_t>(index)], buffer, len);
  });
}

}  // extern "C"
