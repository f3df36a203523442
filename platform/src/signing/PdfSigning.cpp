// Embedded PDF signatures of both families: PoDoFo writes the incremental update with a
// placeholder for the CMS, we sign the byte ranges ourselves.

#include "common/CmsSigner.h"
#include "common/Guard.h"
#include "common/OutputFile.h"
#include "signing/KeySigning.h"
#include "signing/PdfAppearance.h"
#include "signing/PdfText.h"
#include "signing/SigningKey.h"

#include <vesk/signing.h>
#include <vesk/timestamp.h>

#include <podofo/podofo.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>

namespace vesk {
namespace {

using namespace PoDoFo;

using VisibleBox = PdfSignatureBox;

struct PdfRequest {
  const char* input = nullptr;
  const char* output = nullptr;
  std::string reason, location, name, date;
  int lockAction = 0;
  std::optional<VisibleBox> visible;
};

std::string text(const char* s) { return s ? s : ""; }

// The date text when it has the form the signature dictionary takes, else the current UTC time.
std::string signingDate(const char* given) {
  static const std::regex form(R"(D:\d{14}(Z|[+-]\d{2}'\d{2}'?)?)");
  if (given && std::regex_match(given, form)) return given;
  char buf[32];
  const time_t now = time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  strftime(buf, sizeof buf, "D:%Y%m%d%H%M%SZ", &tm);
  return buf;
}

std::string uniqueSignatureName(PdfMemDocument& doc) {
  const std::vector<std::string> used = pdf::fieldNames(doc);
  for (int n = 1;; ++n) {
    std::string name = "Signature" + std::to_string(n);
    if (std::find(used.begin(), used.end(), name) == used.end()) return name;
  }
}

// One attempt: the update written to `out` with `reserve` bytes for the CMS. Ok with *needed 0, or
// *needed the size a CMS that did not fit asks for.
int writeSigned(const PdfRequest& r, const SigningKey& key, const std::string& out, size_t reserve,
                size_t* needed, CmsSignResult* cms) {
  *needed = 0;
  pdf::quietPodofo();
  PdfMemDocument doc;
  try {
    doc.Load(r.input, true);
  } catch (const PdfError&) {
    return VESK_SIGN_E_INPUT;
  }
  if (doc.GetEncrypted()) return VESK_SIGN_E_INPUT;
  const int pageIndex = pdf::pageIndex(doc, r.visible ? r.visible->page : 0);
  if (pageIndex < 0) return r.visible && doc.GetPageCount() > 0 ? VESK_E_ARGUMENT : VESK_SIGN_E_INPUT;
  PdfPage* page = doc.GetPage(pageIndex);

  PdfAcroForm* form = doc.GetAcroForm(true);
  form->GetObject()->GetDictionary().AddKey("SigFlags", PdfObject(static_cast<pdf_int64>(3)));
  form->SetNeedAppearances(false);
  const std::string fieldName = uniqueSignatureName(doc);

  PdfRect rect(0, 0, 0, 0);
  if (r.visible)
    rect = pdf::placeBox(page->GetMediaBox(), r.visible->anchor, r.visible->x, r.visible->y, r.visible->width,
                         r.visible->height);
  PdfAnnotation* annot = page->CreateAnnotation(ePdfAnnotation_Widget, rect);
  annot->SetFlags(ePdfAnnotationFlags_Print | ePdfAnnotationFlags_Locked);
  PdfSignatureField field(annot, form, &doc);
  field.SetFieldName(pdf::textString(fieldName));
  if (r.visible) {
    PdfObject* appearance =
        pdf::drawAppearance(doc, r.visible->width, r.visible->height, r.visible->content, r.visible->layers);
    PdfXObject xo(appearance);
    field.SetAppearanceStream(&xo);
  }
  if (r.lockAction == 1) {
    PdfDictionary lock;
    lock.AddKey("Type", PdfName("SigFieldLock"));
    lock.AddKey("Action", PdfName("All"));
    field.GetFieldObject()->GetDictionary().AddKey("Lock", lock);
  }
  field.EnsureSignatureObject();
  PdfDictionary& sig = field.GetSignatureObject()->GetDictionary();
  const bool pades = EVP_MD_get_type(key.md) != NID_sha1;
  sig.AddKey("Filter", PdfName("Adobe.PPKLite"));
  sig.AddKey("SubFilter", PdfName(pades ? "ETSI.CAdES.detached" : "adbe.pkcs7.detached"));
  sig.AddKey("M", PdfString(r.date));
  if (!r.reason.empty()) sig.AddKey("Reason", pdf::textString(r.reason));
  if (!r.location.empty()) sig.AddKey("Location", pdf::textString(r.location));
  if (!r.name.empty()) sig.AddKey("Name", pdf::textString(r.name));

  PdfOutputDevice file(out.c_str(), true);
  PdfSignOutputDevice device(&file);
  device.SetSignatureSize(reserve);
  field.SetSignature(*device.GetSignatureBeacon());
  doc.WriteUpdate(&device, true);
  if (!device.HasSignaturePosition()) return VESK_E_INTERNAL;
  device.AdjustByteRange();
  device.Seek(0);

  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), key.md, nullptr) != 1) return VESK_E_INTERNAL;
  std::vector<char> block(1 << 20);
  for (size_t n; (n = device.ReadForSignature(block.data(), block.size())) > 0;)
    if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) return VESK_E_INTERNAL;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digestLen) != 1) return VESK_E_INTERNAL;

  // PAdES keeps the signing time in /M only.
  *cms = CmsSignResult{};
  const CmsSignOutcome outcome =
      signDetached(key.request(!pades), std::string(reinterpret_cast<char*>(digest), digestLen), cms);
  if (outcome != CmsSignOutcome::Ok) return cmsCode(outcome);
  if (cms->der.size() > reserve) {
    *needed = cms->der.size();
    return VESK_OK;
  }
  device.SetSignature(PdfData(reinterpret_cast<const char*>(cms->der.data()), cms->der.size()));
  device.Flush();
  return VESK_OK;
}

int signPdf(const PdfRequest& r, const SigningKey& key, unsigned char* token, uint32_t* tokenLen) {
  if (tokenLen) *tokenLen = 0;
  if (!r.input || !*r.input || !r.output || !*r.output) return VESK_E_ARGUMENT;
  if (r.lockAction != 0 && r.lockAction != 1) return VESK_E_ARGUMENT;
  if (r.visible && (r.visible->width <= 0 || r.visible->height <= 0)) return VESK_E_ARGUMENT;
  if (!pdf::readablePdf(r.input)) return VESK_SIGN_E_INPUT;
  std::optional<OutputFile> out = OutputFile::create(r.output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  out->closeDescriptor();

  CmsSignResult cms;
  size_t reserve = key.signatureSizeBound();
  size_t needed = 0;
  int code = VESK_OK;
  try {
    code = writeSigned(r, key, out->path(), reserve, &needed, &cms);
    // A CMS larger than foreseen is made once more in a placeholder of its exact size.
    if (code == VESK_OK && needed) code = writeSigned(r, key, out->path(), needed, &needed, &cms);
  } catch (const pdf::BadBackground&) {
    return VESK_SIGN_E_INPUT;
  } catch (const PdfError& e) {
    return e.GetError() == ePdfError_FileNotFound || e.GetError() == ePdfError_InvalidHandle
               ? VESK_SIGN_E_OUTPUT
               : VESK_SIGN_E_INPUT;
  }
  if (code != VESK_OK) return code;
  if (needed) return VESK_E_CAPACITY;
  if (!cms.timestampToken.empty()) {
    if (!token || !tokenLen || cms.timestampToken.size() > VESK_TOKEN_CAPACITY) return VESK_E_CAPACITY;
    std::memcpy(token, cms.timestampToken.data(), cms.timestampToken.size());
  }
  if (!out->commit()) return VESK_SIGN_E_OUTPUT;
  if (tokenLen) *tokenLen = static_cast<uint32_t>(cms.timestampToken.size());
  return VESK_OK;
}

PdfRequest request(const char* input, const char* output, const char* reason, const char* location,
                   const char* name, const char* date, int lockAction) {
  PdfRequest r;
  r.input = input;
  r.output = output;
  r.reason = text(reason);
  r.location = text(location);
  r.name = text(name);
  r.date = signingDate(date);
  r.lockAction = lockAction;
  return r;
}

PdfRequest visibleRequest(PdfRequest r, int page, int anchor, int x, int y, int width, int height, int layers,
                          int backgroundFlag, const char* background, const void* elements, int count,
                          int ignoreAlpha) {
  VisibleBox v = signatureBox(page, anchor, x, y, width, height);
  v.layers = layers != 0;
  if (backgroundFlag && background)
    v.content.background = std::string(background, strnlen(background, VESK_BACKGROUND_CAPACITY));
  v.content.ignoreAlpha = ignoreAlpha != 0;
  v.content.elements = pdf::decodeRecords(elements, count);
  r.visible = std::move(v);
  return r;
}

// Builds the request and finds the key inside the C boundary, then signs.
template <typename Build, typename Find>
int signWith(Build&& build, unsigned char* token, uint32_t* tokenLen, Find&& find) {
  return guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    if (tokenLen) *tokenLen = 0;
    const PdfRequest r = build();
    SigningKey key;
    if (const int code = find(&key)) return code;
    return signPdf(r, key, token, tokenLen);
  });
}

}  // namespace

PdfSignatureBox signatureBox(int page, int anchor, int x, int y, int width, int height) {
  PdfSignatureBox box;
  box.page = page;
  box.anchor = anchor;
  box.x = x;
  box.y = y;
  box.width = width;
  box.height = height;
  return box;
}

int signPdfWithKey(const char* input, const char* output, const char* reason, const char* location,
                   const char* signerName, const char* signingDate, const std::optional<PdfSignatureBox>& box,
                   const SigningKey& key) {
  PdfRequest r = request(input, output, reason, location, signerName, signingDate, 0);
  r.visible = box;
  std::vector<unsigned char> token(VESK_TOKEN_CAPACITY);
  uint32_t tokenLen = 0;
  return signPdf(r, key, token.data(), &tokenLen);
}

}  // namespace vesk

using vesk::SigningKey;

extern "C" int SignPDFDocument2008(const char* input, const char* output, int signerId, const char* reason,
                                   const char* location, const char* signerName, const char* signingDate,
                                   void* session, int hash, const vesk_chain_entry* chain, int chainSize,
                                   unsigned char* token, uint32_t* tokenLen, int lockAction) {
  return vesk::signWith(
      [&] { return vesk::request(input, output, reason, location, signerName, signingDate, lockAction); },
      token, tokenLen,
      [&](SigningKey* key) { return vesk::plainSigningKey(signerId, session, hash, chain, chainSize, key); });
}

extern "C" int SignPDFDocumentSSL2008(const char* input, const char* output, const char* reason,
                                      const char* location, const char* signerName, const char* signingDate,
                                      void* signer, void* session, int hash, const vesk_chain_entry* chain,
                                      int chainSize, unsigned char* token, uint32_t* tokenLen,
                                      int lockAction) {
  return vesk::signWith(
      [&] { return vesk::request(input, output, reason, location, signerName, signingDate, lockAction); },
      token, tokenLen,
      [&](SigningKey* key) { return vesk::sslSigningKey(signer, session, hash, chain, chainSize, key); });
}

extern "C" int SignPDFDocumentVisible2008(const char* input, const char* output, int page, int anchor, int x,
                                          int y, int width, int height, int signerId, int, const char* reason,
                                          const char* location, const char* signerName,
                                          const char* signingDate, void* session, int showAdobeLayer,
                                          int backgroundFlag, const char* backgroundText,
                                          const void* elements, int elementCount, int hash,
                                          const vesk_chain_entry* chain, int chainSize, unsigned char* token,
                                          uint32_t* tokenLen, int lockAction, int ignorePngTransparency) {
  return vesk::signWith(
      [&] {
        return vesk::visibleRequest(
            vesk::request(input, output, reason, location, signerName, signingDate, lockAction), page, anchor,
            x, y, width, height, showAdobeLayer, backgroundFlag, backgroundText, elements, elementCount,
            ignorePngTransparency);
      },
      token, tokenLen,
      [&](SigningKey* key) { return vesk::plainSigningKey(signerId, session, hash, chain, chainSize, key); });
}

extern "C" int SignPDFDocumentVisibleSSL2008(
    const char* input, const char* output, int page, int anchor, int x, int y, int width, int height, int,
    const char* reason, const char* location, const char* signerName, const char* signingDate, void* signer,
    void* session, int showAdobeLayer, int backgroundFlag, const char* backgroundText, const void* elements,
    int elementCount, int hash, const vesk_chain_entry* chain, int chainSize, unsigned char* token,
    uint32_t* tokenLen, int lockAction, int ignorePngTransparency) {
  return vesk::signWith(
      [&] {
        return vesk::visibleRequest(
            vesk::request(input, output, reason, location, signerName, signingDate, lockAction), page, anchor,
            x, y, width, height, showAdobeLayer, backgroundFlag, backgroundText, elements, elementCount,
            ignorePngTransparency);
      },
      token, tokenLen,
      [&](SigningKey* key) { return vesk::sslSigningKey(signer, session, hash, chain, chainSize, key); });
}
