// Arbitrary bytes handed to the certificate object, which parses them through the platform as
// every kind of certificate it knows. Whatever the bytes, building, reading, copying and
// destroying the object must not crash, read or write outside a buffer, or leak, and the report
// element's text form is well-formed XML in the ISO-8859-1 its reports declare.

#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/CertRaw.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using veskapi::core::CCertRaw;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void exercise(const CCertRaw& cert) {
  require(cert.getHashSHA256().length() == 64);
  (void)cert.getSubject(wxS("commonName"));
  (void)cert.getIssuer(wxS("organizationName"));
  (void)cert.getSignerCN();
  (void)cert.GetDNPartFirst(cert.getSubject(), wxS("Name"));
  for (int i = 0; i < cert.getExtensionNum(); ++i) {
    require(cert.getExtension(i) != nullptr);
    (void)cert.getExtension(i)->getDescription();
  }
  for (int i = 0; i < cert.getAttributeNum(); ++i) require(cert.getAttribute(i) != nullptr);
  std::unique_ptr<std::vector<std::string>> usages(cert.getKeyUsageVector());
  (void)cert.getCertBase64();
}

// Qualification, validity and chain walks on bytes that no trusted store holds: the walks end at
// once, whatever the bytes claim about their issuer.
void exerciseChain(CCertRaw& cert) {
  (void)cert.getEUQualificationLevel();
  wxString msg;
  (void)cert.isValidSigningTime(wxDateTime(wxLongLong(1700000000) * 1000), &msg);
  (void)cert.CheckChain(1, wxDateTime(wxLongLong(1700000000) * 1000));
  (void)cert.CheckChainSignatures();
  std::unique_ptr<wxList> chain(cert.GetCertChain(true));
  require(chain->GetCount() == 0);
}

void wellFormed(const wxString& element) {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n";
  for (wxString::const_iterator it = element.begin(); it != element.end(); ++it) {
    require((*it).GetValue() <= 0xFF);
    bytes += static_cast<char>((*it).GetValue());
  }
  bytes += "</r>\n";
  static wxLogNull quiet;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxXmlDocument doc;
  require(doc.Load(stream));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  // No key store: the plain family trusts nothing, so every chain walk ends at the first link.
  setenv("VESKAPI_KEYSTORE", "/nonexistent/veskapi-fuzz-keystore", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  for (int kind : {CCertRaw::CERT, CCertRaw::SIGNER, CCertRaw::ATTRIBUTE, CCertRaw::CIPHER}) {
    CCertRaw cert(bytes.empty() ? nullptr : bytes.data(), static_cast<long>(bytes.size()), kind);
    require(cert.getCertsize() == static_cast<int>(size));
    exercise(cert);
    wellFormed(cert.toXML(2, nullptr));
    // The chain functions read the bytes as a certificate whatever the kind: once is enough.
    if (kind == CCertRaw::CERT) exerciseChain(cert);
    CCertRaw copy(&cert);
    exercise(copy);
    copy = cert;
    require(copy.getExtensionNum() == cert.getExtensionNum());
  }
  return 0;
}
