#include "pdf/ResolvedDocument.h"

#include "pdf/ApartObject.h"
#include "pdf/CompressedObject.h"
#include "pdf/ContentsWalk.h"
#include "pdf/DictionaryScan.h"
#include "pdf/FileObject.h"
#include "pdf/ObjectStreams.h"
#include "pdf/ParseBounds.h"
#include "pdf/XrefTable.h"

#include <utility>

namespace vesk::pdf {

using PoDoFo::PdfObject;
using PoDoFo::PdfReference;

ResolvedDocument::~ResolvedDocument() = default;

void ResolvedDocument::readFrom(ObjectSource source) {
  m_source = std::move(source);
  // PoDoFo's elements would look up, in PoDoFo's list, objects no call made yet.
  if (!lookupReachesDocuments()) listAll();
}

std::unique_ptr<PdfObject> ResolvedDocument::make(const PdfReference& ref) {
  if (!m_source.table || m_inList) return nullptr;
  const XrefEntry* e = m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber());
  if (!e || sameReference(ref, m_source.excluded)) return nullptr;
  if (e->kind == XrefEntry::Kind::Compressed)
    return std::make_unique<CompressedObject>(GetObjects(), e->number, e->stream(), e->index(),
                                              *m_source.streams);
  // An entry in use that names no place in the file reads as null, as it reads to qpdf and poppler.
  if (e->offset() < 0) return nullptr;
  // Cross-reference streams are never encrypted.
  PoDoFo::PdfEncrypt* encrypt = m_source.table->isSectionStream(e->offset()) ? nullptr : m_source.encrypt;
  return std::make_unique<FileObject>(&GetObjects(), m_source.device, m_source.buffer, ref, e->offset(),
                                      encrypt, *m_source.bounds);
}

PdfObject* ResolvedDocument::reach(const PdfReference& ref) {
  if (m_probe) {
    std::unique_ptr<PdfObject>& made = m_reached[keyOf(ref)];
    if (!made) made = std::make_unique<PdfObject>(ref, PoDoFo::PdfVariant());
    return made.get();
  }
  if (!m_source.table) return nullptr;
  const ReferenceKey key = keyOf(ref);
  if (const auto known = m_reached.find(key); known != m_reached.end()) return known->second.get();
  if (m_released.count(key)) return nullptr;
  if (!m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber())) {
    // A chain of sections that led back into itself left the sections it should have led to
    // unread: the object referred to may well stand there, and no call answers for a document it
    // could not read whole.
    if (m_source.table->looped() && namesObject(ref)) m_source.bounds->refuse();
    return nullptr;
  }
  std::unique_ptr<PdfObject> made = make(ref);
  if (!made) return nullptr;
  PdfObject* object = made.get();
  m_reached.emplace(key, std::move(made));
  return object;
}

std::unique_ptr<PdfObject> ResolvedDocument::readApart(const PdfReference& ref) {
  if (!m_source.table) return nullptr;
  if (!m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber())) {
    if (m_source.table->looped() && namesObject(ref)) m_source.bounds->refuse();
    return nullptr;
  }
  if (m_source.encrypt && !m_inList) {
    if (std::unique_ptr<PdfObject> read = withoutContents(ref)) return read;
  }
  return make(ref);
}

std::unique_ptr<PdfObject> ResolvedDocument::withoutContents(const PdfReference& ref) {
  const XrefEntry* e = m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber());
  PoDoFo::PdfInputDevice* device = m_source.device.Device();
  if (!e || e->kind != XrefEntry::Kind::InUse || e->offset() < 0 ||
      m_source.table->isSectionStream(e->offset()) || sameReference(ref, m_source.excluded) || !device)
    return nullptr;
  device->Seek(e->offset());
  DeviceBytes in(*device);
  if (!objectHeader(in, ref.ObjectNumber(), ref.GenerationNumber()) || in.get() != '<' || in.get() != '<')
    return nullptr;
  std::string text;
  ContentsSpans spans;
  if (!ContentsWalk<DeviceBytes>(in, &text).run(in.position() - 2, &spans)) return nullptr;
  if (spans.own.stringStart < 0 && spans.inField.stringStart < 0) return nullptr;
  // A stream's dictionary is read with its stream, as any other.
  passBlanks(in);
  if (regularRun(in) == "stream") return nullptr;
  return ApartObject::parse(GetObjects(), ref, text, m_source.encrypt);
}

bool ResolvedDocument::peek(const PdfReference& ref, const std::function<bool(ViewBytes&)>& scanView,
                            const std::function<bool(DeviceBytes&)>& scanFile) {
  if (!m_source.table || m_inList || m_reached.count(keyOf(ref))) return false;
  const XrefEntry* e = m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber());
  if (!e || sameReference(ref, m_source.excluded)) return false;
  if (e->kind == XrefEntry::Kind::Compressed) {
    const std::optional<std::string_view> bytes = m_source.streams->bytes(e->number, e->stream(), e->index());
    if (!bytes) return false;
    ViewBytes in(*bytes);
    passBlanks(in);
    return scanView(in);
  }
  PoDoFo::PdfInputDevice* device = m_source.device.Device();
  if (e->offset() < 0 || !device) return false;
  device->Seek(e->offset());
  DeviceBytes in(*device);
  return objectHeader(in, ref.ObjectNumber(), ref.GenerationNumber()) && scanFile(in);
}

bool ResolvedDocument::plainStrings(const PdfReference& ref) const {
  if (!m_source.encrypt) return true;
  const XrefEntry* e =
      m_source.table ? m_source.table->find(ref.ObjectNumber(), ref.GenerationNumber()) : nullptr;
  return e && (e->kind == XrefEntry::Kind::Compressed || m_source.table->isSectionStream(e->offset()));
}

PdfObject* ResolvedDocument::reached(const PdfReference& ref) const {
  const auto known = m_reached.find(keyOf(ref));
  return known != m_reached.end() ? known->second.get() : nullptr;
}

PdfObject* ResolvedDocument::release(const PdfReference& ref) {
  const auto known = m_reached.find(keyOf(ref));
  if (known == m_reached.end()) return nullptr;
  PdfObject* object = known->second.release();
  m_reached.erase(known);
  m_released.insert(keyOf(ref));
  return object;
}

void ResolvedDocument::forEachHeld(const std::function<void(PdfObject&)>& visit) {
  for (PdfObject* o : GetObjects()) visit(*o);
  for (auto& [key, o] : m_reached) visit(*o);
}

void ResolvedDocument::listAll() {
  if (m_inList || !m_source.table) return;
  PoDoFo::PdfVecObjects& list = GetObjects();
  m_source.table->forEach([&](const XrefEntry& e) {
    const PdfReference ref(e.number, e.generation);
    if (m_released.count(keyOf(ref))) return;
    std::unique_ptr<PdfObject> object;
    if (const auto known = m_reached.find(keyOf(ref)); known != m_reached.end()) {
      object = std::move(known->second);
      m_reached.erase(known);
    } else {
      object = make(ref);
    }
    if (object) list.push_back(object.release());
  });
  m_inList = true;
}

bool ResolvedDocument::lookupReachesDocuments() {
  static const bool reaches = [] {
    ResolvedDocument probe;
    probe.m_probe = true;
    try {
      // MustGetObject looks the object up from PoDoFo's own code, as every element of PoDoFo does.
      return probe.GetObjects().MustGetObject(PdfReference(1, 0)) != nullptr;
    } catch (const PoDoFo::PdfError&) {
      return false;
    }
  }();
  return reaches;
}

}  // namespace vesk::pdf
