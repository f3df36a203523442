// The library's own readers of documents, signatures, responses, messages, certificates and digest
// files take only regular files: a FIFO without a writer, a folder and the devices /dev/null and
// /dev/zero are files they cannot read, with the outcome of a missing file, at once. Its writers
// (saved certificates, reports, signature values, decrypted data, timestamp responses, form fields
// and DSS copies, and the platform's outputs through the provider) refuse an output that exists
// and is no regular file with their code for an output they cannot write, at once, and leave it as
// it was. Each call runs in a child process that is killed after a minute, so one that blocks
// fails its case instead of stalling the program.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DecryptResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/Pkcs7data.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/SmartcardModule.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/XMLWriter.h>
#include <veskapi/hash/FileHash.h>
#include <veskapi/hash/SHA.h>
#include <veskapi/timestamp/entities/TsrInfo.h>

#include <vesk/pdfutil.h>
#include <vesk/signing.h>

#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"
#include "support/TestUtilityFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace providerregular_test {

using namespace veskapi::core;
using testutil::U;

// What each check needs beside the path under test.
struct Context {
  // One provider and one descriptor are shared by every reader call. The three fixture files stand
  // in for the parts of a check that are not under test.
  CSignatureProvider provider{wxS("tests")};
  CVerificationDescriptor descriptor;
  std::string document = testutil::cmsPath("data.txt");
  std::string signature = testutil::cmsPath("detached.p7s");
  std::string response = testutil::cmsPath("resp.tsr");
};

// Each call reduces its outcome to a long, so the outcome for a special file can be compared with
// the outcome for a missing one.
struct ReaderCall {
  const char* name;
  std::function<long(Context&, const std::string& path)> call;
};

template <typename Result>
long codeOf(Result* result) {
  // The returned result is owned here and deleted on return. A null result counts as -1, which no
  // error code is expected to equal.
  const std::unique_ptr<Result> held(result);
  return held ? held->getErrorCode() : -1;
}

// The outcome differs by reader: an error code, a bool, the length of a hash string, or 0/1
// depending on whether DigestFile throws std::runtime_error.
const ReaderCall kReaders[] = {
    {"signature_file",
     [](Context&, const std::string& p) {
       return long{CPkcs7info(U(p), 0, true, false, wxString()).getError()};
     }},
    {"timestamp_response_file",
     [](Context&, const std::string& p) {
       return long{veskapi::timestamp::entities::CTsrInfo(wxString(), U(p), false, wxString()).getError()};
     }},
    {"enveloping_data_file",
     [](Context&, const std::string& p) { return long{CPkcs7data(U(p)).isEnveloped()}; }},
    {"file_hash",
     [](Context&, const std::string& p) {
       // Only the length of the returned hash string is compared.
       return static_cast<long>(veskapi::hash::CFileHash().getHashString(U(p), 2).length());
     }},
    {"file_digest",
     [](Context&, const std::string& p) {
       veskapi::hash::CSHA sha(1);
       // The 32-byte buffer receives the digest. Only whether DigestFile throws is compared, not
       // the bytes.
       std::string out(32, '\0');
       try {
         sha.DigestFile(p, out.data());
         return 0L;
       } catch (const std::runtime_error&) {
         return 1L;
       }
     }},
    {"digest_to_sign",
     [](Context&, const std::string& p) { return long{CSignHashInput().LoadFromFile(U(p), -1)}; }},
    {"pdf_kind", [](Context& c, const std::string& p) { return long{c.provider.isPDFDocument(U(p))}; }},
    {"enveloping_kind", [](Context& c, const std::string& p) { return long{c.provider.isPkcs7mFile(U(p))}; }},
    {"certificate_file",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckCertificateFileAt(&input, &c.descriptor, wxDateTime::Now()));
     }},
    {"embedded_signatures",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckEmbeddedSignatures(&input, &c.descriptor, nullptr));
     }},
    {"tiff_signatures",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckTiffSignatures(&input, &c.descriptor));
     }},
    {"detached_document",
     [](Context& c, const std::string& p) {
       // The path under test is the signed document, and the detached signature is the fixed
       // fixture; the next reader swaps these two roles.
       CInputDescriptor input(U(p), U(c.signature));
       return codeOf(c.provider.CheckDetachedSignature(&input, &c.descriptor));
     }},
    {"detached_signature",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(c.document), U(p));
       return codeOf(c.provider.CheckDetachedSignature(&input, &c.descriptor));
     }},
    {"enveloping_signature",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckEnvelopedSignature(&input, &c.descriptor));
     }},
    {"timestamp_response",
     [](Context& c, const std::string& p) {
       // The document is the fixed fixture, and the path under test is the timestamp response.
       CInputDescriptor input(U(c.document), U(p));
       return codeOf(c.provider.CheckTSR(&input, &c.descriptor, nullptr));
     }},
    {"demail",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckDeMail(&input, &c.descriptor, nullptr, nullptr));
     }},
    {"mailbox",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckMailBox(&input, &c.descriptor, nullptr));
     }},
    {"mailbox_count",
     [](Context& c, const std::string& p) { return long{c.provider.GetMailBoxItemCount(U(p))}; }},
};

class LibraryReaders : public ::testing::TestWithParam<ReaderCall> {};

TEST_P(LibraryReaders, TakeNoRegularFileForAMissingOne) {
  const testutil::TempDir dir;
  Context context;
  // The outcome for a missing path is taken in this process, before the FIFO and the folder exist,
  // and it is the value that every special file must match.
  const long missing = GetParam().call(context, dir.file("missing"));
  const std::string fifo = dir.file("fifo"), folder = dir.file("folder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // /dev/null reads as empty, and /dev/zero never ends. Together with a FIFO without a writer and
  // a folder, they cover inputs that are empty, endless, blocking and not readable.
  for (const std::string& place : {fifo, folder, std::string("/dev/null"), std::string("/dev/zero")}) {
    const std::optional<long> result =
        testutil::resultInChild([&] { return GetParam().call(context, place); });
    // An empty result means the child did not return a value, for instance because the call
    // blocked.
    ASSERT_TRUE(result) << place << ": the call did not come back";
    EXPECT_EQ(*result, missing) << place;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, LibraryReaders, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- writers

// What each writer needs: the objects holding what they write, the key store's signer (plain
// family, no password), the same signer's PKCS#12 file with a session of the SSL family on it for
// the digest road, and inputs.
class Writing {
 public:
  // Builds everything the writers need: two key stores holding the signer (the second one
  // password-protected), the raw provider switched to that PKCS#12 file, its first certificate
  // with a sign session, the signer certificate from DER, a one-page PDF, a text file, a digest
  // file and one mailbox item.
  Writing() {
    m_store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
    m_files.addKeyFile("signer.p12", testutil::keyFileOf("signer", "geheim"));
    m_raw.SetSignCSPMode_PKCS12File(U(m_files.path("my", "signer.p12")), wxS("geheim"));
    m_rawSigner.reset(m_raw.GetCertificateAtIndex(0));
    // A session is opened only when a certificate was found. The test asserts rawSession() before
    // using it.
    if (m_rawSigner) m_rawSession = m_raw.OpenSignSession(m_rawSigner.get());
    std::string der = testutil::pkiDer("signer");
    m_signer = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                          static_cast<long>(der.size()), CCertRaw::CERT, -1, -1,
                                          wxEmptyString, false, 0);
    m_pdf = testutil::onePagePdf(m_dir.path());
    testutil::writeFile(text(), "Vertrag");
    // 32 bytes is the SHA-256 size, which matches the hash algorithm signDocument sets.
    testutil::writeFile(digest(), std::string(32, '\x5a'));
    std::unique_ptr<std::vector<CMailBoxItem*>> items(m_provider.GetMailBoxItemVector(U(mailbox())));
    // The first item is kept and every other one is deleted, so all items the provider returned
    // are freed. The vector itself is freed by its unique_ptr.
    for (CMailBoxItem* item : *items) {
      if (!m_item)
        m_item.reset(item);
      else
        delete item;
    }
  }
  // The destructor body runs before the members are destroyed, so the session is closed while
  // m_rawSigner and m_raw still exist.
  ~Writing() {
    if (m_rawSession) m_raw.CloseSignSession(m_rawSession);
  }

  CSignatureProvider& provider() { return m_provider; }
  CSignatureProvider& raw() { return m_raw; }
  CCertRaw* signer() const { return m_signer.get(); }
  CCertRaw* rawSigner() const { return m_rawSigner.get(); }
  CSignSession* rawSession() const { return m_rawSession; }
  CMailBoxItem* item() const { return m_item.get(); }
  const std::string& pdf() const { return m_pdf; }
  std::string text() const { return m_dir.file("in.txt"); }
  std::string digest() const { return m_dir.file("digest.bin"); }
  static std::string mailbox() { return testutil::deMailPath("mbox3.mbox"); }

 private:
  // The key stores are declared first, so they are built before the providers and destroyed after
  // them.
  testutil::ActiveKeyStore m_store;
  testutil::TestKeyStore m_files;
  CSignatureProvider m_provider{wxS("tests")};
  CSignatureProvider m_raw{wxS("tests")};
  std::unique_ptr<CCertRaw> m_signer;
  std::unique_ptr<CCertRaw> m_rawSigner;
  CSignSession* m_rawSession = nullptr;
  std::unique_ptr<CMailBoxItem> m_item;
  testutil::TempDir m_dir;
  std::string m_pdf;
};

struct WriterCall {
  const char* name;
  // The call's answer for an output it cannot write.
  long refused;
  std::function<long(Writing&, const std::string& out)> call;
};

// Only SP_DIGEST on its own uses the raw provider with its PKCS#12 signer and session. Any other
// properties, 0 included, sign through the key-store provider with no session.
long signDocument(Writing& w, const std::string& in, const std::string& out, int properties) {
  CSignatureDescriptor d;
  d.setProperties(properties);
  d.setSignatureHashAlgo(SIG_HASH_SHA256);
  const bool raw = properties == SP_DIGEST;
  return raw ? w.raw().SignDocument(U(in), U(out), &d, w.rawSigner(), w.rawSession()).getErrorCode()
             : w.provider().SignDocument(U(in), U(out), &d, w.signer(), nullptr).getErrorCode();
}

// The list deletes its contents, so release() hands the item over to it. With withItem false the
// list stays empty.
long appendDss(Writing& w, const std::string& out, bool withItem) {
  CDSSCertItemList list;
  list.DeleteContents(true);
  if (withItem) {
    std::string der = testutil::pkiDer("inter");
    auto item = std::make_unique<CDSSCertItem>();
    item->SetCertdata(reinterpret_cast<unsigned char*>(der.data()), static_cast<int>(der.size()));
    list.Append(item.release());
  }
  return w.provider().AppendDSSInformationToPDF(U(w.pdf()), U(out), &list, true).getErrorCode();
}

// The layout holds pointers to the stack objects text and layout, so both must outlive the
// processFormFields call, as they do here.
long formFields(Writing& w, const std::string& out) {
  CSignatureDescriptor d;
  CSignatureFormField layout;
  CSignatureFormFieldElement text;
  text.setFieldId(wxS("name"));
  text.setContent(wxS("CERT:DN"));
  text.setWidth(150);
  text.setHeight(12);
  layout.addElement(&text);
  d.setFormfields(&layout);
  d.setFormfieldOrigin(0, 50, 50, 200, 40);
  return w.provider().processFormFields(U(w.pdf()), U(out), &d, w.signer(), nullptr, 0);
}

// refused is 0 for calls that return a bool, and -2 for WriteSignerCert. The rest expect a named
// error code.
const WriterCall kWriters[] = {
    {"certificate", 0, [](Writing& w, const std::string& p) { return long{w.signer()->saveToFile(U(p))}; }},
    {"signer_certificate", -2,
     [](Writing&, const std::string& p) {
       return long{CPkcs7info(U(testutil::cmsPath("detached.p7s")), 0, true, false, wxString())
                       .WriteSignerCert(0, U(p))};
     }},
    {"enveloped_content", 0,
     [](Writing&, const std::string& p) {
       return long{CPkcs7data(U(testutil::cmsPath("attached.p7m"))).writeData(U(p))};
     }},
    {"xml_report", 0,
     [](Writing&, const std::string& p) {
       CXMLWriter writer(U(p));
       writer.addOpenTag(wxS("report"), wxString());
       writer.addCloseTag(wxS("report"));
       return long{writer.writeXMLFile()};
     }},
    {"signature_value", 0,
     [](Writing&, const std::string& p) {
       unsigned char value[] = {1, 2, 3};
       CSignHashResult result;
       result.AssignData(value, sizeof value);
       return long{result.SaveToFile(U(p))};
     }},
    {"decrypted_data", 0,
     [](Writing&, const std::string& p) {
       unsigned char value[] = {1, 2, 3};
       CDecryptResult result;
       result.AssignData(value, sizeof value);
       return long{result.SaveToFile(U(p))};
     }},
    // Refused before a server is asked: there is none.
    {"document_timestamp", SIGN_TS_OUTPUT,
     [](Writing& w, const std::string& p) {
       CSignatureDescriptor d;
       return long{w.provider().TimestampDocument(U(w.text()), U(p), &d).getErrorCode()};
     }},
    {"signed_detached", VESK_SIGN_E_OUTPUT,
     [](Writing& w, const std::string& p) { return signDocument(w, w.text(), p, 0); }},
    {"signed_pdf", VESK_SIGN_E_OUTPUT,
     [](Writing& w, const std::string& p) { return signDocument(w, w.pdf(), p, SP_EMBEDDED); }},
    // Refused before the key signs.
    {"signed_digest", SIGN_FATAL,
     [](Writing& w, const std::string& p) { return signDocument(w, w.digest(), p, SP_DIGEST); }},
    {"form_fields", VESK_SIGN_E_OUTPUT, [](Writing& w, const std::string& p) { return formFields(w, p); }},
    // Without items the document is copied to another output; a copy that cannot be made goes
    // into the log only.
    {"dss_copy", 0, [](Writing& w, const std::string& p) { return appendDss(w, p, false); }},
    {"dss_append", VESK_SIGN_E_OUTPUT,
     [](Writing& w, const std::string& p) { return appendDss(w, p, true); }},
    {"mailbox_message", 0,
     [](Writing& w, const std::string& p) {
       return long{w.provider().SaveDeMailFromMailBox(U(Writing::mailbox()), U(p), w.item())};
     }},
    {"image", 0,
     [](Writing& w, const std::string& p) {
       return long{w.provider().ConvertImage(U(testutil::utilityPath("rgb.png")), U(p))};
     }},
    {"collection", VESK_PDFUTIL_E_OUTPUT,
     [](Writing& w, const std::string& p) {
       // CreatePdfCollection takes non-const char pointers, so each argument is copied into a
       // local string whose data() stays valid for the call. Parameters left unused get an empty
       // buffer.
       std::string out = p, files = w.text(), empty, title = "Title";
       return long{CSignatureProvider::CreatePdfCollection(out.data(), empty.data(), files.data(),
                                                           title.data(), empty.data(), empty.data(),
                                                           empty.data(), empty.data(), 0, true)};
     }},
    {"card_log", 0,
     [](Writing&, const std::string& p) { return long{CSmartcardModule::InitLogging(U(p), 3)}; }},
};

// One case per kind of file, the writers in a loop: their set-up is common.
class LibraryWriters : public ::testing::TestWithParam<testutil::SpecialFile::Kind> {};

TEST_P(LibraryWriters, RefuseAnOutputThatIsNoRegularFileAndLeaveIt) {
  // One Writing is built per kind of special file and shared by all writers. Since each call runs
  // in a child, what a writer changes does not reach the next writer.
  Writing writing;
  ASSERT_TRUE(writing.rawSession()) << "no session on the PKCS#12 file";
  ASSERT_TRUE(writing.item()) << "no part in the mailbox";
  const testutil::SpecialFile target(GetParam());
  for (const WriterCall& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::optional<long> result =
        testutil::resultInChild([&] { return writer.call(writing, target.path()); });
    ASSERT_TRUE(result) << "the call did not come back";
    EXPECT_EQ(*result, writer.refused);
    // The target must be exactly as it was after each writer, whatever code the writer returned.
    EXPECT_EQ(target.changes(), "");
  }
}

// The refusals above are the kind of the output's doing: a new output in a writable folder is
// written, or the call fails for another reason than its output (the timestamp, without a server).
TEST(LibraryWritersBeside, ANewOutputIsWrittenOrRefusedForAnotherReason) {
  Writing writing;
  const testutil::TempDir outputs;
  // Each writer gets its own new file name in a fresh folder.
  for (const WriterCall& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::string out = outputs.file(writer.name);
    const std::optional<long> result = testutil::resultInChild([&] { return writer.call(writing, out); });
    ASSERT_TRUE(result) << "the call did not come back";
    // A writer passes if it did not return its refusal code, or if it returned that code but still
    // created the file. This shows the refusal above comes from the kind of output and not from
    // the call alone.
    EXPECT_TRUE(*result != writer.refused || testutil::fileExists(out)) << *result;
  }
}

// Each special-file kind becomes one instance, named after SpecialFile::name.
INSTANTIATE_TEST_SUITE_P(Kinds, LibraryWriters, ::testing::ValuesIn(testutil::SpecialFile::kKinds),
                         [](const auto& info) {
                           return std::string(testutil::SpecialFile::name(info.param));
                         });

}  // namespace providerregular_test
