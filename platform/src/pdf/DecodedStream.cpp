#include "pdf/DecodedStream.h"

#include <algorithm>
#include <memory>

namespace vesk::pdf {

using PoDoFo::PdfError;

PoDoFo::pdf_long BoundedOutput::Write(const char* buffer, PoDoFo::pdf_long length) {
  if (length <= 0) return 0;
  const size_t n = static_cast<size_t>(length);
  if (n > m_limit - m_size) {
    m_overflowed = true;
    // PoDoFo's decoders pass a PdfError on, after they have let go of their state.
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_ValueOutOfRange, "decoded stream too large");
  }
  if (m_keep) m_bytes.append(buffer, n);
  m_size += n;
  return length;
}

Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      std::string* out) {
  BoundedOutput sink(out != nullptr, std::min(limit, kMaxDecodedStream));
  try {
    const PoDoFo::TVecFilters filters = PoDoFo::PdfFilterFactory::CreateFilterList(&object);
    if (filters.empty()) {
      sink.Write(raw, static_cast<PoDoFo::pdf_long>(size));
    } else {
      const std::unique_ptr<PoDoFo::PdfOutputStream> decoder(PoDoFo::PdfFilterFactory::CreateDecodeStream(
          filters, &sink, object.IsDictionary() ? &object.GetDictionary() : nullptr));
      decoder->Write(raw, static_cast<PoDoFo::pdf_long>(size));
      decoder->Close();
    }
  } catch (const PdfError& e) {
    if (sink.overflowed()) return Decoding::TooLarge;
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw;
    return Decoding::Unreadable;
  }
  if (out) *out = sink.take();
  return Decoding::Decoded;
}

std::optional<std::string> decodedStream(const PoDoFo::PdfObject& object) {
  BoundedOutput sink(true);
  try {
    object.GetStream()->GetFilteredCopy(&sink);
  } catch (const PdfError&) {
    if (sink.overflowed()) return std::nullopt;
    throw;
  }
  return sink.take();
}

}  // namespace vesk::pdf
