#ifndef VESK_PDF_PARSEBOUNDS_H
#define VESK_PDF_PARSEBOUNDS_H

// The bounds one document is read within, kept where it is read rather than guessed beforehand:
// - the file's bytes that PoDoFo's tokenizer takes are counted for nesting by the device it reads
//   through (pdf/HeaderInputDevice.h);
// - an object stream is decoded within kMaxDecodedStream when one of its objects is first used, and
//   its objects are checked before any is parsed (pdf/ObjectStreams.h);
// - the object streams of a document together decode to at most kObjectStreamRatio times the
//   file's size and kObjectStreamAllowance more. PoDoFo's reader takes seconds and hundreds of
//   megabytes for a few megabytes of small objects (an array of two million zeros: 26 s and 360 MB),
//   which a file of five kilobytes can hold compressed. Object streams of written text compress
//   some four times and hold a fraction of a document's bytes, but those of many alike objects
//   compress far more: the 200,000 page dictionaries of a generated document decode to 14 times
//   its file, and a call that walks the page tree decodes them all. Flate data reaches a thousand.
//   Each stream spends this room once, the first time it is decoded. Only a few decoded streams
//   are kept (pdf/ObjectStreams.h); one needed again after it was dropped is decoded again without
//   spending it, and such decoding again may cost as much as the room was at first: beyond that no
//   decoded stream is dropped any more, so that no walk makes the same streams decode without end.
// - reading one object can mean reading another first (a stream's /Length or /Filter, the object
//   stream an object is stored in), and that one a third: such readings nest at most
//   kMaxReadingDepth deep, counted here (Reading), so that no file decides how deep the native stack
//   goes. The links of a chain of references (an object whose value is a reference) count among
//   them (Links), so that no file decides how long a lookup goes on either.
// PoDoFo leaves some failures of single objects unreported; a bound that stopped a read is
// remembered here, and the whole document counts as damaged for the call that made it.
//
// Every stream of the document is a SafeMemStream (pdf/SafeMemStream.h) made here (PoDoFo asks the document's
// stream factory for each).

#include <podofo/podofo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vesk::pdf {

constexpr uint64_t kObjectStreamRatio = 32;
constexpr uint64_t kObjectStreamAllowance = 256 * 1024;

// Readings of objects that nest, each because the one outside it needs it. A sound document needs
// five at most: a stream, the object its /Length names, stored in an object stream, that object
// stream, its stream data and its own /Length, which the format keeps out of object streams. Each
// level takes some two kilobytes of native stack.
constexpr int kMaxReadingDepth = 16;

class ParseBounds : public PoDoFo::PdfVecObjects::StreamFactory {
 public:
  ParseBounds() = default;
  ParseBounds(const ParseBounds&) = delete;
  ParseBounds& operator=(const ParseBounds&) = delete;

  PoDoFo::PdfStream* CreateStream(PoDoFo::PdfObject* parent) override;

  // `fileSize`: the bytes of the file the document is read from.
  void setFileSize(int64_t fileSize) {
    m_objectStreamRoom =
        kObjectStreamRatio * static_cast<uint64_t>(std::max<int64_t>(0, fileSize)) + kObjectStreamAllowance;
    m_redecodingRoom = m_objectStreamRoom;
  }
  // What the document's object streams may still decode to, and the bytes one of them took.
  uint64_t objectStreamRoom() const { return m_objectStreamRoom; }
  void spendObjectStream(uint64_t bytes) { m_objectStreamRoom -= std::min(bytes, m_objectStreamRoom); }
  // The bytes of a stream decoded again; false once decoding again has cost more than the room was
  // at first.
  bool spendRedecoding(uint64_t bytes) {
    if (bytes > m_redecodingRoom) {
      m_redecodingRoom = 0;
      return false;
    }
    m_redecodingRoom -= bytes;
    return true;
  }

  // A read went beyond a bound; the document is damaged whatever PoDoFo made of the failure.
  void refuse() { m_refused = true; }
  bool refused() const { return m_refused; }

  // The reading of one object (its value, its stream data, or the object stream that holds it), for
  // as long as it lives. Made inside kMaxReadingDepth others, it refuses the document and throws
  // ePdfError_InvalidDataType instead.
  class Reading {
   public:
    explicit Reading(ParseBounds& bounds);
    ~Reading() { --m_bounds.m_readingDepth; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    ParseBounds& m_bounds;
  };

  // The links of a chain of references being followed (a reference naming an object that is itself
  // a reference, and so on, pdf/ObjectLookup.h's resolved()): each link is a reading, the next one
  // nested in it, for as long as the chain is followed. add() past kMaxReadingDepth refuses the
  // document and throws as Reading does, so a long chain or a loop ends.
  class Links {
   public:
    explicit Links(ParseBounds& bounds) : m_bounds(bounds) {}
    ~Links() { m_bounds.m_readingDepth -= m_count; }
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    void add();

   private:
    ParseBounds& m_bounds;
    int m_count = 0;
  };

 private:
  // One reading more, or the document refused and ePdfError_InvalidDataType thrown.
  void enter();

  bool m_refused = false;
  int m_readingDepth = 0;
  uint64_t m_objectStreamRoom = kObjectStreamAllowance;
  uint64_t m_redecodingRoom = kObjectStreamAllowance;
};

}  // namespace vesk::pdf

#endif
