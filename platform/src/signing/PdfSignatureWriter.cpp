/*
 * Builds a PDF signature and appends it to a copy of the input as an incremental update.
 * signatureRequest and withVisibleBox assemble a request and checkSignatureRequest validates it.
 * writeSignatureUpdate then opens the document through openForUpdate, which checks certification
 * and access permissions first. writeSignature adds a widget and signature field, copies the
 * original bytes to the output, and appends the update through a PdfSignOutputDevice, whose
 * reserved placeholder the caller's filler completes. pdfWriteCode turns thrown errors into result
 * codes, after writeToFile has already claimed the output device's own failures.
 */
#include "signing/PdfSignatureWriter.h"

#include "common/OsslPtr.h"
#include "pdf/AcroFormTree.h"
#include "pdf/DateText.h"
#include "pdf/FileOutputDevice.h"
#include "pdf/IncrementalUpdate.h"
#include "pdf/ObjectLookup.h"
#include "pdf/PageTree.h"
#include "pdf/PdfSource.h"
#include "pdf/WriteChecks.h"
#include "signing/PdfText.h"
#include "signing/SigningFailure.h"
#include "text/DrawingNote.h"
#include "text/TextModule.h"

#include <vesk/pdf.h>
#include <vesk/signing.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <vector>

namespace vesk::pdf {
namespace {

using namespace PoDoFo;

// Turns a null pointer into an empty string, so optional fields such as reason can later be
// skipped with empty().
std::string text(const char* s) { return s ? s : ""; }

// Keeps the caller's date only if it matches the PDF date form in full: "D:", fourteen digits,
// then optionally Z or a signed hh'mm offset with an optional closing apostrophe. Anything else,
// including null or a value with fewer digits, is replaced by the current time.
std::string signingDate(const char* given) {
  static const std::regex form(R"(D:\d{14}(Z|[+-]\d{2}'\d{2}'?)?)");
  if (given && std::regex_match(given, form)) return given;
  char buf[32];
  const time_t now = time(nullptr);
  struct tm tm {};
  // UTC is used here, which is why the fallback always ends in Z.
  gmtime_r(&now, &tm);
  strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
  return buf;
}

}  // namespace

SignatureRequest signatureRequest(const char* input, const char* output, const char* reason,
                                  const char* location, const char* name, const char* date, int lockAction) {
  SignatureRequest r;
  r.input = input;
  r.output = output;
  r.reason = text(reason);
  r.location = text(location);
  r.name = text(name);
  r.date = signingDate(date);
  r.lockAction = lockAction;
  return r;
}

// Takes the request by value and returns it with the visible box filled in, so the caller keeps
// the non-visible fields it already set.
SignatureRequest withVisibleBox(SignatureRequest r, int page, int anchor, int x, int y, int width, int height,
                                int layers, int backgroundFlag, const char* background, const void* elements,
                                int count, int ignoreAlpha) {
  VisibleBox v = signatureBox(page, anchor, x, y, width, height);
  v.layers = layers != 0;
  // The background is read only when the flag is set, and never past VESK_BACKGROUND_CAPACITY
  // bytes, even if no terminator comes first.
  if (backgroundFlag && background)
    v.content.background = std::string(background, strnlen(background, VESK_BACKGROUND_CAPACITY));
  v.content.ignoreAlpha = ignoreAlpha != 0;
  v.content.elements = decodeRecords(elements, count);
  r.visible = std::move(v);
  return r;
}

// Cheap argument checks run before the input file is read, so a bad argument reports
// VESK_E_ARGUMENT without touching the disk. lockAction must be exactly 0 or 1, and box sizes are
// checked only when a visible box exists.
int checkSignatureRequest(const SignatureRequest& r) {
  if (!r.input || !*r.input || !r.output || !*r.output) return VESK_E_ARGUMENT;
  if (r.lockAction != 0 && r.lockAction != 1) return VESK_E_ARGUMENT;
  if (r.visible && (r.visible->width <= 0 || r.visible->height <= 0)) return VESK_E_ARGUMENT;
  if (!readablePdf(r.input)) return VESK_SIGN_E_INPUT;
  return VESK_OK;
}

namespace {

// Runs `write` on the file `out`, written on from its end, and flushes it when `write` gives
// VESK_OK. PoDoFo's writer reads the input's objects as it writes them and throws alike for one
// that does not read and for a file that cannot be written: only the device's own failures are
// the output's (VESK_SIGN_E_OUTPUT); every other error is thrown on.
int writeToFile(const std::string& out, const std::function<int(PdfOutputDevice&)>& write) {
  // Held in an optional so the handler can tell whether the device was ever built: if the
  // constructor throws, the failure counts as the output's.
  std::optional<FileOutputDevice> file;
  try {
    file.emplace(out, false);
    const int code = write(*file);
    if (code == VESK_OK) file->Flush();
    return code;
  } catch (const PdfError& e) {
    // Running out of memory is never reported as an output failure, even when the device has also
    // failed.
    if (e.GetError() != ePdfError_OutOfMemory && (!file || file->failed())) return VESK_SIGN_E_OUTPUT;
    throw;
  }
}

// Returns VESK_E_ARGUMENT for an unknown page and VESK_SIGN_E_INPUT for a page that cannot take an
// annotation or has no media box. An invisible signature is placed on page 0 with an empty
// rectangle.
int writeSignature(WritableDocument& document, const SignatureRequest& r, const EVP_MD* md,
                   const std::string& out, size_t reserve, const PlaceholderFiller& fill, bool* redraw) {
  PdfSource& source = *document.source;
  PdfMemDocument& doc = source.doc();
  const PageTree& pages = *document.pages;
  const std::optional<size_t> index = pages.index(r.visible ? r.visible->page : 0);
  if (!index) return VESK_E_ARGUMENT;
  if (!pages.takesAnnotation(*index)) return VESK_SIGN_E_INPUT;
  PdfRect rect(0, 0, 0, 0);
  if (r.visible) {
    const std::optional<PdfRect> mediaBox = pages.mediaBox(*index);
    if (!mediaBox) return VESK_SIGN_E_INPUT;
    rect = placeBox(*mediaBox, r.visible->anchor, r.visible->x, r.visible->y, r.visible->width,
                    r.visible->height);
  }
  const std::string fieldName = document.fieldNames->unused("Signature");

  document.form->formForNewFields(doc).AddKey("SigFlags", PdfObject(static_cast<pdf_int64>(3)));
  PdfAcroForm* form = doc.GetAcroForm(true);  // the element over that dictionary

  PdfPage page(pages.pageToAnnotate(*index), pages.parents(*index));
  PdfAnnotation* annot = newWidget(page, rect);
  // The widget is printed and locked against being moved or edited.
  annot->SetFlags(ePdfAnnotationFlags_Print | ePdfAnnotationFlags_Locked);
  PdfSignatureField field(annot, form, &doc);
  field.SetFieldName(textString(fieldName));
  if (r.visible) {
    text::EmbeddedFonts fonts(doc);
    PdfObject* appearance = drawAppearance(doc, fonts, r.visible->width, r.visible->height,
                                           r.visible->content, r.visible->layers);
    PdfXObject xo(appearance);
    field.SetAppearanceStream(&xo);
    // A font that could not be finished sets redraw, so the caller opens the document again and
    // draws with the next fonts.
    if (!fonts.finish()) {
      *redraw = true;
      return VESK_E_INTERNAL;
    }
  }
  if (r.lockAction == 1) {
    PdfDictionary lock;
    lock.AddKey("Type", PdfName("SigFieldLock"));
    lock.AddKey("Action", PdfName("All"));
    field.GetFieldObject()->GetDictionary().AddKey("Lock", lock);
  }
  field.EnsureSignatureObject();
  PdfDictionary& sig = field.GetSignatureObject()->GetDictionary();
  // Only a SHA-1 digest gets the adbe.pkcs7.detached subfilter; every other digest is marked
  // ETSI.CAdES.detached.
  const bool pades = EVP_MD_get_type(md) != NID_sha1;
  sig.AddKey("Filter", PdfName("Adobe.PPKLite"));
  sig.AddKey("SubFilter", PdfName(pades ? "ETSI.CAdES.detached" : "adbe.pkcs7.detached"));
  sig.AddKey("M", PdfString(r.date));
  if (!r.reason.empty()) sig.AddKey("Reason", textString(r.reason));
  if (!r.location.empty()) sig.AddKey("Location", textString(r.location));
  if (!r.name.empty()) sig.AddKey("Name", textString(r.name));

  // The file's own bytes go first, as they are; the update follows them.
  if (source.refused()) return VESK_SIGN_E_INPUT;
  // The output must already hold the source bytes, because writeToFile writes from the file's end.
  if (const int code = copySource(source, out)) return code;
  return writeToFile(out, [&](PdfOutputDevice& file) {
    PdfSignOutputDevice device(&file);
    // The size is set before the beacon is fetched, so the placeholder written into the field
    // reserves this many bytes for the signature.
    device.SetSignatureSize(reserve);
    field.SetSignature(*device.GetSignatureBeacon());
    // The update starts at the source's size, so its offsets follow the copied bytes.
    writeIncrementalUpdate(source, device, source.identity().size);
    // If the placeholder never reached the output, no byte range can be computed. AdjustByteRange
    // then patches it, and Seek(0) lets the filler read the ranges from the start.
    if (!device.HasSignaturePosition()) return VESK_E_INTERNAL;
    device.AdjustByteRange();
    device.Seek(0);
    return fill(device);
  });
}

}  // namespace

int writeSignatureUpdate(const SignatureRequest& r, const EVP_MD* md, const std::string& out, size_t reserve,
                         const PlaceholderFiller& fill) {
  quietPodofo();
  text::beginDrawingNote();
  // A font that fails is found only once the appearance is drawn: the document is opened anew for
  // each drawing, which then takes the next fonts.
  return text::drawnAgain([&](bool* redraw) {
    WritableDocument document;
    // Each attempt opens its own document, so objects added by a failed drawing never reach the
    // next one.
    if (const int code = openForUpdate(r.input, DocumentPermissions::Change::SignatureField, &document))
      return code;
    return withinBounds(*document.source, VESK_SIGN_E_INPUT,
                        [&] { return writeSignature(document, r, md, out, reserve, fill, redraw); });
  });
}

int openForUpdate(const char* path, DocumentPermissions::Change change, WritableDocument* document) {
  const int code = openForWriting(path, PdfPurpose::Update, document);
  // Memory errors and encryption refusals are passed through unchanged; every other opening
  // failure becomes VESK_SIGN_E_INPUT.
  if (code != VESK_OK) return code == VESK_E_MEMORY || refusedForEncryption(code) ? code : VESK_SIGN_E_INPUT;
  // Before anything is made or asked for: a timestamp server, a card's PIN.
  return pdfWriteCode([&] {
    return withinBounds(*document->source, VESK_SIGN_E_INPUT, [&] {
      const DocumentPermissions permissions = DocumentPermissions::read(*document->source);
      // Certification is checked before access permissions, so a certified document reports
      // VESK_SIGN_E_CERTIFIED even when both forbid the change.
      if (const std::optional<std::string> why = permissions.certificationForbids(change))
        return refuse(VESK_SIGN_E_CERTIFIED, std::string(path) + ": " + *why);
      if (const std::optional<std::string> why = permissions.accessForbids(change))
        return refuse(VESK_SIGN_E_PERMISSIONS, std::string(path) + ": " + *why);
      return VESK_OK;
    });
  });
}

// TargetFailed, and any result not named here, falls through to VESK_SIGN_E_OUTPUT.
int copySource(const PdfSource& source, const std::string& out) {
  switch (source.copyTo(out)) {
    case PdfSource::Copy::Done:
      return VESK_OK;
    case PdfSource::Copy::SourceChanged:
      return VESK_SIGN_E_INPUT;
    case PdfSource::Copy::TargetFailed:
      break;
  }
  return VESK_SIGN_E_OUTPUT;
}

// Uses the same copy-then-append order as a signature, but with no placeholder to fill.
int writeUpdatedFile(PdfSource& source, const std::string& out) {
  if (const int code = copySource(source, out)) return code;
  return writeToFile(out, [&](PdfOutputDevice& device) {
    writeIncrementalUpdate(source, device, source.identity().size);
    return VESK_OK;
  });
}

// Creates the annotation in the page's own document and appends its reference to the page's
// Annots, creating an empty array first if the key is missing. The returned annotation is taken by
// the last index, which is the widget just pushed.
PdfAnnotation* newWidget(PdfPage& page, const PdfRect& rect) {
  PdfObject* pageObject = page.GetObject();
  PdfObject* widget = pageObject->GetOwner()->CreateObject("Annot");
  PdfDictionary& d = widget->GetDictionary();
  PdfVariant box;
  rect.ToVariant(box);
  d.AddKey(PdfName::KeySubtype, PdfName("Widget"));
  d.AddKey(PdfName::KeyRect, box);
  d.AddKey("P", pageObject->Reference());
  // The widget's time is local, while the signature's M defaults to UTC.
  d.AddKey("M", PdfString(localDateText(time(nullptr))));
  if (!pageObject->GetDictionary().HasKey("Annots")) pageObject->GetDictionary().AddKey("Annots", PdfArray());
  // Annots may be an indirect reference, so it is resolved before use; anything that is not an
  // array raises InvalidDataType.
  PdfObject* annots = indirectKey(*pageObject, "Annots");
  if (!annots || !annots->IsArray()) PODOFO_RAISE_ERROR(ePdfError_InvalidDataType);
  annots->GetArray().push_back(widget->Reference());
  return page.GetAnnotation(static_cast<int>(annots->GetArray().size() - 1));
}

// Hashes only the bytes the signature covers, reading them in 1 MiB blocks until ReadForSignature
// returns 0. It returns false on any OpenSSL failure, leaving digest untouched. On success, digest
// holds the raw digest bytes, whose length is set by md.
bool digestByteRanges(PdfSignOutputDevice& device, const EVP_MD* md, std::string* digest) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::vector<char> block(1 << 20);
  for (size_t n; (n = device.ReadForSignature(block.data(), block.size())) > 0;)
    if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) return false;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), value, &length) != 1) return false;
  digest->assign(reinterpret_cast<const char*>(value), length);
  return true;
}

int pdfWriteCode(const std::function<int()>& write) {
  try {
    return write();
  } catch (const BadBackground&) {
    return VESK_SIGN_E_INPUT;
  } catch (const text::TextEngineMissing& missing) {
    return text::missingTextEngine(missing, VESK_SIGN_E_UNAVAILABLE);
  } catch (const PdfError& e) {
    // The output's own failures were answered where it is written (writeToFile).
    return e.GetError() == ePdfError_OutOfMemory ? VESK_E_MEMORY : VESK_SIGN_E_INPUT;
  }
}

}  // namespace vesk::pdf
