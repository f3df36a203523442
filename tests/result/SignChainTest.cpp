#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/VerificationResultSign.h>
#include <veskapi/core/XMLWriter.h>

#include "result/SignElements.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::ParsedReport;
using testutil::XmlElement;
using veskapi::core::CCertRaw;
using veskapi::core::CPkcs7info;
using veskapi::core::CVerificationResultSign;
using veskapi::core::CXMLWriter;

namespace {

// A PKCS#7 record of the plain family holding the test signer and its attribute certificate; the
// key store's ca/ folder holds inter and root, so that the signer has two issuers.
class RecordChain : public ::testing::Test {
 protected:
  void SetUp() override {
    store.addFile("ca", "root.der", testutil::pkiDer("root"));
    store.addFile("ca", "inter.der", testutil::pkiDer("inter"));
    blob = testutil::cmsFile("attr.p7s");
    record = std::make_unique<CPkcs7info>(reinterpret_cast<unsigned char*>(blob.data()),
                                          static_cast<unsigned int>(blob.size()), false, wxString());
    ASSERT_EQ(record->getError(), 0);
    ASSERT_EQ(record->getAttrCertNum(), 1);
    signer = record->getSignerCert(0);
    ASSERT_NE(signer, nullptr);
    ASSERT_EQ(signer->GetChainSize(), 2);
  }

  wxString writerForm(CPkcs7info* pkcs7) {
    CXMLWriter writer{wxString()};
    writer.addOpenTag(wxS("r"), wxString());
    CVerificationResultSign::appendCertChainToXMLWriter(&writer, signer, pkcs7, nullptr);
    writer.addCloseTag(wxString());
    return writer.getXML();
  }

  wxString textForm(CPkcs7info* pkcs7, bool caCertsWithoutPkcs7) {
    veskapi::detail::TextLines lines(3);
    lines.open(wxS("certchain"));
    veskapi::detail::certChainContentText(lines, signer, pkcs7, nullptr, caCertsWithoutPkcs7);
    lines.close();
    return wxS("<r>\n") + lines.text() + wxS("</r>\n");
  }

  static std::vector<std::string> childNames(const XmlElement& e) {
    std::vector<std::string> names;
    for (const XmlElement& c : e.children) names.push_back(c.name);
    return names;
  }

  testutil::ActiveKeyStore store;
  std::string blob;
  std::unique_ptr<CPkcs7info> record;
  CCertRaw* signer = nullptr;
};

TEST_F(RecordChain, AttributeCertificatesThenIssuersInBothForms) {
  const wxString text = textForm(record.get(), false);
  const wxString writer = writerForm(record.get());
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writer)) << testutil::B(text);
  ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(writer, &parsed));
  const XmlElement* chain = parsed.root.find("certchain");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(childNames(*chain), (std::vector<std::string>{"certificate", "attrcerts", "cacerts"}));
  EXPECT_EQ(childNames(*chain->child("attrcerts")), std::vector<std::string>{"certificate"});
  EXPECT_EQ(childNames(*chain->child("cacerts")), (std::vector<std::string>{"certificate", "certificate"}));
  // The canonical text form: the certificate elements at four tabs, the issuers at five.
  const std::string t = testutil::B(text);
  EXPECT_NE(t.find("\t\t\t<certchain>\n\t\t\t\t<certificate"), std::string::npos) << t;
  EXPECT_NE(t.find("\t\t\t\t<attrcerts>\n\t\t\t\t<certificate"), std::string::npos) << t;
  EXPECT_NE(t.find("\t\t\t\t<cacerts>\n\t\t\t\t\t<certificate"), std::string::npos) << t;
}

TEST_F(RecordChain, WithoutRecordOnlyTheCertificate) {
  ParsedReport parsed;
  ASSERT_TRUE(testutil::ParseReport(writerForm(nullptr), &parsed));
  EXPECT_EQ(childNames(*parsed.root.find("certchain")), std::vector<std::string>{"certificate"});
  EXPECT_TRUE(testutil::ReportFormsAgree(textForm(nullptr, false), writerForm(nullptr)));
  // The item's text form names the issuers of a PKCS#1 signer too.
  ASSERT_TRUE(testutil::ParseReport(textForm(nullptr, true), &parsed));
  EXPECT_EQ(childNames(*parsed.root.find("certchain")), (std::vector<std::string>{"certificate", "cacerts"}));
}

}  // namespace
