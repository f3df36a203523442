#include "pdf/PdfSource.h"

#include "files/FdIo.h"
#include "files/RegularFile.h"
#include "keystore/DirectoryKeyStore.h"
#include "pdf/CompressedObject.h"
#include "pdf/DateText.h"
#include "pdf/EncryptionCheck.h"
#include "pdf/FileObject.h"
#include "pdf/HeaderInputDevice.h"
#include "pdf/NewDocument.h"
#include "pdf/PodofoSetup.h"

#include <vesk/pdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace vesk::pdf {
namespace {

using PoDoFo::PdfError;

// Readers look for the header within the first kilobyte, behind any leading bytes.
constexpr size_t kHeaderWindow = 1024;
constexpr size_t kCopyBlock = 1 << 20;
// PoDoFo's token buffer, shared by the objects of a document as PoDoFo's parser shares its own.
constexpr size_t kTokenBuffer = 4096;
// The trailer entries of the newest section that make the document.
constexpr const char* kTrailerKeys[] = {"Size", "Root", "Encrypt", "Info", "ID"};

int codeOf(const PdfError& e) {
  switch (e.GetError()) {
    case PoDoFo::ePdfError_OutOfMemory:
      return VESK_E_MEMORY;
    case PoDoFo::ePdfError_InvalidPassword:
      return VESK_PDF_E_PASSWORD;
    default:
      return VESK_PDF_E_DAMAGED;
  }
}

}  // namespace

PdfSource::~PdfSource() = default;

int PdfSource::open(const std::string& path, PdfPurpose purpose, std::unique_ptr<PdfSource>* out) {
  if (purpose == PdfPurpose::Read)
    preparePodofo();
  else
    preparePodofoForText();
  std::unique_ptr<PdfSource> source(new PdfSource);
  if (const int code = source->load(path, purpose)) return code;
  *out = std::move(source);
  return VESK_OK;
}

int PdfSource::load(const std::string& path, PdfPurpose purpose) {
  m_path = path;
  m_fd = openRegularFile(path);
  if (!m_fd.valid()) return VESK_PDF_E_FILE;
  const std::optional<FileStamp> id = stampOfOpenFile(m_fd.get());
  if (!id) return VESK_PDF_E_FILE;
  m_identity = *id;

  char head[kHeaderWindow];
  const size_t headSize = static_cast<size_t>(std::min<int64_t>(m_identity.size, sizeof head));
  if (!preadAll(m_fd.get(), head, headSize, 0)) return VESK_PDF_E_FILE;
  static const char kMagic[] = "%PDF-";
  const char* header = std::search(head, head + headSize, kMagic, kMagic + 5);
  if (header == head + headSize) return VESK_PDF_E_NOT_PDF;
  m_headerOffset = header - head;
  char last = '\n';
  if (!preadAll(m_fd.get(), &last, 1, m_identity.size - 1)) return VESK_PDF_E_FILE;
  m_endsWithNewline = last == '\n' || last == '\r';

  if (const int code = XrefTable::read(m_fd.get(), m_headerOffset, m_identity.size, &m_table)) return code;
  if (purpose != PdfPurpose::Read) {
    // An update appended after these objects would leave them inside the new signature's range,
    // signed but read by no one; a new file written from the document would lose them.
    bool failed = false;
    if (XrefTable::objectFollows(m_fd.get(), m_headerOffset, m_table.revisionEnd(), m_identity.size, &failed))
      return VESK_PDF_E_DAMAGED;
    if (failed) return VESK_PDF_E_FILE;
  }

  const int code = build(purpose);
  if (code == VESK_E_MEMORY) return code;
  if (m_bounds.refused()) return VESK_PDF_E_DAMAGED;
  if (code) return code;
  if (purpose == PdfPurpose::Read) return VESK_OK;

  // A writer must not hide, nor sign over, signatures that verification cannot read.
  std::vector<SignatureRecord> signatures;
  if (const int scan = readSignatures(*this, &signatures, SignatureContents::PassOver)) return scan;
  m_signatures = signatures.size();
  if (purpose == PdfPurpose::Rewrite) return VESK_OK;

  // Nothing PoDoFo touched while the document opened is part of what the caller changes.
  m_doc.forEachHeld([this](PoDoFo::PdfObject& o) {
    if (o.IsDirty()) o.ToString(m_touchedWhileLoading[keyOf(o.Reference())]);
  });
  PoDoFo::PdfVecObjects& objects = m_doc.GetObjects();
  // New objects take numbers above every number any section lists (set in build()), never those of
  // free entries.
  objects.SetCanReuseObjectNumbers(false);
  return VESK_OK;
}

int PdfSource::build(PdfPurpose purpose) {
  UniqueFd own(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return VESK_PDF_E_FILE;
  m_bounds.setFileSize(m_identity.size);
  PoDoFo::PdfVecObjects& objects = m_doc.GetObjects();
  objects.SetStreamFactory(&m_bounds);
  try {
    PoDoFo::PdfRefCountedInputDevice device(
        new HeaderInputDevice(std::move(own), m_headerOffset, m_identity.size, m_bounds));
    PoDoFo::PdfRefCountedBuffer buffer(kTokenBuffer);
    PoDoFo::PdfReference encryptionDictionary;
    if (const int code = openEncryption(device, buffer, &encryptionDictionary)) return code;

    m_streams = std::make_unique<ObjectStreams>(objects, m_table, m_bounds);
    ObjectSource source;
    source.table = &m_table;
    source.device = device;
    source.buffer = buffer;
    source.encrypt = m_encrypt.get();
    source.streams = m_streams.get();
    source.bounds = &m_bounds;
    source.excluded = encryptionDictionary;
    m_doc.readFrom(std::move(source));
    // Objects made from now on, an /Info made up below included, take numbers above every number
    // a section lists and above the newest /Size, whatever the other trailers say.
    const int64_t highest = std::max(m_table.size() - 1, m_table.highestListed());
    objects.SetObjectCount(
        PoDoFo::PdfReference(static_cast<PoDoFo::pdf_objnum>(std::max<int64_t>(0, highest)), 0));

    auto* trailer = new PoDoFo::PdfObject(PoDoFo::PdfDictionary());
    for (const char* key : kTrailerKeys)
      if (const PoDoFo::PdfObject* value = m_table.trailer().GetKey(key))
        trailer->GetDictionary().AddKey(key, *value);
    m_doc.adoptTrailer(trailer);
    PoDoFo::PdfObject* catalog = indirectKey(objects, *trailer, "Root");
    if (!catalog || !catalog->IsDictionary()) return VESK_PDF_E_DAMAGED;
    // The file's /Info is read as the document opens, but no PoDoFo element is made of it, nor one
    // made up where the file has none (PoDoFo's PdfInfo stamps a date made by localtime(),
    // pdf/DateText.h). A document written anew gets its dates, an /Info made up where it has none;
    // a call that writes into /Info takes it from infoToWrite().
    PoDoFo::PdfObject* info = indirectKey(objects, *trailer, "Info");
    m_infoIsOwn = info != nullptr;
    m_doc.adoptCatalog(catalog);
    if (purpose == PdfPurpose::Rewrite) {
      PoDoFo::PdfObject* written = infoToWrite();
      if (!written) return VESK_PDF_E_DAMAGED;
      if (info)
        written->GetDictionary().AddKey("ModDate", PoDoFo::PdfString(localDateText(std::time(nullptr))));
    }
    m_doc.SetPdfVersion(version());
  } catch (const PdfError& e) {
    return codeOf(e);
  }
  return VESK_OK;
}

int PdfSource::openEncryption(const PoDoFo::PdfRefCountedInputDevice& device,
                              const PoDoFo::PdfRefCountedBuffer& buffer, PoDoFo::PdfReference* excluded) {
  const PoDoFo::PdfDictionary& trailer = m_table.trailer();
  const PoDoFo::PdfObject* entry = trailer.GetKey("Encrypt");
  if (!entry || entry->IsNull()) return VESK_OK;
  // RC4, the method of many encrypted documents, is in OpenSSL 3's legacy provider; loading it
  // takes a few milliseconds that no other document needs.
  loadLegacyAlgorithms();
  std::unique_ptr<PoDoFo::PdfParserObject> parsed;
  const PoDoFo::PdfObject* dictionary = entry;
  if (entry->IsReference()) {
    const PoDoFo::PdfReference ref = entry->GetReference();
    const XrefEntry* listed = m_table.find(ref.ObjectNumber(), ref.GenerationNumber());
    if (!listed || listed->kind != XrefEntry::Kind::InUse || listed->where < 0) return VESK_PDF_E_DAMAGED;
    parsed = std::make_unique<PoDoFo::PdfParserObject>(&m_doc.GetObjects(), device, buffer,
                                                       static_cast<PoDoFo::pdf_long>(listed->where));
    // The encryption dictionary is not encrypted.
    parsed->ParseFile(nullptr);
    if (!sameReference(parsed->Reference(), ref)) return VESK_PDF_E_DAMAGED;
    dictionary = parsed.get();
    *excluded = ref;
  } else if (!entry->IsDictionary()) {
    return VESK_PDF_E_DAMAGED;
  }
  if (publicKeyHandler(*dictionary)) return VESK_PDF_E_CERT_ENCRYPTED;
  if (!encryptionHandlerCanTake(*dictionary, trailer)) return VESK_PDF_E_DAMAGED;
  m_encrypt.reset(PoDoFo::PdfEncrypt::CreatePdfEncrypt(dictionary));
  // The handler keys itself with the first string of /ID, which PoDoFo requires.
  const PoDoFo::PdfObject* id = trailer.GetKey("ID");
  if (!id || !id->IsArray() || id->GetArray().empty() ||
      !(id->GetArray()[0].IsString() || id->GetArray()[0].IsHexString()))
    return VESK_PDF_E_DAMAGED;
  if (!m_encrypt->Authenticate("", id->GetArray()[0].GetString())) return VESK_PDF_E_PASSWORD;
  m_doc.SetEncrypted(*m_encrypt);
  return VESK_OK;
}

PoDoFo::EPdfVersion PdfSource::version() const {
  PoDoFo::EPdfVersion found = PoDoFo::ePdfVersion_Default;
  char magic[8] = {};
  if (preadAll(m_fd.get(), magic, sizeof magic, m_headerOffset) && std::memcmp(magic, "%PDF-1.", 7) == 0 &&
      magic[7] >= '0' && magic[7] <= '7')
    found = static_cast<PoDoFo::EPdfVersion>(magic[7] - '0');
  // A later version in the catalog's /Version stands for the header's, as PoDoFo reads it.
  const PoDoFo::PdfObject* catalog = const_cast<ResolvedDocument&>(m_doc).GetCatalog();
  const PoDoFo::PdfObject* named = catalog ? indirectKey(*catalog, "Version") : nullptr;
  if (named && named->IsName()) {
    const std::string& v = named->GetName().GetName();
    if (v.size() == 3 && v.compare(0, 2, "1.") == 0 && v[2] >= '0' && v[2] <= '7')
      found = std::max(found, static_cast<PoDoFo::EPdfVersion>(v[2] - '0'));
  }
  return found;
}

namespace {

struct Move {
  PoDoFo::PdfReference from, to;
};

// Replaces every reference of `moved` in `value` and what it holds.
void followMoves(PoDoFo::PdfObject& value, const std::map<ReferenceKey, Move>& moved) {
  std::vector<PoDoFo::PdfObject*> pending{&value};
  while (!pending.empty()) {
    PoDoFo::PdfObject* o = pending.back();
    pending.pop_back();
    if (o->IsReference()) {
      const auto to = moved.find(keyOf(o->GetReference()));
      if (to != moved.end()) static_cast<PoDoFo::PdfVariant&>(*o) = PoDoFo::PdfVariant(to->second.to);
    } else if (o->IsArray()) {
      for (PoDoFo::PdfObject& item : o->GetArray()) pending.push_back(&item);
    } else if (o->IsDictionary()) {
      for (const auto& [key, item] : o->GetDictionary().GetKeys()) pending.push_back(item);
    }
  }
}

}  // namespace

void PdfSource::prepareRewrite() {
  m_doc.listAll();
  PoDoFo::PdfVecObjects& objects = m_doc.GetObjects();
  std::vector<PoDoFo::PdfReference> structure;
  for (PoDoFo::PdfObject* o : objects) {
    o->GetDataType();  // parsed now, while the stream it may come from is still there
    if (const auto* compressed = dynamic_cast<const CompressedObject*>(o))
      structure.emplace_back(compressed->stream(), 0);
    else if (const auto* inFile = dynamic_cast<const FileObject*>(o);
             inFile && m_table.isSectionStream(inFile->fileOffset()))
      structure.push_back(o->Reference());
  }
  std::sort(structure.begin(), structure.end(), referenceBefore);
  structure.erase(std::unique(structure.begin(), structure.end(), sameReference), structure.end());
  for (const PoDoFo::PdfReference& ref : structure) {
    // A compressed object may name any object as its stream; only real ones go.
    const PoDoFo::PdfObject* o = findObject(objects, ref);
    const PoDoFo::PdfObject* type = o && o->IsDictionary() ? o->GetDictionary().GetKey("Type") : nullptr;
    if (type && type->IsName() && (type->GetName() == "ObjStm" || type->GetName() == "XRef"))
      delete removeObject(objects, ref);
  }

  // A number several generations hold (qpdf's reading keeps an older section's alive) keeps the
  // newest section's object; the others take numbers of their own, as a file written whole lists
  // each number once, and every reference to them follows.
  std::map<ReferenceKey, Move> moved;
  uint32_t next = static_cast<uint32_t>(objects.GetObjectCount());
  for (auto it = objects.begin(); it != objects.end();) {
    auto end = it;
    while (end != objects.end() && (*end)->Reference().ObjectNumber() == (*it)->Reference().ObjectNumber())
      ++end;
    if (end - it > 1) {
      std::vector<PoDoFo::PdfObject*> same(it, end);
      const auto rank = [this](const PoDoFo::PdfObject* o) {
        const XrefEntry* e = m_table.find(o->Reference().ObjectNumber(), o->Reference().GenerationNumber());
        return e ? m_table.rank(*e) : UINT32_MAX;
      };
      std::sort(same.begin(), same.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
      for (size_t k = 1; k < same.size(); ++k)
        moved.emplace(keyOf(same[k]->Reference()),
                      Move{same[k]->Reference(), PoDoFo::PdfReference(next++, 0)});
    }
    it = end;
  }
  for (const auto& [key, move] : moved) {
    std::unique_ptr<PoDoFo::PdfObject> old(removeObject(objects, move.from, false));
    auto* copy = new PoDoFo::PdfObject(move.to, *old);
    if (old->HasStream()) *copy->GetStream() = *static_cast<const PoDoFo::PdfObject&>(*old).GetStream();
    objects.push_back(copy);
  }
  if (moved.empty()) return;
  for (PoDoFo::PdfObject* o : objects) followMoves(*o, moved);
  followMoves(*m_doc.trailer(), moved);
}

PoDoFo::PdfObject* PdfSource::infoToWrite() {
  PoDoFo::PdfObject* trailer = m_doc.trailer();
  if (PoDoFo::PdfObject* info = indirectKey(m_doc.GetObjects(), *trailer, "Info"))
    return info->IsDictionary() ? info : nullptr;
  PoDoFo::PdfObject* made = makeInfo(m_doc.GetObjects());
  trailer->GetDictionary().AddKey("Info", made->Reference());
  return made;
}

bool PdfSource::changedSinceOpened(const PoDoFo::PdfObject& object) const {
  if (!object.IsDirty()) return false;
  const auto touched = m_touchedWhileLoading.find(keyOf(object.Reference()));
  if (touched == m_touchedWhileLoading.end()) return true;
  std::string now;
  object.ToString(now);
  return now != touched->second;
}

PdfSource::Copy PdfSource::copyTo(const std::string& target) const {
  UniqueFd to(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!to.valid()) return Copy::TargetFailed;
  std::vector<char> block(kCopyBlock);
  Copy result = Copy::Done;
  for (int64_t done = 0; result == Copy::Done && done < m_identity.size;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(block.size(), m_identity.size - done));
    if (!preadAll(m_fd.get(), block.data(), n, done))
      result = Copy::SourceChanged;
    else if (!writeAll(to.get(), block.data(), n))
      result = Copy::TargetFailed;
    done += static_cast<int64_t>(n);
  }
  // A write the file system deferred can still fail at close.
  if (::close(to.release()) != 0 && result == Copy::Done) result = Copy::TargetFailed;
  // The copy holds the bytes that were parsed only if the file did not change meanwhile.
  const std::optional<FileStamp> now = stampOfOpenFile(m_fd.get());
  if (result == Copy::Done && !(now && sameVersion(m_identity, *now))) result = Copy::SourceChanged;
  return result;
}

}  // namespace vesk::pdf
