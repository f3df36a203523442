#ifndef VESKAPI_TESTS_SUPPORT_PROVIDERROADS_H
#define VESKAPI_TESTS_SUPPORT_PROVIDERROADS_H

// What the tests of the provider's PDF roads (signing, the remote preparation, form fields, the
// DSS append) pass to each road: the test PKI's signer, a layout, a remote certificate, a DSS list,
// and the library's own texts as a client's catalogue could give them.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>

#include <memory>

namespace testutil {

// The library's own text of every code, in `language` as the resolver names it.
class OwnTexts : public veskapi::core::IErrorCodeResolver {
 public:
  wxString getLanguage() const override { return language; }
  wxString getMessage(int code) const override;
  int getSeverity(int) const override { return 3; }
  wxString language = wxS("en");
};

// The test PKI's certificate `name` (signer, root, ...).
std::unique_ptr<veskapi::core::CCertRaw> pkiCertRaw(const char* name);

// A descriptor of `properties` and SHA-256 with a layout of one text element (the signer's name)
// and the signature element.
void describeWithNameElement(veskapi::core::CSignatureDescriptor& d, SignatureProperties properties);

// A remote signer's certificate valid from an hour ago to an hour ahead.
void describeRemoteSigner(veskapi::core::CRemoteSignCertificate& remote);

// A DSS list of the test PKI's root certificate.
void addRootCertificate(veskapi::core::CDSSCertItemList& list);

}  // namespace testutil

#endif
