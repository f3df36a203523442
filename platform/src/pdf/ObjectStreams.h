#ifndef VESK_PDF_OBJECTSTREAMS_H
#define VESK_PDF_OBJECTSTREAMS_H

// The object streams of one document, decoded when one of their objects is used. The few used last
// (kKeptStreams) are kept decoded for the objects that follow, and the stream objects themselves
// are looked at apart: a form whose hundred thousand fields each stand in an object stream of
// their own costs a handful of streams, not a hundred thousand kept for the document's life. A
// stream needed again after it was dropped is decoded again, within the bounds of ParseBounds.h.
// Only an object the cross-reference data lists in use and uncompressed, at generation 0, whose
// dictionary says /Type /ObjStm with /N and /First, is read as an object stream, so no page, no
// non-stream and no object stream inside another is ever taken apart as one; an object listed in
// anything else makes the document damaged for the call that uses it.
// The objects a stream holds are looked up by the number its table gives them, at the index the
// cross-reference data names or else wherever the table first lists the number (found by number, so
// that a document whose indices are all wrong costs what one with right indices costs); one its
// table does not list reads as null.
//
// A stream is decoded within kMaxDecodedStream and the room the document's object streams share
// (pdf/ParseBounds.h), and all its objects are checked for nesting and overlap before any is
// parsed (objectStreamWithinBounds); a stream beyond them makes the document damaged. So does one
// whose /Length, /N, /First, /Filter or /DecodeParms names an object stored in an object stream:
// decoding it would mean decoding that stream first. /Extends is never read: the cross-reference
// data says which stream holds an object.

#include "pdf/DecodedStream.h"
#include "pdf/ParseBounds.h"
#include "pdf/XrefTable.h"

#include <podofo/podofo.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk::pdf {

class ObjectStreams {
 public:
  ObjectStreams(PoDoFo::PdfVecObjects& objects, const XrefTable& table, ParseBounds& bounds)
      : m_objects(objects), m_table(table), m_bounds(bounds) {}
  ObjectStreams(const ObjectStreams&) = delete;
  ObjectStreams& operator=(const ObjectStreams&) = delete;

  // Parses object `number`, which the cross-reference data places at `index` of object stream
  // `stream`, into `target`, which is left null when the stream does not list it. PoDoFo's errors
  // are thrown; so is ePdfError_InvalidDataType, the document refused, for a stream beyond the
  // bounds or an object listed in what is no object stream.
  void parse(uint32_t number, uint32_t stream, uint32_t index, PoDoFo::PdfVariant& target);
  // The decoded bytes of that object, from its start to the end of its stream; nothing when the
  // stream does not list it. The errors of parse(). They stay until another stream is decoded.
  std::optional<std::string_view> bytes(uint32_t number, uint32_t stream, uint32_t index);

 private:
  // How many decoded streams are kept, the most recently used: enough for walks that go back and
  // forth between a few streams (a page tree's nodes and its pages, fields and their widgets).
  static constexpr size_t kKeptStreams = 8;

  struct Decoded {
    std::string data;
    uint64_t first = 0;
    std::vector<std::pair<uint32_t, uint32_t>> table;  // object number, offset from /First
    // The table's places by object number, the first place of a number first; made when an index
    // first misses.
    std::vector<std::pair<uint32_t, uint32_t>> byNumber;
    std::list<uint32_t>::iterator recent;  // its place in m_recent
  };
  Decoded& decoded(uint32_t stream);
  Decoded decode(uint32_t stream);
  // Whether the stream spent the document's room already, the first time it was decoded.
  bool spent(uint32_t stream) const;
  void markSpent(uint32_t stream);
  // Whether `value` (an entry of an object stream's dictionary) names an object that the
  // cross-reference data places in an object stream, itself or as an element of its array.
  bool storedInObjectStream(const PoDoFo::PdfObject* value) const;

  PoDoFo::PdfVecObjects& m_objects;
  const XrefTable& m_table;
  ParseBounds& m_bounds;
  std::unordered_map<uint32_t, Decoded> m_streams;
  // The numbers of the kept streams, the most recently used first.
  std::list<uint32_t> m_recent;
  // A bit per stream number that spent the room; set, a stream decodes again without spending it.
  std::vector<uint64_t> m_spent;
  // Decoding again cost the room it may (ParseBounds::spendRedecoding): every stream decoded from
  // now on is kept.
  bool m_keepAll = false;
  Inflater m_inflater;
  // Streams being decoded: a /Length, /N or /First that leads back into the stream being decoded
  // would decode it again without end.
  std::vector<uint32_t> m_decoding;
  PoDoFo::PdfRefCountedBuffer m_buffer{4096};
};

}  // namespace vesk::pdf

#endif
