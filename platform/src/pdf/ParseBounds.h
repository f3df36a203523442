#ifndef VESK_PDF_PARSEBOUNDS_H
#define VESK_PDF_PARSEBOUNDS_H

// The bounds one document is read within, kept where PoDoFo reads rather than guessed beforehand:
// - the file's bytes that PoDoFo's tokenizer takes are counted for nesting by the device it reads
//   through (pdf/HeaderInputDevice.h);
// - every stream of the document is a BoundedStream made here, and the streams PoDoFo decodes while
//   it loads the document (cross-reference streams and object streams, however the cross-reference
//   data reaches them) are decoded within kMaxDecodedStream first, and an object stream's objects
//   are checked as PoDoFo is about to read them (pdf/NestingLexer.h), before PoDoFo decodes it;
// - the object streams of a document together decode to at most kObjectStreamRatio times the
//   file's size and kObjectStreamAllowance more. PoDoFo's reader takes seconds and hundreds of
//   megabytes for a few megabytes of small objects (an array of two million zeros: 26 s and 360 MB),
//   which a file of five kilobytes can hold compressed; real object streams compress some four
//   times and hold a fraction of a document's bytes.
// PoDoFo leaves some failures of single objects unreported while it loads; a bound that stopped a
// read is remembered here, and the whole document counts as damaged.

#include <podofo/podofo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vesk::pdf {

constexpr uint64_t kObjectStreamRatio = 8;
constexpr uint64_t kObjectStreamAllowance = 256 * 1024;

class ParseBounds : public PoDoFo::PdfVecObjects::StreamFactory {
 public:
  ParseBounds() = default;
  ParseBounds(const ParseBounds&) = delete;
  ParseBounds& operator=(const ParseBounds&) = delete;

  PoDoFo::PdfStream* CreateStream(PoDoFo::PdfObject* parent) override;

  // Brackets PoDoFo's load of the document. PoDoFo's load clears the document's objects, and its
  // stream factory with them, before it reads the first byte: the device calls install() then.
  // `fileSize`: the bytes of the file the document is read from.
  void beginLoad(PoDoFo::PdfVecObjects& objects, int64_t fileSize) {
    m_objects = &objects;
    m_loading = true;
    m_objectStreamRoom =
        kObjectStreamRatio * static_cast<uint64_t>(std::max<int64_t>(0, fileSize)) + kObjectStreamAllowance;
  }
  void install() {
    if (m_objects) m_objects->SetStreamFactory(this);
  }
  void endLoad() {
    m_loading = false;
    install();
  }
  bool loading() const { return m_loading; }

  // What the document's object streams may still decode to, and the bytes one of them took.
  uint64_t objectStreamRoom() const { return m_objectStreamRoom; }
  void spendObjectStream(uint64_t bytes) { m_objectStreamRoom -= std::min(bytes, m_objectStreamRoom); }

  // For a reader that stops PoDoFo where it is about to parse an object: the next Seek of the
  // device is not made but remembered, and PoDoFo is stopped with an error there.
  void stopAtNextSeek() { m_stopAtSeek = true; }
  bool stopsHere(int64_t offset) {
    if (!m_stopAtSeek) return false;
    m_stopAtSeek = false;
    m_stoppedAt = offset;
    return true;
  }
  int64_t stoppedAt() const { return m_stoppedAt; }

  // A read went beyond a bound; the document is damaged whatever PoDoFo made of the failure.
  void refuse() { m_refused = true; }
  bool refused() const { return m_refused; }

 private:
  PoDoFo::PdfVecObjects* m_objects = nullptr;
  bool m_loading = false;
  bool m_refused = false;
  uint64_t m_objectStreamRoom = 0;
  bool m_stopAtSeek = false;
  int64_t m_stoppedAt = -1;
};

}  // namespace vesk::pdf

#endif
