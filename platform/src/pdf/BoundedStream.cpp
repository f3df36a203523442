#include "pdf/BoundedStream.h"

#include "pdf/DecodedStream.h"
#include "pdf/NestingLexer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::pdf {
namespace {

// The highest object number that an entry of the cross-reference stream `xref` lists, its data
// `decoded` bytes long: its /Index pairs (or 0 and /Size) taken in order, as far as the data holds
// entries of /W's width. -1 when it lists none.
int64_t highestListed(const PoDoFo::PdfObject& xref, size_t decoded) {
  const PoDoFo::PdfDictionary& dict = xref.GetDictionary();
  const PoDoFo::PdfObject* w = dict.GetKey("W");
  if (!w || !w->IsArray() || w->GetArray().size() != 3) return -1;
  uint64_t width = 0;
  for (const PoDoFo::PdfObject& field : w->GetArray()) {
    if (!field.IsNumber() || field.GetNumber() < 0 || field.GetNumber() > 16) return -1;
    width += static_cast<uint64_t>(field.GetNumber());
  }
  if (width == 0) return -1;
  uint64_t entries = decoded / width;
  std::vector<int64_t> index;
  if (const PoDoFo::PdfObject* pairs = dict.GetKey("Index"); pairs && pairs->IsArray()) {
    for (const PoDoFo::PdfObject& n : pairs->GetArray()) index.push_back(n.IsNumber() ? n.GetNumber() : -1);
  } else if (const PoDoFo::PdfObject* size = dict.GetKey("Size"); size && size->IsNumber()) {
    index = {0, size->GetNumber()};
  }
  int64_t highest = -1;
  for (size_t i = 0; i + 1 < index.size() && entries > 0; i += 2) {
    const int64_t first = index[i], count = index[i + 1];
    if (first < 0 || count <= 0) continue;
    const uint64_t taken = std::min<uint64_t>(entries, static_cast<uint64_t>(count));
    entries -= taken;
    if (static_cast<uint64_t>(first) > static_cast<uint64_t>(INT64_MAX) - taken) return INT64_MAX;
    highest = std::max(highest, first + static_cast<int64_t>(taken) - 1);
  }
  return highest;
}

}  // namespace

// PoDoFo loads a stream's data between BeginAppend and EndAppend; when reading the data fails (an
// encrypted stream whose padding does not decrypt, say) it never ends the append, and PdfMemStream
// keeps the writer it began with. The append is ended here, without touching the parent object,
// which is being destroyed.
BoundedStream::~BoundedStream() {
  if (!m_bAppend) return;
  m_pParent = nullptr;
  try {
    PdfMemStream::EndAppendImpl();
  } catch (const PoDoFo::PdfError&) {
  }
}

const char* BoundedStream::GetInternalBuffer() const {
  return within() ? PdfMemStream::GetInternalBuffer() : "";
}

PoDoFo::pdf_long BoundedStream::GetInternalBufferSize() const {
  return within() ? PdfMemStream::GetInternalBufferSize() : 0;
}

bool BoundedStream::within() const {
  if (m_checked || !m_bounds.loading()) return m_within;
  m_checked = true;
  if (!m_pParent) return m_within;
  const char* raw = PdfMemStream::GetInternalBuffer();
  const size_t size =
      static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, PdfMemStream::GetInternalBufferSize()));
  // A cross-reference stream holds binary entries, which PoDoFo never tokenizes; every other stream
  // decoded while loading is read as an object stream, whatever its dictionary says.
  // (PoDoFo marks its class for cross-reference streams as internal; it is what its loader uses.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool crossReference = dynamic_cast<const PoDoFo::PdfXRefStreamParserObject*>(m_pParent) != nullptr;
#pragma GCC diagnostic pop
  std::string data;
  const size_t limit =
      crossReference
          ? kMaxDecodedStream
          : static_cast<size_t>(std::min<uint64_t>(m_bounds.objectStreamRoom(), kMaxDecodedStream));
  size_t decoded = 0;
  const Decoding decoding =
      decodeWithin(*m_pParent, raw, size, limit, crossReference ? nullptr : &data, &decoded);
  m_within = decoding != Decoding::TooLarge;
  if (decoding == Decoding::Decoded && crossReference)
    m_bounds.noteListed(highestListed(*m_pParent, decoded));
  if (decoding == Decoding::Decoded && !crossReference) {
    m_bounds.spendObjectStream(data.size());
    // /N and /First as PoDoFo has just read them for the same stream.
    m_within = objectStreamWithinBounds(data, m_pParent->GetIndirectKeyAsLong("N", 0),
                                        m_pParent->GetIndirectKeyAsLong("First", 0));
  }
  if (!m_within) m_bounds.refuse();
  return m_within;
}

}  // namespace vesk::pdf
