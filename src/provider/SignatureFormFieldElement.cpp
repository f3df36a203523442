/*
 * Maps an element's content text to a content id by matching it against a fixed keyword table,
 * ignoring ASCII case, so "cert:dn" and "CERT:DN" give the same id.
 */
#include <veskapi/core/SignatureFormFieldElement.h>

#include "foundation/AsciiCase.h"

namespace veskapi::core {

FormFieldContentId CSignatureFormFieldElement::getContentId() const {
  static const struct {
    const wxChar* keyword;
    FormFieldContentId id;
  } kKeywords[] = {
      {wxS("CERT:DN"), FFC_CERT_DN},
      {wxS("CERT:SERIAL"), FFC_CERT_SERIAL},
      {wxS("CERT:ISSUER"), FFC_CERT_ISSUER},
      {wxS("CERT:ORG"), FFC_CERT_ORG},
      {wxS("CERT:OU"), FFC_CERT_OU},
      {wxS("CERT:EMAIL"), FFC_CERT_EMAIL},
      {wxS("CERT:FINGERPRINT"), FFC_CERT_FINGERPRINT},
      {wxS("SIG:DATE"), FFC_SIG_DATE},
      {wxS("SIG:REASON"), FFC_SIG_REASON},
      {wxS("SIG:LOCATION"), FFC_SIG_LOCATION},
      {wxS("SIG:DATETZ"), FFC_SIG_DATETZ},
      {wxS("SIG:DATEUTC"), FFC_SIG_DATEUTC},
  };
  // The first keyword that matches wins.
  for (const auto& k : kKeywords) {
    if (veskapi::detail::sameIgnoringAsciiCase(m_content, k.keyword)) return k.id;
  }
  // Any text that is not exactly one of the keywords, the empty text included, is shown as plain
  // text.
  return FFC_TEXT;
}

}  // namespace veskapi::core
