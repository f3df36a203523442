#include "pdf/NewDocument.h"

#include "pdf/DateText.h"

#include <ctime>

namespace vesk::pdf {

PoDoFo::PdfObject* makeInfo(PoDoFo::PdfVecObjects& objects) {
  PoDoFo::PdfObject* info = objects.CreateObject(PoDoFo::PdfDictionary());
  info->GetDictionary().AddKey("CreationDate", PoDoFo::PdfString(localDateText(std::time(nullptr))));
  info->GetDictionary().AddKey("Producer", PoDoFo::PdfString("PoDoFo - http://podofo.sf.net"));
  return info;
}

NewDocument::NewDocument() : PdfMemDocument(true) {
  auto* trailer = new PoDoFo::PdfObject(PoDoFo::PdfDictionary());
  SetTrailer(trailer);
  PoDoFo::PdfObject* catalog = GetObjects().CreateObject("Catalog");
  SetCatalog(catalog);
  m_info = makeInfo(GetObjects());
  trailer->GetDictionary().AddKey("Root", catalog->Reference());
  trailer->GetDictionary().AddKey("Info", m_info->Reference());
  InitPagesTree();
}

}  // namespace vesk::pdf
