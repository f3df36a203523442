#include "pdf/ObjectStreams.h"

#include "pdf/DecodedStream.h"
#include "pdf/NestingLexer.h"
#include "pdf/ObjectLookup.h"
#include "pdf/ViewInputDevice.h"

#include <algorithm>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfObject;

// A non-negative integer entry of the stream's dictionary, as qpdf reads it (references resolved).
bool countEntry(PoDoFo::PdfVecObjects& objects, const PdfObject& stream, const char* key, int64_t* out) {
  const PdfObject* o = indirectKey(objects, stream, key);
  if (!o || !o->IsNumber() || o->GetNumber() < 0) return false;
  *out = o->GetNumber();
  return true;
}

}  // namespace

bool ObjectStreams::storedInObjectStream(const PdfObject* value) const {
  const auto stored = [this](const PdfObject& o) {
    if (!o.IsReference()) return false;
    const XrefEntry* e = m_table.find(o.GetReference().ObjectNumber(), o.GetReference().GenerationNumber());
    return e && e->kind == XrefEntry::Kind::Compressed;
  };
  if (!value) return false;
  if (stored(*value)) return true;
  // PoDoFo looks up the references of a /Filter array one by one.
  if (value->IsArray())
    for (const PdfObject& element : value->GetArray())
      if (stored(element)) return true;
  return false;
}

void ObjectStreams::parse(uint32_t number, uint32_t stream, uint32_t index, PoDoFo::PdfVariant& target) {
  const std::optional<std::string_view> object = bytes(number, stream, index);
  if (!object) return;
  PoDoFo::PdfTokenizer tokenizer(PoDoFo::PdfRefCountedInputDevice(new ViewInputDevice(*object)), m_buffer);
  // The objects of a stream are encrypted with it, never one by one.
  tokenizer.GetNextVariant(target, nullptr);
}

std::optional<std::string_view> ObjectStreams::bytes(uint32_t number, uint32_t stream, uint32_t index) {
  Decoded& s = decoded(stream);
  const auto& table = s.table;
  size_t place = index;
  if (index >= table.size() || table[index].first != number) {
    if (s.byNumber.empty() && !table.empty()) {
      s.byNumber.reserve(table.size());
      for (size_t i = 0; i < table.size(); ++i)
        s.byNumber.emplace_back(table[i].first, static_cast<uint32_t>(i));
      std::sort(s.byNumber.begin(), s.byNumber.end());
    }
    const auto found = std::lower_bound(s.byNumber.begin(), s.byNumber.end(), std::make_pair(number, 0u));
    if (found == s.byNumber.end() || found->first != number) return std::nullopt;
    place = found->second;
  }
  const uint64_t start = s.first + table[place].second;
  if (start >= s.data.size())
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_NoObject, "object outside its stream");
  return std::string_view(s.data).substr(start);
}

ObjectStreams::Decoded& ObjectStreams::decoded(uint32_t stream) {
  const auto known = m_streams.find(stream);
  if (known != m_streams.end()) {
    m_recent.splice(m_recent.begin(), m_recent, known->second.recent);
    return known->second;
  }
  if (std::find(m_decoding.begin(), m_decoding.end(), stream) != m_decoding.end())
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_BrokenFile, "object stream depends on itself");
  const ParseBounds::Reading reading(m_bounds);
  m_decoding.push_back(stream);
  struct Done {
    std::vector<uint32_t>& decoding;
    ~Done() { decoding.pop_back(); }
  } done{m_decoding};
  Decoded fresh = decode(stream);
  m_recent.push_front(stream);
  fresh.recent = m_recent.begin();
  Decoded* made = nullptr;
  try {
    made = &m_streams.emplace(stream, std::move(fresh)).first->second;
  } catch (...) {
    m_recent.pop_front();
    throw;
  }
  while (!m_keepAll && m_streams.size() > kKeptStreams) {
    m_streams.erase(m_recent.back());
    m_recent.pop_back();
  }
  return *made;
}

bool ObjectStreams::spent(uint32_t stream) const {
  const size_t word = stream / 64;
  return word < m_spent.size() && (m_spent[word] >> (stream % 64) & 1) != 0;
}

void ObjectStreams::markSpent(uint32_t stream) {
  const size_t word = stream / 64;
  if (m_spent.size() <= word) m_spent.resize(word + 1);
  m_spent[word] |= uint64_t{1} << (stream % 64);
}

ObjectStreams::Decoded ObjectStreams::decode(uint32_t stream) {
  Decoded s;
  // An object listed in what is no object stream is no object of the document: qpdf warns and
  // reads null, poppler reads null or rebuilds the table. Which object the writer meant is not
  // guessed, and no call answers for a document it could not read whole.
  const auto notAStream = [this] {
    m_bounds.refuse();
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "object listed in no object stream");
  };
  const XrefEntry* entry = m_table.find(stream, 0);
  if (!entry || entry->kind != XrefEntry::Kind::InUse) notAStream();
  std::unique_ptr<PdfObject> apart;
  const PdfObject* object = lookAt(m_objects, PoDoFo::PdfReference(stream, 0), &apart);
  if (!object || !object->IsDictionary()) notAStream();
  // What decoding the stream reads stands outside object streams, as the format wants it for
  // /Length: each such object would mean decoding another object stream first, and that one a
  // third, as deep as the file chains them.
  for (const char* key : {"Length", "N", "First", "Filter", "DecodeParms"}) {
    if (storedInObjectStream(object->GetDictionary().GetKey(key))) {
      m_bounds.refuse();
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType,
                              "what decoding an object stream reads stands in an object stream");
    }
  }
  const PdfObject* type = object->GetDictionary().GetKey("Type");
  int64_t count = 0, first = 0;
  if (!type || !type->IsName() || type->GetName() != PoDoFo::PdfName("ObjStm") ||
      !countEntry(m_objects, *object, "N", &count) || !countEntry(m_objects, *object, "First", &first) ||
      !object->HasStream())
    notAStream();

  const auto* raw = dynamic_cast<const PoDoFo::PdfMemStream*>(object->GetStream());
  if (!raw) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_InvalidHandle);
  // Decoded again, the stream gives the bytes it gave within the room before.
  const bool again = spent(stream);
  const size_t limit =
      again ? kMaxDecodedStream
            : static_cast<size_t>(std::min<uint64_t>(m_bounds.objectStreamRoom(), kMaxDecodedStream));
  switch (decodeWithin(*object, raw->Get(),
                       static_cast<size_t>(std::max<PoDoFo::pdf_long>(0, raw->GetLength())), limit, &s.data,
                       nullptr, &m_inflater)) {
    case Decoding::Decoded:
      break;
    case Decoding::TooLarge:
      m_bounds.refuse();
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "object stream beyond the bounds");
    case Decoding::Unreadable:
      PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidStream, "object stream does not decode");
  }
  if (!again) {
    m_bounds.spendObjectStream(s.data.size());
    markSpent(stream);
  } else if (!m_bounds.spendRedecoding(s.data.size())) {
    m_keepAll = true;
  }
  if (!objectStreamWithinBounds(s.data, count, first)) {
    m_bounds.refuse();
    PODOFO_RAISE_ERROR_INFO(PoDoFo::ePdfError_InvalidDataType, "object stream beyond the bounds");
  }
  s.table = objectStreamTable(s.data, count);
  s.first = static_cast<uint64_t>(first);
  return s;
}

}  // namespace vesk::pdf
