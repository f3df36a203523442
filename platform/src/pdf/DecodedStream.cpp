#include "pdf/DecodedStream.h"

#include <algorithm>
#include <memory>

namespace vesk::pdf {

using PoDoFo::PdfError;

namespace {

// Decoders are given the data in pieces, and none after the output passed the limit: a piece of
// Flate data inflates to a thousand times its size at most, so decoding ends a few megabytes past
// the limit.
constexpr size_t kPiece = 4096;

}  // namespace

PoDoFo::pdf_long BoundedOutput::Write(const char* buffer, PoDoFo::pdf_long length) {
  if (length <= 0) return 0;
  const size_t n = static_cast<size_t>(length);
  if (n > m_limit - m_size) {
    m_overflowed = true;
    m_size = m_limit;
    m_bytes.clear();
    return length;
  }
  if (m_keep) m_bytes.append(buffer, n);
  m_size += n;
  return length;
}

Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      std::string* out, size_t* decodedSize) {
  BoundedOutput sink(out != nullptr, std::min(limit, kMaxDecodedStream));
  if (out) sink.reuse(std::move(*out));
  try {
    const PoDoFo::TVecFilters filters = PoDoFo::PdfFilterFactory::CreateFilterList(&object);
    if (filters.empty()) {
      sink.Write(raw, static_cast<PoDoFo::pdf_long>(size));
    } else {
      const std::unique_ptr<PoDoFo::PdfOutputStream> decoder(PoDoFo::PdfFilterFactory::CreateDecodeStream(
          filters, &sink, object.IsDictionary() ? &object.GetDictionary() : nullptr));
      for (size_t at = 0; at < size && !sink.overflowed(); at += kPiece)
        decoder->Write(raw + at, static_cast<PoDoFo::pdf_long>(std::min(kPiece, size - at)));
      // Ends the decoders, which releases their state, whether the output passed the limit or not.
      decoder->Close();
    }
  } catch (const PdfError& e) {
    if (sink.overflowed()) return Decoding::TooLarge;
    if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) throw;
    return Decoding::Unreadable;
  }
  if (sink.overflowed()) return Decoding::TooLarge;
  if (decodedSize) *decodedSize = sink.size();
  if (out) *out = sink.take();
  return Decoding::Decoded;
}

std::optional<std::string> decodedStream(const PoDoFo::PdfObject& object) {
  // The data as the document holds it, decrypted: what PoDoFo's own decoding starts from.
  const PoDoFo::PdfStream* stream = object.GetStream();
  const auto* data = dynamic_cast<const PoDoFo::PdfMemStream*>(stream);
  if (!data) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidHandle);
  std::string out;
  switch (decodeWithin(object, data->Get(),
                       static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, data->GetLength())),
                       kMaxDecodedStream, &out)) {
    case Decoding::Decoded:
      return out;
    case Decoding::TooLarge:
      return std::nullopt;
    case Decoding::Unreadable:
      break;
  }
  PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidStream, "stream does not decode");
}

}  // namespace vesk::pdf
