/*
 * Builds library objects for provider tests from the test PKI and from fixed values. It makes
 * certificates from DER, fills a signature description with a layout of one text element showing
 * "CERT:DN" beside the signature, sets a remote signer's name and validity, and appends the root
 * certificate to a certificate list.
 */
#include "support/ProviderRoads.h"

#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/VerificationError.h>

#include "support/TestPki.h"

#include <string>

using namespace veskapi::core;

namespace testutil {

wxString OwnTexts::getMessage(int code) const {
  // The text comes from the library's own verification error strings for the code.
  return CVerificationError::GetErrorString(code, 0, false, false);
}

std::unique_ptr<CCertRaw> pkiCertRaw(const char* name) {
  std::string der = pkiDer(name);
  // The certificate is built as type CERT from the DER bytes of the named PKI certificate.
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT, -1, -1, wxEmptyString,
                                    false, 0);
}

void describeWithNameElement(CSignatureDescriptor& d, SignatureProperties properties) {
  d.setProperties(properties);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  d.setReason(wxS("Freigabe"));
  CSignatureFormField layout;
  CSignatureFormFieldElement text;
  text.setFieldId(wxS("name"));
  text.setContent(wxS("CERT:DN"));
  text.setXPosition(2);
  text.setYPosition(2);
  text.setWidth(150);
  text.setHeight(12);
  layout.addElement(&text);
  CSignatureFormFieldElement sig;
  layout.setSignature(&sig);
  d.setFormfields(&layout);
  d.setFormfieldOrigin(0, 50, 50, 200, 40);
}

void describeRemoteSigner(CRemoteSignCertificate& remote) {
  remote.setDisplayName(wxS("Erika Mustermann"));
  // The validity runs from one hour before to one hour after the moment of the call, so the signer
  // is valid when it is used right away.
  remote.setValidFrom(wxDateTime::Now() - wxTimeSpan::Hours(1));
  remote.setValidTo(wxDateTime::Now() + wxTimeSpan::Hours(1));
}

void addRootCertificate(CDSSCertItemList& list) {
  auto* item = new CDSSCertItem();
  std::string der = pkiDer("root");
  item->SetCertdata(reinterpret_cast<unsigned char*>(der.data()), static_cast<int>(der.size()));
  list.Append(item);
}

}  // namespace testutil
