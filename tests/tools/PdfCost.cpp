// What opening and reading the signatures of a PDF costs the platform, counted in objects rather
// than time: the entries its cross-reference data keeps in use, and the objects the document holds
// once opened and once its signatures are read.
//
// usage: vesk_pdf_cost FILE...
// For each file:
//   file <path>
//   open <code>                 VESK_OK (0) or the platform's refusal
//   listed <n>                  entries in use or compressed that the cross-reference data keeps
//   made <n>                    objects the document holds, once opened
//   podofo-finds-pages yes|no   whether PoDoFo's own PdfObject::GetIndirectKey finds the catalog's
//                               /Pages, which no call made yet
//   signatures <code> <n>       the signatures read (as verification reads them)
//   made <n>                    objects the document holds, once its signatures are read

#include "pdf/PdfSource.h"

#include <vesk/pdf.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

size_t made(vesk::pdf::ResolvedDocument& doc) {
  size_t n = 0;
  doc.forEachHeld([&](PoDoFo::PdfObject&) { ++n; });
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  PoDoFo::PdfError::EnableLogging(false);
  PoDoFo::PdfError::EnableDebug(false);
  for (int i = 1; i < argc; ++i) {
    std::printf("file %s\n", argv[i]);
    std::unique_ptr<vesk::pdf::PdfSource> source;
    const int code = vesk::pdf::PdfSource::open(argv[i], vesk::pdf::PdfPurpose::Read, &source);
    std::printf("open %d\n", code);
    if (code != VESK_OK) continue;
    vesk::pdf::ResolvedDocument& doc = source->doc();
    std::printf("listed %zu\nmade %zu\n", source->table().count(), made(doc));
    bool found = false;
    try {
      found = doc.GetCatalog()->GetIndirectKey("Pages") != nullptr;
    } catch (const PoDoFo::PdfError&) {
    }
    std::printf("podofo-finds-pages %s\n", found ? "yes" : "no");
    std::vector<vesk::pdf::SignatureRecord> signatures;
    const int read = vesk::pdf::readSignatures(*source, &signatures);
    std::printf("signatures %d %zu\nmade %zu\n", read, signatures.size(), made(doc));
    std::fflush(stdout);
  }
  return 0;
}
