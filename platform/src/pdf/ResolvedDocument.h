#ifndef VESK_PDF_RESOLVEDDOCUMENT_H
#define VESK_PDF_RESOLVEDDOCUMENT_H

// A PoDoFo document whose objects come from the platform's resolved cross-reference data
// (pdf/XrefTable.h) instead of PoDoFo's parser, each made when a lookup first names it: opening a
// document costs its table, and an object costs its PoDoFo object only once a call reaches it. A
// document listing millions of entries that a call never reaches costs their records alone.
//
// PoDoFo finds objects through PdfVecObjects::GetObject only, from its own code and from ours; the
// platform defines that function itself (pdf/ObjectLookup.cpp), and it asks the document for an
// object its list does not hold. An object the document made this way is owned here, apart from
// PoDoFo's list: PoDoFo keeps its list sorted and inserts in the middle, which would make reaching
// objects in a hostile order cost the square of their number. PoDoFo's list holds what PoDoFo
// made (new objects of an update), and everything once the document is to be written whole
// (listAll()). Where PoDoFo's code does not reach the platform's lookup (a process that loaded
// PoDoFo before this library), every listed object is made when the document is opened, as
// PoDoFo's own loader would, and kept in PoDoFo's list.
//
// It has no PoDoFo page tree: PoDoFo's trusts /Count, and puts an empty tree of its own in place of
// a /Pages that does not read. Pages are looked up by pdf/PageTree.h; PoDoFo's GetPageCount, GetPage
// and CreatePage must not be called on it.

#include "pdf/DictionaryScan.h"
#include "pdf/FileBytes.h"
#include "pdf/ReferenceKey.h"

#include <podofo/podofo.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vesk::pdf {

class ObjectStreams;
class ParseBounds;
class XrefTable;

// Where the objects of a document are read from. Everything it points to outlives the document.
struct ObjectSource {
  const XrefTable* table = nullptr;
  PoDoFo::PdfRefCountedInputDevice device;
  PoDoFo::PdfRefCountedBuffer buffer;
  PoDoFo::PdfEncrypt* encrypt = nullptr;  // the document's handler, null when it is not encrypted
  ObjectStreams* streams = nullptr;
  ParseBounds* bounds = nullptr;
  // The encryption dictionary: in use, but no object of the document.
  PoDoFo::PdfReference excluded;
};

// PoDoFo's input device, read as the platform's scans read bytes (pdf/FileBytes.h).
class DeviceBytes {
 public:
  explicit DeviceBytes(PoDoFo::PdfInputDevice& device) : m_device(device) {}
  int peek() const { return m_device.Look(); }
  int get() { return m_device.GetChar(); }
  int64_t position() const { return static_cast<int64_t>(m_device.Tell()); }
  void seek(int64_t to) { m_device.Seek(static_cast<std::streamoff>(to)); }
  // Passes over the bytes up to the next `c` and `c` itself; where `c` stood, or -1 without one.
  int64_t passTo(char c) {
    for (int b = get(); b != EOF; b = get())
      if (b == static_cast<unsigned char>(c)) return position() - 1;
    return -1;
  }
  bool failed() const { return false; }

 private:
  PoDoFo::PdfInputDevice& m_device;
};

namespace detail {
// Destroyed after the PoDoFo document, whose elements may still point at these objects.
struct ReachedObjects {
  std::unordered_map<ReferenceKey, std::unique_ptr<PoDoFo::PdfObject>> m_reached;
};
}  // namespace detail

class ResolvedDocument final : private detail::ReachedObjects, public PoDoFo::PdfMemDocument {
 public:
  ResolvedDocument() : PdfMemDocument(true) {}
  ~ResolvedDocument() override;

  // Its objects come from `source` from now on.
  void readFrom(ObjectSource source);

  // The object `ref` names, made now if no call reached it before; nullptr when the
  // cross-reference data lists no such object in use or it reads as null. PdfVecObjects::GetObject
  // asks this for every object missing from PoDoFo's list.
  PoDoFo::PdfObject* reach(const PoDoFo::PdfReference& ref);
  // An object of its own for `ref`, read as reach() would read it but kept by no one: a walk that
  // only looks at an object (a page of a page tree among thousands) drops it again. The object
  // reach() made, where a call reached it before, is the one to look at instead (reached()). In an
  // encrypted document a dictionary holding a /Contents string, its own or its /V's, is read
  // without it (pdf/ContentsWalk.h): it may be a signature's value, which is never encrypted, and
  // which PoDoFo decrypts where no /Type /Sig stands beside it, into noise or, under AES, an error
  // that would refuse the document.
  std::unique_ptr<PoDoFo::PdfObject> readApart(const PoDoFo::PdfReference& ref);
  // Runs `scan` over the bytes of the object `ref` names, from its value on (a reader of
  // pdf/FileBytes.h's kind): its answer, or false where the object's bytes cannot be read so (it
  // stands nowhere, its header names another object, a call made it). PoDoFo's errors are thrown
  // where reading goes beyond the bounds.
  bool peek(const PoDoFo::PdfReference& ref, const std::function<bool(ViewBytes&)>& scanView,
            const std::function<bool(DeviceBytes&)>& scanFile);
  template <typename Scan>
  bool peek(const PoDoFo::PdfReference& ref, Scan&& scan) {
    return peek(
        ref, [&](ViewBytes& in) { return scan(in); }, [&](DeviceBytes& in) { return scan(in); });
  }
  // What the dictionary `ref` names holds under each of `keys` in its own bytes, read without
  // making or parsing the object (pdf/DictionaryScan.h): true and out, or false where the object is
  // to be looked at as any other (it is no dictionary, does not read so, or a call made it).
  // PoDoFo's errors are thrown where reading it goes beyond the bounds.
  template <size_t N>
  bool peekEntries(const PoDoFo::PdfReference& ref, const char* const (&keys)[N], ScannedEntry (&out)[N],
                   ScanText keepText = ScanText::Drop) {
    return peek(ref, [&](auto& in) { return scanEntries(in, keys, out, keepText); });
  }
  // Whether the strings of the object `ref` names stand in its bytes as they read: it is not
  // encrypted on its own (the document is not encrypted, or the object lies in an object stream,
  // which is encrypted whole).
  bool plainStrings(const PoDoFo::PdfReference& ref) const;
  // The bounds the document is read within.
  ParseBounds* bounds() const { return m_source.bounds; }
  // The object a call reached before, or nullptr.
  PoDoFo::PdfObject* reached(const PoDoFo::PdfReference& ref) const;
  // Takes a reached object out of the document and hands it over (nullptr when there is none).
  PoDoFo::PdfObject* release(const PoDoFo::PdfReference& ref);

  // Every object the document holds now: PoDoFo's list, then the objects calls reached.
  void forEachHeld(const std::function<void(PoDoFo::PdfObject&)>& visit);
  // Makes every object the cross-reference data lists and moves them all into PoDoFo's list, for a
  // writer that writes the document whole.
  void listAll();

  // The trailer is the document's from now on; references in it resolve among its objects.
  void adoptTrailer(PoDoFo::PdfObject* trailer) { SetTrailer(trailer); }
  // The trailer, to change (PoDoFo lets only the document itself change it).
  PoDoFo::PdfObject* trailer() { return PdfDocument::GetTrailer(); }
  // `catalog`, which stands among its objects, is the document's from now on. The document has no
  // PoDoFo PdfInfo (GetInfo() is nullptr): pdf/NewDocument.h says why.
  void adoptCatalog(PoDoFo::PdfObject* catalog) { SetCatalog(catalog); }

  // Whether PoDoFo's own code looks objects up through the platform's lookup in this process.
  static bool lookupReachesDocuments();

 private:
  // A new object for `ref`, or nullptr when the cross-reference data lists no object in use for it
  // or it reads as null.
  std::unique_ptr<PoDoFo::PdfObject> make(const PoDoFo::PdfReference& ref);
  // The dictionary `ref` names read without its /Contents strings (see readApart), or nullptr
  // where it holds none or is to be read as any other object.
  std::unique_ptr<PoDoFo::PdfObject> withoutContents(const PoDoFo::PdfReference& ref);

  ObjectSource m_source;
  // Every listed object stands in PoDoFo's list (listAll()); none is made any more.
  bool m_inList = false;
  // Objects taken out of the document (release()), which no lookup makes again.
  std::unordered_set<ReferenceKey> m_released;
  // A document that only tells whether lookups reach it (lookupReachesDocuments()).
  bool m_probe = false;
};

}  // namespace vesk::pdf

#endif
