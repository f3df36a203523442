#include "pdf/BoundedStream.h"

#include "pdf/DecodedStream.h"
#include "pdf/NestingLexer.h"

#include <algorithm>
#include <string>

namespace vesk::pdf {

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
  const Decoding decoding = decodeWithin(*m_pParent, raw, size, limit, crossReference ? nullptr : &data);
  m_within = decoding != Decoding::TooLarge;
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
