#include "pdf/DecodedStream.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace vesk::pdf {

using PoDoFo::PdfError;

namespace {

// Decoders are given the data in pieces, and none after the output passed the limit: a piece of
// Flate data inflates to a thousand times its size at most, so decoding ends a few megabytes past
// the limit.
constexpr size_t kPiece = 4096;

// Whether PoDoFo would decode the stream with its Flate filter alone and no predictor: /Filter
// names FlateDecode once, and the parameters its predictor reads (those of a direct /DecodeParms
// dictionary, else the stream's own dictionary) name none of theirs. PoDoFo's predictor refuses
// some values of those even when it would not predict.
bool plainFlate(const PoDoFo::PdfObject& object, const PoDoFo::TVecFilters& filters) {
  if (filters.size() != 1 || filters.front() != PoDoFo::ePdfFilter_FlateDecode || !object.IsDictionary())
    return false;
  const PoDoFo::PdfDictionary* parameters = &object.GetDictionary();
  if (const PoDoFo::PdfObject* given = parameters->GetKey("DecodeParms"); given && given->IsDictionary())
    parameters = &given->GetDictionary();
  for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns"})
    if (parameters->HasKey(key)) return false;
  return true;
}

}  // namespace

struct Inflater::State {
  z_stream stream{};
  bool ready = false;
  char out[16384];
};

Inflater::Inflater() = default;

Inflater::~Inflater() {
  if (m_state && m_state->ready) inflateEnd(&m_state->stream);
}

bool Inflater::inflate(const char* raw, size_t size, BoundedOutput& out) {
  if (!m_state) m_state = std::make_unique<State>();
  z_stream& z = m_state->stream;
  if (!m_state->ready) {
    if (inflateInit(&z) != Z_OK) return false;
    m_state->ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return false;
  }
  for (size_t at = 0; at < size && !out.overflowed(); at += kPiece) {
    const size_t piece = std::min(kPiece, size - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw + at));
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = reinterpret_cast<Bytef*>(m_state->out);
      z.avail_out = sizeof m_state->out;
      const int result = ::inflate(&z, Z_NO_FLUSH);
      if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) return false;
      out.Write(m_state->out, static_cast<PoDoFo::pdf_long>(sizeof m_state->out - z.avail_out));
    } while (z.avail_out == 0);
  }
  return true;
}

PoDoFo::pdf_long BoundedOutput::Write(const char* buffer, PoDoFo::pdf_long length) {
  if (length <= 0) return 0;
  const size_t n = static_cast<size_t>(length);
  if (n > m_limit - m_size) {
    m_overflowed = true;
    m_size = m_limit;
    m_bytes.clear();
    return length;
  }
  if (m_forward)
    m_forward(std::string_view(buffer, n));
  else if (m_keep)
    m_bytes.append(buffer, n);
  m_size += n;
  return length;
}

namespace {

// The stream's data decoded into `sink`.
Decoding decodeInto(const PoDoFo::PdfObject& object, const char* raw, size_t size, BoundedOutput& sink,
                    Inflater* inflater) {
  try {
    const PoDoFo::TVecFilters filters = PoDoFo::PdfFilterFactory::CreateFilterList(&object);
    if (filters.empty()) {
      sink.Write(raw, static_cast<PoDoFo::pdf_long>(size));
    } else if (inflater && plainFlate(object, filters)) {
      if (!inflater->inflate(raw, size, sink))
        return sink.overflowed() ? Decoding::TooLarge : Decoding::Unreadable;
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
  return sink.overflowed() ? Decoding::TooLarge : Decoding::Decoded;
}

}  // namespace

Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      std::string* out, size_t* decodedSize, Inflater* inflater) {
  BoundedOutput sink(out != nullptr, std::min(limit, kMaxDecodedStream));
  if (out) sink.reuse(std::move(*out));
  const Decoding result = decodeInto(object, raw, size, sink, inflater);
  if (result != Decoding::Decoded) return result;
  if (decodedSize) *decodedSize = sink.size();
  if (out) *out = sink.take();
  return Decoding::Decoded;
}

Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      const std::function<void(std::string_view)>& take, Inflater* inflater) {
  BoundedOutput sink(false, std::min(limit, kMaxDecodedStream));
  sink.forward(take);
  return decodeInto(object, raw, size, sink, inflater);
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
