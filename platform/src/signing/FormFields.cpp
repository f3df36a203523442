// Read-only text fields added to a PDF in one incremental update.

#include "common/Guard.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "pdf/ObjectLookup.h"
#include "pdf/TreeNodes.h"
#include "pdf/WriteChecks.h"
#include "signing/PdfAppearance.h"
#include "signing/PdfSignatureWriter.h"
#include "signing/PdfText.h"
#include "signing/SigningFailure.h"
#include "text/DrawingNote.h"
#include "text/EmbeddedFonts.h"
#include "text/TextModule.h"

#include <vesk/signing.h>

#include <podofo/podofo.h>

#include <algorithm>
#include <map>
#include <optional>

namespace vesk {
namespace {

using namespace PoDoFo;

// Bit 1 of a field's /Ff flags marks it read-only.
constexpr pdf_int64 kFieldReadOnly = 1;

// The /Fields array of the form's dictionary, made when it has none (the form was read as an
// AcroFormTree: any /Fields it has is an array or names one).
PdfArray& fieldsArray(PdfMemDocument& doc, PdfDictionary& d) {
  if (!d.HasKey("Fields")) d.AddKey("Fields", PdfArray());
  return pdf::resolved(doc.GetObjects(), d.GetKey("Fields"))->GetArray();
}

// Each record becomes one widget. Records that share a field name become widgets of one field,
// whose value comes from the first of them. A page index that is not found is an argument fault; a
// page without a media box, or one that cannot take an annotation, is an input fault.
int fill(pdf::WritableDocument& document, const std::vector<pdf::ElementRecord>& list, int anchor, int x,
         int y, int width, int height, const std::string& output, bool* redraw) {
  PdfMemDocument& doc = document.source->doc();
  const pdf::PageTree& pages = *document.pages;
  PdfArray& fields = fieldsArray(doc, document.form->formForNewFields(doc));

  std::map<std::string, PdfObject*> made;
  text::EmbeddedFonts fonts(doc);
  for (const pdf::ElementRecord& r : list) {
    const std::optional<size_t> index = pages.index(r.page);
    if (!index) return VESK_E_ARGUMENT;
    const std::optional<PdfRect> mediaBox = pages.mediaBox(*index);
    if (!mediaBox || !pages.takesAnnotation(*index)) return VESK_SIGN_E_INPUT;
    PdfPage page(pages.pageToAnnotate(*index), pages.parents(*index));
    // The call's box is placed in the page's media box. Each record's rectangle is then placed
    // inside that box with the same anchor.
    const PdfRect box = pdf::placeBox(*mediaBox, anchor, x, y, width, height);
    const PdfRect rect = pdf::placeBox(box, anchor, r.x, r.y, r.width, r.height);

    // The map entry is null the first time a name is seen, so only that record creates the field.
    PdfObject*& field = made[r.fieldName];
    if (!field) {
      // A name already in the document is refused, so a new field never shadows an existing one.
      if (document.fieldNames->has(r.fieldName)) return VESK_E_ARGUMENT;
      field = doc.GetObjects().CreateObject(PdfDictionary());
      PdfDictionary& d = field->GetDictionary();
      d.AddKey("FT", PdfName("Tx"));
      d.AddKey("T", pdf::textString(r.fieldName));
      // A background record's content is an image path, so the field's value stays empty.
      d.AddKey("V", pdf::textString(r.background ? std::string() : r.content));
      d.AddKey("Ff", PdfObject(kFieldReadOnly));
      d.AddKey("DA", PdfString("/Helv 8 Tf 0 g"));
      d.AddKey("Kids", PdfArray());
      fields.push_back(field->Reference());
    }
    PdfAnnotation* widget = pdf::newWidget(page, rect);
    widget->SetFlags(ePdfAnnotationFlags_Print | ePdfAnnotationFlags_ReadOnly);
    widget->GetObject()->GetDictionary().AddKey("Parent", field->Reference());
    field->GetDictionary().GetKey("Kids")->GetArray().push_back(widget->GetObject()->Reference());

    pdf::BoxContent content;
    if (r.background) {
      content.background = r.content;
    } else {
      // The widget's rectangle already places the element, so its text is drawn from the
      // appearance's own origin, keeping only its width and height.
      pdf::ElementRecord shown = r;
      shown.anchor = 0;
      shown.x = 0;
      shown.y = 0;
      content.elements.push_back(shown);
    }
    PdfXObject xo(pdf::drawAppearance(doc, fonts, r.width, r.height, content, false));
    widget->SetAppearanceStream(&xo);
  }
  // The redraw flag makes text::drawnAgain repeat the drawing on a freshly opened document.
  if (!fonts.finish()) {
    *redraw = true;
    return VESK_E_INTERNAL;
  }
  // The update goes to the output's path; the file itself changes only when addFields commits.
  return pdf::writeUpdatedFile(*document.source, output);
}

int addFields(const char* file, const void* records, int count, int anchor, int x, int y, int width,
              int height) {
  text::beginDrawingNote();
  beginSigningStep();
  // When count is 0, records may be null.
  if (!file || !*file || count < 0 || (count > 0 && !records)) return VESK_E_ARGUMENT;
  // One version of the input throughout, held for writing when the output goes over it.
  const ScopedVersion version(file, file);
  if (const int code = version.error()) return code;
  if (!pdf::readablePdf(file)) return VESK_SIGN_E_INPUT;
  // With no records, a readable PDF is left as it is and nothing is written.
  if (count == 0) return VESK_OK;
  std::vector<pdf::ElementRecord> list = pdf::decodeRecords(records, count);
  // The background goes first, so every other widget is drawn over it.
  std::stable_partition(list.begin(), list.end(), [](const pdf::ElementRecord& r) { return r.background; });
  // Every record is checked before the output is created.
  for (const pdf::ElementRecord& r : list)
    if (r.fieldName.empty() || r.width <= 0 || r.height <= 0) return VESK_E_ARGUMENT;

  std::optional<OutputFile> out = OutputFile::create(file);
  if (!out) return VESK_SIGN_E_OUTPUT;

  pdf::quietPodofo();
  // The document is opened anew for each drawing (text::drawnAgain).
  if (const int code = text::drawnAgain([&](bool* redraw) {
        pdf::WritableDocument document;
        if (const int code =
                pdf::openForUpdate(file, pdf::DocumentPermissions::Change::FormFields, &document))
          return code;
        return pdf::withinBounds(*document.source, VESK_SIGN_E_INPUT, [&] {
          return fill(document, list, anchor, x, y, width, height, out->path(), redraw);
        });
      }))
    return code;
  // This line is reached only when the drawing returned 0.
  return out->commitOr(VESK_SIGN_E_OUTPUT);
}

}  // namespace
}  // namespace vesk

// A bad background and any other PoDoFo error are reported as input faults. A PoDoFo out-of-memory
// error becomes VESK_E_MEMORY. A missing text engine is mapped by missingTextEngine. Any other
// exception falls to guarded's VESK_E_INTERNAL.
extern "C" int AddFormFields(const char* file, const void* records, int count, int anchor, int x, int y,
                             int width, int height) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    try {
      return vesk::addFields(file, records, count, anchor, x, y, width, height);
    } catch (const vesk::pdf::BadBackground&) {
      return VESK_SIGN_E_INPUT;
    } catch (const vesk::text::TextEngineMissing& missing) {
      return vesk::text::missingTextEngine(missing, VESK_SIGN_E_UNAVAILABLE);
    } catch (const PoDoFo::PdfError& e) {
      return e.GetError() == PoDoFo::ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_SIGN_E_INPUT;
    }
  });
}
