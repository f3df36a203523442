// PDFs whose author certified them (DocMDP, named by /Perms) or whose encryption restricts what a
// user may change, on every road of the provider that adds a signature (SignDocument invisible,
// visible, with DSS data and timestamped, the remote preparation, the single-call forms), form
// fields or validation data. A road the document does not permit refuses it with the code of the
// platform's writers for it, whose own text, in the client's language, the status carries before
// the platform's reason; the input stays byte for byte and nothing is written. A road it permits
// signs as before, and pdfsig finds the author's certification and the new signature valid.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationError.h>

#include <vesk/signing.h>

#include "support/Language.h"
#include "support/ProviderRoads.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::B;
using testutil::fileExists;
using testutil::readFile;
using testutil::TempDir;
using testutil::U;
using testutil::writeFile;

namespace {

constexpr int kOk = 0;
constexpr int kCertified = VESK_SIGN_E_CERTIFIED;
constexpr int kPermissions = VESK_SIGN_E_PERMISSIONS;

struct RestrictedCase {
  const char* name;
  const char* file;  // of keptRestrictedPdf
  int signing;       // the code of the roads that sign
  int formFields;
  int validationData;
};
inline void PrintTo(const RestrictedCase& c, std::ostream* out) { *out << c.name; }

class RestrictedPdfRoads : public ::testing::TestWithParam<RestrictedCase> {
 protected:
  RestrictedPdfRoads() {
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    m_provider.AttachErrorCodeResolver(&m_texts);
  }

  // A road's code `code`, and for a refusal its own text with the platform's reason after it.
  static void expectCode(int code, const wxString& description, int expected) {
    EXPECT_EQ(code, expected);
    if (expected == kOk || description.empty()) return;
    const std::string text = B(description);
    const std::string own = B(CVerificationError::GetErrorString(expected, 0, false, false));
    EXPECT_EQ(text.rfind(own, 0), 0u) << text;
    EXPECT_NE(text.find(expected == kCertified ? "(DocMDP, /P " : "of its encryption) do not allow"),
              std::string::npos)
        << text;
  }

  testutil::Language m_english{1};
  testutil::ActiveKeyStore m_store;
  testutil::OwnTexts m_texts;
  TempDir m_dir;
  CSignatureProvider m_provider{wxS("client")};
};

TEST_P(RestrictedPdfRoads, EveryRoadDoesWhatIsPermittedAndRefusesTheRest) {
  const RestrictedCase& c = GetParam();
  const std::string kept = testutil::keptRestrictedPdf(c.file);
  ASSERT_FALSE(kept.empty());
  const std::string in = m_dir.file("in.pdf"), out = m_dir.file("out.pdf");
  writeFile(in, readFile(kept));
  const std::string before = readFile(in);
  const int signaturesBefore = testutil::validPdfSignatures(in);
  const wxString i = U(in), o = U(out);
  const std::unique_ptr<CCertRaw> cert = testutil::pkiCertRaw("signer");

  // Runs one road (its status's code and description), then checks what it left: nothing but the
  // input as it was after a refusal; after a signature, one more that pdfsig finds valid.
  auto road = [&](const char* name, int expected, bool signs,
                  const std::function<std::pair<int, wxString>()>& call) {
    SCOPED_TRACE(name);
    const auto [code, description] = call();
    expectCode(code, description, expected);
    EXPECT_TRUE(readFile(in) == before) << "the input changed";
    if (expected != kOk) {
      for (const std::string& file : {out, out + ".hash", out + ".signer"})
        EXPECT_FALSE(fileExists(file)) << file;
    } else if (signs) {
      EXPECT_EQ(testutil::validPdfSignatures(out), signaturesBefore + 1);
    }
    for (const std::string& file : {out, out + ".hash", out + ".signer"}) std::filesystem::remove(file);
  };
  auto status = [](const CSignatureStatus& s) {
    return std::make_pair(s.getErrorCode(), s.getErrorDescription());
  };

  struct Kind {
    const char* name;
    SignatureProperties properties;
    bool dss;
    bool refusedOnly;  // its DSS step or timestamp server is not at hand here: tried where refused
  };
  // A server nobody answers: a road that asked it before reading the document would fail there.
  const wxString silentServer = wxS("http://127.0.0.1:9/tsa");
  for (const Kind& kind :
       {Kind{"invisible", SP_EMBEDDED, false, false}, Kind{"visible", SP_EMBEDDED | SP_VISIBLE, false, false},
        Kind{"with_dss", SP_EMBEDDED, true, true},
        Kind{"timestamped", SP_EMBEDDED | SP_TIMESTAMPED, false, true}}) {
    if (kind.refusedOnly && c.signing == kOk) continue;
    road(kind.name, c.signing, true, [&] {
      CSignatureDescriptor d;
      testutil::describeWithNameElement(d, kind.properties);
      d.setTimestampURL(silentServer);
      m_provider.SetAddDSSInformationToPDF(kind.dss);
      const CSignatureStatus s = m_provider.SignDocument(i, o, &d, cert.get(), nullptr);
      m_provider.SetAddDSSInformationToPDF(false);
      return status(s);
    });
  }
  road("remote_preparation", c.signing, false, [&] {
    CSignatureDescriptor d;
    testutil::describeWithNameElement(d, SP_EMBEDDED | SP_VISIBLE);
    CRemoteSignCertificate remote;
    testutil::describeRemoteSigner(remote);
    uint32_t capacity = 0;
    return status(m_provider.SignDocumentRemotePrepare(i, o, &d, &remote, 1, &capacity));
  });
  road("single_call", c.signing, true, [&] {
    return status(m_provider.CreateEmbeddedSignature(i, o, wxS("Grund"), wxS("Ort"), cert.get(), nullptr));
  });
  road("single_call_visible", c.signing, true, [&] {
    return status(
        m_provider.CreateEmbeddedVisSignature(i, o, wxS("Grund"), wxS("Ort"), 0, 50, 50, cert.get()));
  });
  road("dss", c.validationData, false, [&] {
    CDSSCertItemList list;
    list.DeleteContents(true);
    testutil::addRootCertificate(list);
    return status(m_provider.AppendDSSInformationToPDF(i, o, &list, true));
  });
  road("form_fields", c.formFields, false, [&] {
    CSignatureDescriptor d;
    testutil::describeWithNameElement(d, SP_EMBEDDED);
    return std::make_pair(m_provider.processFormFields(i, o, &d, cert.get(), nullptr, 0), wxString());
  });
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RestrictedPdfRoads,
    ::testing::Values(RestrictedCase{"certified_p1", "certified-p1.pdf", kCertified, kCertified, kOk},
                      RestrictedCase{"certified_p2", "certified-p2.pdf", kOk, kCertified, kOk},
                      RestrictedCase{"aes256_modify_none_field", "aes256-modify-none-field.pdf", kPermissions,
                                     kPermissions, kPermissions},
                      RestrictedCase{"rc4_40_no_annotate", "rc4-40-no-annotate.pdf", kPermissions,
                                     kPermissions, kOk}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal's text in each language the library speaks, before the platform's reason.
TEST(RestrictedPdfTexts, TheStatusSaysWhyInTheClientsLanguage) {
  struct Language {
    int id;
    const char* resolver;
    const char* certified;
    const char* permissions;
  };
  const Language languages[] = {
      {0, "de",
       "Die Zertifizierung des Dokuments durch seinen Autor erlaubt diese Änderung nicht; sie würde die "
       "Zertifizierung ungültig machen",
       "Die Berechtigungen des verschlüsselten Dokuments erlauben diese Änderung nicht"},
      {1, "en",
       "The author's certification of the document does not permit this change; it would invalidate the "
       "certification",
       "The permissions of the encrypted document do not allow this change"},
      {2, "sv",
       "Upphovsmannens certifiering av dokumentet tillåter inte denna ändring; den skulle göra "
       "certifieringen "
       "ogiltig",
       "Behörigheterna för det krypterade dokumentet tillåter inte denna ändring"},
  };
  testutil::ActiveKeyStore store;
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  TempDir dir;
  const std::unique_ptr<CCertRaw> cert = testutil::pkiCertRaw("signer");
  for (const Language& l : languages) {
    SCOPED_TRACE(l.resolver);
    testutil::Language language{l.id};
    testutil::OwnTexts texts;
    texts.language = wxString::FromUTF8(l.resolver);
    CSignatureProvider provider{wxS("client")};
    provider.AttachErrorCodeResolver(&texts);
    for (const auto& [file, text] : {std::make_pair("certified-p1.pdf", l.certified),
                                     std::make_pair("aes256-form-fill-field.pdf", l.permissions)}) {
      const std::string in = testutil::keptRestrictedPdf(file);
      ASSERT_FALSE(in.empty());
      const CSignatureStatus s = provider.CreateEmbeddedSignature(U(in), U(dir.file("out.pdf")), wxS("Grund"),
                                                                  wxS("Ort"), cert.get(), nullptr);
      EXPECT_EQ(B(s.getErrorDescription()).rfind(text, 0), 0u) << B(s.getErrorDescription());
      EXPECT_FALSE(fileExists(dir.file("out.pdf")));
    }
  }
}

}  // namespace
