#include "OurReading.h"

#include "BlockDigest.h"
#include "CanonicalText.h"

#include <vesk/pdf.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdfview {

namespace {

// PoDoFo keeps a string that starts with the UTF-16BE byte-order mark as code units without it.
std::string bytesOf(const PoDoFo::PdfString& s) {
  if (!s.IsUnicode())
    return s.GetLength() > 0 ? std::string(s.GetString(), static_cast<size_t>(s.GetLength())) : std::string();
  std::string bytes("\xFE\xFF", 2);
  bytes.append(reinterpret_cast<const char*>(s.GetUnicode()), static_cast<size_t>(s.GetUnicodeLength()) * 2);
  return bytes;
}

constexpr size_t kHashBlock = 1 << 20;

}  // namespace

int OurReading::open(const std::string& path) {
  if (const int code = vesk::pdf::PdfSource::open(path, vesk::pdf::PdfPurpose::Read, &m_source)) return code;
  vesk::pdf::ResolvedDocument& doc = m_source->doc();
  // Every object PoDoFo's lookup finds for the entries listed (the lookup its own elements call
  // too), and whatever else the document holds: an /Info PoDoFo made up.
  m_source->table().forEach([&](const vesk::pdf::XrefEntry& e) {
    doc.GetObjects().GetObject(PoDoFo::PdfReference(e.number, e.generation));
  });
  doc.forEachHeld([&](PoDoFo::PdfObject& o) {
    m_objects[static_cast<int>(o.Reference().ObjectNumber())].push_back(o.Reference().GenerationNumber());
  });
  for (auto& [number, generations] : m_objects) std::sort(generations.begin(), generations.end());
  const PoDoFo::PdfDictionary& trailer = doc.GetTrailer()->GetDictionary();
  // An /Info that PoDoFo made up is no object of the file; it may take the number of an entry the
  // file frees, at that entry's next generation, so only its own generation goes.
  const PoDoFo::PdfObject* info = trailer.GetKey("Info");
  if (!m_source->infoIsOwn() && info && info->IsReference()) {
    const auto madeUp = m_objects.find(static_cast<int>(info->GetReference().ObjectNumber()));
    if (madeUp != m_objects.end()) {
      std::vector<int>& generations = madeUp->second;
      generations.erase(
          std::remove(generations.begin(), generations.end(), info->GetReference().GenerationNumber()),
          generations.end());
      if (generations.empty()) m_objects.erase(madeUp);
    }
  }
  const PoDoFo::PdfObject* encrypt = trailer.GetKey("Encrypt");
  if (encrypt && encrypt->IsReference()) {
    m_hasEncrypt = true;
    m_encrypt = encrypt->GetReference();
    std::vector<int>& generations = m_objects[static_cast<int>(m_encrypt.ObjectNumber())];
    if (std::find(generations.begin(), generations.end(), m_encrypt.GenerationNumber()) == generations.end())
      generations.push_back(m_encrypt.GenerationNumber());
  }
  return VESK_OK;
}

std::vector<std::string> OurReading::mapDifferences() const {
  using vesk::pdf::XrefEntry;
  std::set<std::pair<uint32_t, int>> held, listed;
  m_source->doc().forEachHeld([&](PoDoFo::PdfObject& o) {
    held.emplace(o.Reference().ObjectNumber(), o.Reference().GenerationNumber());
  });
  const PoDoFo::PdfDictionary& trailer = m_source->doc().GetTrailer()->GetDictionary();
  if (const PoDoFo::PdfObject* info = trailer.GetKey("Info");
      info && info->IsReference() && !m_source->infoIsOwn())
    held.erase({info->GetReference().ObjectNumber(), info->GetReference().GenerationNumber()});
  std::vector<std::string> out;
  m_source->table().forEach([&](const XrefEntry& e) {
    // An entry in use that names no place in the file is no object.
    if ((e.kind == XrefEntry::Kind::InUse && e.where < 0) ||
        (m_hasEncrypt && e.number == m_encrypt.ObjectNumber() &&
         e.generation == m_encrypt.GenerationNumber()))
      return;
    listed.emplace(e.number, e.generation);
    const PoDoFo::PdfReference ref(e.number, e.generation);
    const PoDoFo::PdfObject* found = m_source->doc().GetObjects().GetObject(ref);
    if (found && (found->Reference().ObjectNumber() != e.number ||
                  found->Reference().GenerationNumber() != e.generation))
      out.push_back("PoDoFo's lookup of " + std::to_string(e.number) + " " + std::to_string(e.generation) +
                    " finds another object");
  });
  for (const auto& [n, g] : held)
    if (!listed.count({n, g})) out.push_back("PoDoFo holds " + std::to_string(n) + " " + std::to_string(g));
  for (const auto& [n, g] : listed)
    if (!held.count({n, g})) out.push_back("PoDoFo lacks " + std::to_string(n) + " " + std::to_string(g));
  return out;
}

std::string OurReading::trailerText(const char* key) {
  const PoDoFo::PdfObject* value = m_source->doc().GetTrailer()->GetDictionary().GetKey(key);
  if (!value || (std::string(key) == "Info" && !m_source->infoIsOwn())) return "-";
  return valueText(*value, 0);
}

bool OurReading::keptApart(int number, int generation) const {
  return m_hasEncrypt && static_cast<int>(m_encrypt.ObjectNumber()) == number &&
         m_encrypt.GenerationNumber() == generation;
}

bool OurReading::load(const PoDoFo::PdfReference& reference) {
  const auto known = m_loaded.find(reference);
  if (known != m_loaded.end()) return known->second;
  const PoDoFo::PdfObject* o = m_source->doc().GetObjects().GetObject(reference);
  bool loaded = o != nullptr;
  // The bounds remember only that some parse went beyond them: one that does so here makes this
  // object unreadable; after one did so before, PoDoFo's own error tells.
  const bool refusedBefore = m_source->refused();
  try {
    if (o) o->HasStream();
  } catch (const PoDoFo::PdfError&) {
    loaded = false;
  } catch (const std::bad_alloc&) {
    loaded = false;
  }
  if (!refusedBefore && m_source->refused()) loaded = false;
  m_loaded[reference] = loaded;
  return loaded;
}

bool OurReading::text(int number, int generation, std::string* out) {
  const PoDoFo::PdfReference reference(static_cast<PoDoFo::pdf_objnum>(number),
                                       static_cast<PoDoFo::pdf_gennum>(generation));
  if (!load(reference)) return false;
  const PoDoFo::PdfObject* o = m_source->doc().GetObjects().GetObject(reference);
  try {
    if (!o->HasStream()) {
      *out = valueText(*o, 0);
      return true;
    }
    std::string text = dictionaryText(o->GetDictionary(), true, 0);
    BlockDigest digest;
    const PoDoFo::PdfStream* stream = o->GetStream();
    // The data as PoDoFo read them: decrypted, not decoded.
    if (const auto* memory = dynamic_cast<const PoDoFo::PdfMemStream*>(stream)) {
      const char* data = memory->Get();
      const size_t length = static_cast<size_t>(memory->GetLength());
      for (size_t done = 0; done < length; done += kHashBlock)
        digest.add(data + done, std::min(kHashBlock, length - done));
    } else {
      char* data = nullptr;
      PoDoFo::pdf_long length = 0;
      stream->GetCopy(&data, &length);
      digest.add(data, static_cast<size_t>(length));
      PoDoFo::podofo_free(data);
    }
    const uint64_t length = digest.length();
    *out = text + " " + streamDataText(length, digest.finishHex());
    return true;
  } catch (const PoDoFo::PdfError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string OurReading::valueText(const PoDoFo::PdfObject& o, int depth) {
  if (depth > kMaxDepth) return kTooDeep;
  if (o.IsNull()) return "null";
  if (o.IsBool()) return o.GetBool() ? "true" : "false";
  if (o.IsNumber()) return std::to_string(o.GetNumber());
  if (o.IsReal()) return realText(o.GetReal());
  if (o.IsName()) return nameText(o.GetName().GetName());
  if (o.IsString() || o.IsHexString()) return stringText(bytesOf(o.GetString()));
  if (o.IsReference())
    return referenceText(o.GetReference().ObjectNumber(), o.GetReference().GenerationNumber());
  if (o.IsArray()) {
    std::string out = "[";
    for (const PoDoFo::PdfObject& e : o.GetArray()) out += " " + valueText(e, depth + 1);
    return out + " ]";
  }
  if (o.IsDictionary()) return dictionaryText(o.GetDictionary(), false, depth);
  return "?";
}

std::string OurReading::dictionaryText(const PoDoFo::PdfDictionary& dictionary, bool isStream, int depth) {
  // PoDoFo sets a stream's /Length to the length of the data it holds (decrypted, and direct
  // where the file has a reference); the data's length stands after the dictionary instead.
  std::map<std::string, std::string> sorted;
  for (const auto& [key, value] : dictionary.GetKeys()) {
    if (isStream && key.GetName() == "Length") continue;
    if (readsAsNull(*value)) continue;
    sorted[nameText(key.GetName())] = valueText(*value, depth + 1);
  }
  std::string out = "<<";
  for (const auto& [key, value] : sorted) out += " " + key + " " + value;
  return out + " >>";
}

bool OurReading::readsAsNull(const PoDoFo::PdfObject& value) {
  if (value.IsNull()) return true;
  if (!value.IsReference()) return false;
  const PoDoFo::PdfReference& ref = value.GetReference();
  if (keptApart(static_cast<int>(ref.ObjectNumber()), ref.GenerationNumber())) return false;
  if (!load(ref)) return true;
  return m_source->doc().GetObjects().GetObject(ref)->IsNull();
}

}  // namespace pdfview
