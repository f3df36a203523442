#ifndef VESK_PDF_DECODEDSTREAM_H
#define VESK_PDF_DECODEDSTREAM_H

// Streams decoded within a fixed size. A few hundred kilobytes of Flate data inflate to gigabytes;
// decoding stops as soon as a stream passes kMaxDecodedStream, before its bytes are held, so what
// a document costs follows what it holds rather than what its streams claim.

#include <podofo/podofo.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::pdf {

// The most bytes one stream may decode to. Object streams of real documents rarely reach a few
// megabytes, and a cross-reference stream of this size lists some four million objects.
constexpr size_t kMaxDecodedStream = 32u << 20;

// Receives what a decoder writes: keeps it (or only counts it) up to `limit` bytes and drops what
// comes beyond. It throws nothing: PoDoFo's Flate decoder does not release its zlib state when a
// write fails (some 40 KB each time), so the decoding is stopped from the input side instead.
class BoundedOutput : public PoDoFo::PdfOutputStream {
 public:
  explicit BoundedOutput(bool keep, size_t limit = kMaxDecodedStream) : m_keep(keep), m_limit(limit) {}

  PoDoFo::pdf_long Write(const char* buffer, PoDoFo::pdf_long length) override;
  void Close() override {}

  // Writes into `bytes` (cleared; the memory it holds is used first).
  void reuse(std::string bytes) {
    m_bytes = std::move(bytes);
    m_bytes.clear();
  }
  // Hands what is written, within the limit, to `take` instead of keeping it; `take` must not
  // throw.
  void forward(std::function<void(std::string_view)> take) { m_forward = std::move(take); }
  bool overflowed() const { return m_overflowed; }
  size_t size() const { return m_size; }
  std::string take() { return std::move(m_bytes); }

 private:
  bool m_keep;
  size_t m_limit;
  bool m_overflowed = false;
  size_t m_size = 0;
  std::string m_bytes;
  std::function<void(std::string_view)> m_forward;
};

// One zlib inflater for stream after stream of a document. PoDoFo's Flate decoder makes a zlib
// state and its 32 KiB window for every stream, and frees them again: for a form whose hundred
// thousand fields each stand in an object stream of their own, those allocations among the
// document's small objects took more time than the rest of reading it. Made at its first use.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates `size` bytes of Flate data into `out`, as PoDoFo's Flate decoder without a predictor
  // does: what follows the end of the compressed data is ignored, data that ends early gives what
  // it holds, and false where zlib finds the data broken (or has no memory). No more input is
  // given once `out` overflowed.
  bool inflate(const char* raw, size_t size, BoundedOutput& out);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// The stream data `raw` of `object` decoded with the object's filters, as PoDoFo decodes it.
// Decoded: the bytes in *out (when not NULL; the memory *out held is written over, so that a caller
// decoding stream after stream touches its memory once) and their count in *decodedSize (when not
// NULL).
// TooLarge: they pass `limit`. Unreadable: PoDoFo's own decoding fails on them (an unknown filter,
// broken Flate data), and will fail alike.
// With `inflater`, a stream whose one filter is /FlateDecode, with no parameters a predictor would
// read, is inflated with it instead of PoDoFo's decoder, to the same bytes.
enum class Decoding { Decoded, TooLarge, Unreadable };
Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      std::string* out, size_t* decodedSize = nullptr, Inflater* inflater = nullptr);
// The same, the decoded bytes handed to `take` in pieces as they come rather than kept, for a
// reader that needs them once: the pieces it was given may pass `limit` before TooLarge is known.
// `take` must not throw (a Flate decoder whose output fails keeps its memory).
Decoding decodeWithin(const PoDoFo::PdfObject& object, const char* raw, size_t size, size_t limit,
                      const std::function<void(std::string_view)>& take, Inflater* inflater = nullptr);

// The decoded bytes of a stream object of a loaded document, or nothing when they pass
// kMaxDecodedStream. PoDoFo's errors (an unknown filter, broken data) are thrown: its decoders
// fail on them as when PoDoFo decodes the stream itself.
std::optional<std::string> decodedStream(const PoDoFo::PdfObject& object);

}  // namespace vesk::pdf

#endif
