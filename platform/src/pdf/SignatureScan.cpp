#include "pdf/SignatureScan.h"

#include "common/RecentAnswers.h"
#include "files/FileVersions.h"
#include "pdf/ObjectLookup.h"
#include "pdf/PdfSource.h"
#include "pdf/SignatureValue.h"
#include "pdf/XrefTable.h"

#include <vesk/pdf.h>

#include <podofo/podofo.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <utility>

// The scan parses documents on several threads at once.
#if !defined(PODOFO_MULTI_THREAD)
#error "PoDoFo must be built with PODOFO_MULTI_THREAD"
#endif

namespace vesk::pdf {
namespace {

using PoDoFo::PdfArray;
using PoDoFo::PdfDictionary;
using PoDoFo::PdfName;
using PoDoFo::PdfObject;
using PoDoFo::PdfReference;
using PoDoFo::PdfVecObjects;

// Field trees this deep are not made by signers; the limit keeps hostile ones off the stack.
constexpr int kMaxFieldDepth = 64;
// Documents whose scans are kept, most recently used first; of these, the ones each thread keeps
// at hand for itself.
constexpr size_t kCachedDocuments = 8;
constexpr size_t kRecentPerThread = 2;

// The stamp of the file a read of `path` reaches now: the pinned version, or the file the name
// leads to.
std::optional<FileStamp> stampAt(const std::string& path) {
  if (pinsAvailable()) {
    if (const std::optional<PinnedStamp> pinned = pinnedStamp(path.c_str())) return pinned->stamp;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

PdfObject* entry(PdfVecObjects& objects, PdfObject* dict, const char* key) {
  return resolved(objects, dict->GetDictionary().GetKey(PdfName(key)));
}

std::string stringBytes(const PoDoFo::PdfString& s) {
  if (s.IsUnicode()) {
    // PoDoFo keeps strings that begin with FE FF as UTF-16BE units; give back the original bytes.
    std::string bytes("\xFE\xFF", 2);
    bytes.append(reinterpret_cast<const char*>(s.GetUnicode()),
                 static_cast<size_t>(s.GetUnicodeLength()) * 2);
    return bytes;
  }
  return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}

std::optional<std::string> rawString(PdfObject* o) {
  if (!o || !(o->IsString() || o->IsHexString())) return std::nullopt;
  return stringBytes(o->GetString());
}

void readByteRange(PdfVecObjects& objects, PdfObject* o, SignatureRecord& record) {
  if (!o || !o->IsArray()) return;
  const PdfArray& array = o->GetArray();
  std::string textForm = "[";
  std::array<int64_t, 4> values{};
  bool fourIntegers = array.size() == 4;
  for (size_t i = 0; i < array.size(); ++i) {
    const PdfObject& element = array[i];
    if (i) textForm += ' ';
    if (element.IsNumber()) {
      textForm += std::to_string(element.GetNumber());
      if (i < 4) values[i] = element.GetNumber();
    } else {
      std::string other;
      element.ToString(other);
      textForm += other;
      fourIntegers = false;
    }
  }
  textForm += ']';
  record.byteRangeText = textForm;
  if (fourIntegers) record.byteRange = values;
}

void readCerts(PdfVecObjects& objects, PdfObject* o, SignatureRecord& record) {
  if (!o) return;
  if (auto one = rawString(o)) {
    record.certs.push_back(std::move(*one));
    return;
  }
  if (!o->IsArray()) return;
  for (const PdfObject& element : o->GetArray()) {
    auto cert = rawString(resolved(objects, &element));
    if (!cert) break;  // later certificates would change their index
    record.certs.push_back(std::move(*cert));
  }
}

SignatureRecord readSignature(PdfVecObjects& objects, PdfObject* value) {
  SignatureRecord record;
  record.reason = rawString(entry(objects, value, "Reason"));
  record.location = rawString(entry(objects, value, "Location"));
  record.name = rawString(entry(objects, value, "Name"));
  record.date = rawString(entry(objects, value, "M"));
  if (PdfObject* sub = entry(objects, value, "SubFilter"); sub && sub->IsName())
    record.subFilter = sub->GetName().GetName();
  readByteRange(objects, entry(objects, value, "ByteRange"), record);
  record.contents = rawString(entry(objects, value, "Contents"));
  readCerts(objects, entry(objects, value, "Cert"), record);
  return record;
}

// Where the object `ref` names stands in the file, by the cross-reference data: an object of an
// object stream where its stream stands. One the platform made, which no section lists, stands
// behind every object of the file. (Objects read apart are no FileObject of the document and tell
// no offset of their own.)
int64_t offsetOf(const XrefTable& table, const PdfReference& ref) {
  const XrefEntry* e = table.find(ref.ObjectNumber(), ref.GenerationNumber());
  if (e && e->kind == XrefEntry::Kind::Compressed) e = table.find(e->stream(), 0);
  return e && e->kind == XrefEntry::Kind::InUse && e->offset() >= 0 ? e->offset() : INT64_MAX;
}

struct Found {
  int64_t offset;
  SignatureRecord record;
};

class FieldWalk {
 public:
  FieldWalk(PdfSource& source, SignatureContents contents)
      : m_source(source), m_objects(source.doc().GetObjects()), m_contents(contents) {}

  // A form may hold hundreds of thousands of fields, few of them signatures: a field that is no
  // signature and has no kids is told so by its bytes, and every other field is read apart, kept
  // only while its kids are walked, unless a call made it before.
  void field(PdfObject* entryValue, bool inheritedSig, int depth) {
    if (depth > kMaxFieldDepth) return;
    if (passedOver(entryValue, inheritedSig)) return;
    std::unique_ptr<PdfObject> held;
    PdfObject* node = lookThrough(m_objects, entryValue, &held);
    if (!node || !node->IsDictionary()) return;
    if (namesObject(node->Reference()) && !m_seenNodes.insert(keyOf(node->Reference())).second) return;
    bool isSig = inheritedSig;
    if (PdfObject* type = entry(m_objects, node, "FT"); type && type->IsName())
      isSig = type->GetName() == PdfName("Sig");
    if (isSig) value(node);
    if (PdfObject* kids = entry(m_objects, node, "Kids"); kids && kids->IsArray())
      for (PdfObject& kid : kids->GetArray()) field(&kid, isSig, depth + 1);
  }

  std::vector<Found> take() { return std::move(m_found); }

 private:
  // Whether the field an entry names is one without kids whose /FT, its own name or else the one it
  // inherits, is not /Sig, as its bytes tell: nothing of it is made.
  bool passedOver(const PdfObject* value, bool inheritedSig) {
    if (!value || !value->IsReference()) return false;
    const PdfReference ref = value->GetReference();
    static constexpr const char* kKeys[] = {"FT", "Kids"};
    ScannedEntry scanned[2];
    if (!m_source.doc().peekEntries(ref, kKeys, scanned) || scanned[1].present) return false;
    const ScannedEntry& type = scanned[0];
    if (type.present && !type.isName) return false;
    if (type.present ? type.name == "Sig" : inheritedSig) return false;
    m_seenNodes.insert(keyOf(ref));
    return true;
  }

  void value(PdfObject* field) {
    PdfObject* raw = field->GetDictionary().GetKey(PdfName("V"));
    if (raw && raw->IsReference()) {
      SignatureValue read;
      if (readSignatureValue(m_source, raw->GetReference(), m_contents, &read)) {
        if (!m_seenValues.insert(keyOf(raw->GetReference())).second) return;
        SignatureRecord record = readSignature(m_objects, read.dictionary.get());
        record.contents = std::move(read.contents);
        record.place = read.place;
        m_found.push_back({read.offset, std::move(record)});
        return;
      }
    }
    PdfObject* v = resolved(m_objects, raw);
    if (!v || !v->IsDictionary()) return;  // an unsigned field
    const bool own = namesObject(v->Reference());
    if (own && !m_seenValues.insert(keyOf(v->Reference())).second) return;
    // /Contents lies inside the value dictionary, so its object's place orders the signatures;
    // a direct value lies inside its field.
    const int64_t offset = offsetOf(m_source.table(), own ? v->Reference() : field->Reference());
    SignatureRecord record = readSignature(m_objects, v);
    // A value that a call made before, or one written inside its field's object, is located in the
    // file's bytes: its /Contents is taken from there, as the file holds it, PoDoFo's reading of it
    // decrypted in an encrypted document where the dictionary does not say /Type /Sig.
    if (m_contents == SignatureContents::Read && (own || namesObject(field->Reference()))) {
      ValuePlace place;
      std::optional<std::string> bytes;
      if (locateSignatureValue(m_source, own ? v->Reference() : field->Reference(), !own, m_contents, &place,
                               &bytes)) {
        record.place = place;
        record.contents = std::move(bytes);
      }
    }
    m_found.push_back({offset, std::move(record)});
  }

  PdfSource& m_source;
  PdfVecObjects& m_objects;
  const SignatureContents m_contents;
  std::set<ReferenceKey> m_seenNodes, m_seenValues;
  std::vector<Found> m_found;
};

void parse(const std::string& path, ScannedDocument& doc) {
  // No lock of our own: PoDoFo is built for several threads (PODOFO_MULTI_THREAD, checked above),
  // which guards its shared state once PdfSource::open has made it (pdf/PodofoSetup.h); each
  // parse has a document of its own, read and dropped here.
  std::unique_ptr<PdfSource> source;
  doc.error = PdfSource::open(path, PdfPurpose::Read, &source);
  if (doc.error == VESK_E_MEMORY) throw std::bad_alloc();
  if (doc.error) return;
  doc.identity = source->identity();
  doc.error = readSignatures(*source, &doc.signatures);
  if (doc.error == VESK_E_MEMORY) throw std::bad_alloc();
}

struct CacheEntry {
  std::string path;
  std::shared_ptr<const ScannedDocument> doc;
};

std::mutex g_cacheMutex;
std::list<CacheEntry>* g_cache = new std::list<CacheEntry>;  // never destroyed: see ParsedCache.h

// Entries leave the cache into a list declared before the lock, so that their documents are freed
// after the lock is released.
std::shared_ptr<const ScannedDocument> cached(const std::string& path, const FileStamp& id) {
  std::list<CacheEntry> dropped;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  for (auto it = g_cache->begin(); it != g_cache->end(); ++it) {
    if (it->path != path) continue;
    if (!sameVersion(it->doc->identity, id)) {
      dropped.splice(dropped.begin(), *g_cache, it);
      return nullptr;
    }
    g_cache->splice(g_cache->begin(), *g_cache, it);
    return g_cache->front().doc;
  }
  return nullptr;
}

void remember(const std::string& path, std::shared_ptr<const ScannedDocument> doc) {
  std::list<CacheEntry> dropped;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  for (auto it = g_cache->begin(); it != g_cache->end();) {
    const auto next = std::next(it);
    if (it->path == path) dropped.splice(dropped.begin(), *g_cache, it);
    it = next;
  }
  g_cache->push_front({path, std::move(doc)});
  if (g_cache->size() > kCachedDocuments)
    dropped.splice(dropped.begin(), *g_cache, std::prev(g_cache->end()));
}

}  // namespace

int readSignatures(PdfSource& source, std::vector<SignatureRecord>* out, SignatureContents contents) {
  out->clear();
  try {
    PoDoFo::PdfMemDocument& pdf = source.doc();
    PdfVecObjects& objects = pdf.GetObjects();
    PdfObject* catalog = pdf.GetCatalog();
    if (!catalog || !catalog->IsDictionary()) return VESK_PDF_E_DAMAGED;
    if (PdfObject* form = entry(objects, catalog, "AcroForm"); form && form->IsDictionary()) {
      if (PdfObject* fields = entry(objects, form, "Fields"); fields && fields->IsArray()) {
        FieldWalk walk(source, contents);
        for (PdfObject& f : fields->GetArray()) walk.field(&f, false, 0);
        auto found = walk.take();
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.offset < b.offset; });
        for (auto& f : found) out->push_back(std::move(f.record));
      }
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    return VESK_E_MEMORY;
  } catch (const PoDoFo::PdfError& e) {
    out->clear();
    return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_PDF_E_DAMAGED;
  } catch (...) {
    out->clear();
    return VESK_PDF_E_DAMAGED;
  }
  if (source.refused()) {
    out->clear();
    return VESK_PDF_E_DAMAGED;
  }
  return VESK_OK;
}

std::shared_ptr<const ScannedDocument> scanDocument(const std::string& path) {
  const int64_t readStart = realTimeNs();
  int pin = 0;  // the calling thread's pin of the name, if any
  std::optional<FileStamp> before;
  if (const std::optional<PinnedStamp> pinned = pinsAvailable() ? pinnedStamp(path.c_str()) : std::nullopt) {
    pin = pinned->id;
    before = pinned->stamp;
  } else {
    before = stampAt(path);
  }
  if (!before) {
    auto doc = std::make_shared<ScannedDocument>();
    doc->error = VESK_PDF_E_FILE;
    return doc;
  }
  // The family is asked about a document several times per signature. What a call read of the
  // version it pinned serves that call; each thread also looks first at the documents it read
  // last, so that threads verifying at once do not queue on the lock.
  struct ThreadScans {
    RecentAnswers<std::shared_ptr<const ScannedDocument>, kRecentPerThread> recent;
    int pin = 0;  // the pin whose scan `ofPin` is
    std::string pinnedPath;
    std::shared_ptr<const ScannedDocument> ofPin;
  };
  thread_local ThreadScans mine;
  if (pin && mine.pin == pin && mine.pinnedPath == path && sameVersion(mine.ofPin->identity, *before))
    return mine.ofPin;
  std::shared_ptr<const ScannedDocument> known;
  if (const auto* recent = mine.recent.find(path); recent && sameVersion((*recent)->identity, *before))
    known = *recent;
  if (!known) {
    known = cached(path, *before);
    if (known) mine.recent.add(path, known);
  }
  if (!known) {
    auto doc = std::make_shared<ScannedDocument>();
    doc->identity = *before;
    parse(path, *doc);
    known = doc;
    // A file that changed while it was read is answered for once but not remembered, and one that
    // may have been changing unseen (written in the clock step in which the read began) serves
    // the call that pinned it and no other.
    const std::optional<FileStamp> after = stampAt(path);
    if (after && sameVersion(*before, *after) && sameVersion(*before, doc->identity)) {
      if (settledBefore(*after, readStart)) {
        remember(path, doc);
        mine.recent.add(path, doc);
      }
    } else {
      return known;
    }
  }
  if (pin) {
    mine.pin = pin;
    mine.pinnedPath = path;
    mine.ofPin = known;
  }
  return known;
}

}  // namespace vesk::pdf
