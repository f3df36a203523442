// Every path the platform reads a document, signature, message, certificate or key file from is
// read only when it names a regular file: a FIFO without a writer, a folder and the devices
// /dev/null and /dev/zero give the call's code for a file it cannot read, at once. Each call runs
// in a child process that is killed after a minute, so a call that blocks fails its case instead
// of stalling the program. Files that are no regular files in the key store's folders and in a
// CA directory are skipped like unreadable ones.

#include <vesk/chain.h>
#include <vesk/demail.h>
#include <vesk/keystore.h>
#include <vesk/pdf.h>
#include <vesk/pdfutil.h>
#include <vesk/pkcs7.h>
#include <vesk/revocation.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/softcert.h>
#include <vesk/tiff.h>

#include "support/PdfSigner.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace regularfiles_test {

using testutil::pkiDer;
using testutil::pkiPath;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// The places that are no regular files, made in `dir` where they need making.
std::vector<std::string> nonRegularPlaces(const TempDir& dir) {
  // mkfifo fails on a name that already exists, so the check lets this be called again for the
  // same folder without a failed expectation.
  const std::string fifo = dir.file("fifo");
  if (!testutil::fileExists(fifo)) {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
  // Only the Inputs constructor makes the "folder" entry; with any other TempDir this path names
  // nothing on disk. /dev/null reads as empty and /dev/zero never ends, so a call that reads them
  // as files either sees no document or never returns.
  return {fifo, dir.file("folder"), "/dev/null", "/dev/zero"};
}

// What every call needs beside the path under test: documents, a key in the key store with a
// session on it, a folder for outputs.
class Inputs {
 public:
  // Members are built in declaration order, so the signer's key store and session exist before the
  // body writes the PDF, the note and the detached signature into the folder.
  Inputs() {
    ::mkdir(m_dir.file("folder").c_str(), 0700);
    // A one-page PDF written into this folder; its path is the document that calls take when the
    // path under test is some other argument.
    m_pdf = testutil::onePagePdf(m_dir.path());
    writeFile(m_dir.file("note.txt"), "a file to embed\n");
    // A detached CMS signature from the test fixtures; signature_content_file pairs it with the
    // path under test as its content.
    m_detached = testutil::cmsFile("detached.p7s");
  }

  const TempDir& dir() const { return m_dir; }
  std::string out(const char* name) const { return m_dir.file(name); }
  const std::string& pdf() const { return m_pdf; }
  std::string note() const { return m_dir.file("note.txt"); }
  const std::string& detached() const { return m_detached; }
  // The session, chain and chain size all come from the PdfSigner, so they stay valid as long as
  // this Inputs lives.
  void* session() const { return m_signer.session(); }
  const vesk_chain_entry* chain() const { return m_signer.chain(); }
  int chainSize() const { return m_signer.chainSize(); }

 private:
  // Declared first, so its key store is set up before anything else and torn down last.
  testutil::PdfSigner m_signer;
  TempDir m_dir;
  std::string m_pdf;
  std::string m_detached;
};

// One call under test: the name becomes the test instance's suffix, and the call's result is
// compared with expected for each place that is no regular file.
struct PathCall {
  const char* name;
  // A long holds both the library's int codes and the 1-or-0 that pointer() reduces pointer
  // results to.
  long expected;
  // Gets the shared inputs and the path under test, and returns a code or a reduced pointer.
  std::function<long(const Inputs&, const char* path)> call;
};

// Calls that return a pointer are reduced by pointer() or map(), so an expected 0 means the call
// gave null.
constexpr long kNull = 0;  // a call that gives a null pointer
// The De-Mail checks report unreadable input as these two flags together, not as a single error
// code.
constexpr long kUnreadableMessage = VESK_DEMAIL_FINDING | VESK_DEMAIL_UNREADABLE;

// Any non-null pointer becomes 1, which never equals kNull, so a call that wrongly succeeds fails
// the comparison.
long pointer(const void* p) { return p ? 1 : kNull; }

template <typename Map>
long map(Map* m) {
  // The result is taken before the delete, and delete on null does nothing, so both outcomes are
  // handled.
  const long result = pointer(m);
  delete m;
  return result;
}

// Every output buffer is zeroed and sized for the call, so only the returned code matters; caFile
// is the argument under test in ACaFileThatIsNoRegularFileCountsAsMissing and empty otherwise.
long deMailCheck(const char* path, const char* caFile) {
  char version[100] = {}, date[256] = {}, hashName[256] = {}, info[1000] = {};
  unsigned char hashes[4][256] = {};
  bool mustBeSigned = false;
  int length = 0, signatureCode = 0;
  // The four hash buffers are passed row by row as separate out-parameters.
  return checkDeMailWithInfosSSL(path, 0, 0, 0, version, &mustBeSigned, date, hashName, hashes[0], hashes[1],
                                 hashes[2], hashes[3], &length, info, &signatureCode, caFile, "");
}

// Like deMailCheck, but for a message inside a mailbox file; the path is the mailbox and the CA
// arguments are empty.
long deMailInBoxCheck(const char* path) {
  char version[100] = {}, date[256] = {}, hashName[256] = {}, info[1000] = {};
  unsigned char hashes[4][256] = {};
  bool mustBeSigned = false;
  int length = 0, signatureCode = 0;
  // The 0 and 10 passed after the path are the same pair that the other mailbox calls in kCalls
  // pass.
  return checkDeMailInBoxWithInfosSSL(path, 0, 10, 0, 0, 0, version, &mustBeSigned, date, hashName, hashes[0],
                                      hashes[1], hashes[2], hashes[3], &length, info, &signatureCode, "", "");
}

// One element record of a visible signature or form field (the library's 560-byte layout).
std::array<unsigned char, 560> elementRecord(bool background, const std::string& content) {
  // Zero-filled, so each string copied below ends in a NUL even when it fills its 255 bytes.
  std::array<unsigned char, 560> r{};
  // The flag at offset 0 decides whether the content field is a background image path or text;
  // form_field_background puts the path under test there.
  const int32_t flag = background ? 1 : 0, size = 50;
  std::memcpy(r.data(), &flag, 4);
  // The name field starts at offset 4 and the content field at offset 260.
  std::strncpy(reinterpret_cast<char*>(r.data() + 4), "Field1", 255);
  std::strncpy(reinterpret_cast<char*>(r.data() + 260), content.c_str(), 255);
  // The two 50s go into 32-bit slots at offsets 532 and 536, the fifth and sixth int slots after
  // offset 516 in the layout that records() in the signing tests fills.
  std::memcpy(r.data() + 532, &size, 4);
  std::memcpy(r.data() + 536, &size, 4);
  return r;
}

// The signing-time string passed to each PDF signing call below.
const char kDate[] = "D:20260101120000+01'00'";

// Each entry becomes one test instance of RegularFiles; the expected code is the one that call
// gives for a file it cannot read.
const PathCall kCalls[] = {
    // PDF signatures
    {"pdf_signature_count", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) { return long{GetNumSignature(p)}; }},
    {"pdf_signature_field", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) {
       // len goes in as the buffer's capacity and may come back as the field's length.
       unsigned char buffer[256];
       int len = sizeof buffer;
       return long{GetSignatureField(p, 0, "REASON", buffer, &len)};
     }},
    {"pdf_signature_blob", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) {
       // A null buffer with a zero length only asks for a size, but the file has to be opened
       // before that question can be answered.
       int64_t len = 0;
       return long{GetSignatureBlob(p, 0, nullptr, &len)};
     }},
    {"pdf_signature_pkcs7", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) {
       int64_t len = 0;
       return long{GetSignaturePKCS7(p, 0, nullptr, &len)};
     }},
    {"pdf_signature_pkcs1_cert", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) {
       int64_t len = 0;
       return long{GetSignaturePKCS1Cert(p, 0, 0, nullptr, &len)};
     }},
    // TIFF signatures
    {"tiff_signature_count", VESK_TIFF_E_FILE,
     [](const Inputs&, const char* p) { return long{getTiffSignatureCount(p)}; }},
    {"tiff_signed_data", VESK_TIFF_E_FILE,
     [](const Inputs&, const char* p) {
       int len = 0;
       return long{getTiffSignedData(p, 0, nullptr, &len)};
     }},
    // De-Mail messages and mailboxes
    {"demail_check", kUnreadableMessage, [](const Inputs&, const char* p) { return deMailCheck(p, ""); }},
    {"demail_check_in_mailbox", kUnreadableMessage,
     [](const Inputs&, const char* p) { return deMailInBoxCheck(p); }},
    {"demail_headers", kNull, [](const Inputs&, const char* p) { return map(getDeMailHeaderMap(p)); }},
    {"demail_headers_in_mailbox", kNull,
     [](const Inputs&, const char* p) { return map(getDeMailInBoxHeaderMap(p, 0, 10)); }},
    {"mailbox_count", VESK_DEMAIL_E_FILE,
     [](const Inputs&, const char* p) { return long{getMailBoxItemCount(p)}; }},
    {"mailbox_items", kNull, [](const Inputs&, const char* p) { return map(getMailBoxItems(p)); }},
    {"mailbox_save", VESK_DEMAIL_E_FILE,
     [](const Inputs& in, const char* p) {
       // The mailbox is the path under test; the message is saved into the test folder.
       return long{saveDeMailFromMailBox(p, in.out("saved.eml").c_str(), 0, 10)};
     }},
    // PDF and file utilities
    {"enveloping_file_test", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) { return long{PKCS7_isPkcs7mFile(p)}; }},
    {"attach_to", VESK_PDF_E_FILE,
     [](const Inputs& in, const char* p) { return long{AttachFileToPDF(p, in.note().c_str(), 0)}; }},
    {"attach_file", VESK_PDFUTIL_E_INPUT,
     [](const Inputs& in, const char* p) { return long{AttachFileToPDF(in.pdf().c_str(), p, 0)}; }},
    {"image_to_pdf", VESK_PDFUTIL_E_INPUT,
     [](const Inputs& in, const char* p) { return long{Image2Pdf(p, in.out("image.pdf").c_str())}; }},
    {"text_position", VESK_PDF_E_FILE,
     [](const Inputs&, const char* p) {
       vesk_sig_pos positions[4];
       int count = 4;
       return long{SearchSigPos_PDFDocument(p, &count, positions, "Test")};
     }},
    {"collection_cover", VESK_PDF_E_FILE,
     [](const Inputs& in, const char* p) {
       // The cover document is the path under test; the embedded file is the readable note.
       return long{CreatePdfCollection(in.out("collection.pdf").c_str(), p, in.note().c_str(), "Title", "",
                                       "", "", "", 0, 1)};
     }},
    {"collection_file", VESK_PDFUTIL_E_INPUT,
     [](const Inputs& in, const char* p) {
       // No cover is given, and the one embedded file is the path under test.
       return long{
           CreatePdfCollection(in.out("collection.pdf").c_str(), "", p, "Title", "", "", "", "", 0, 1)};
     }},
    // Content of a detached signature
    {"signature_content_file", VESK_PKCS7_E_FILE,
     [](const Inputs& in, const char* p) {
       // The signature is read from the fixture into memory; only the content path is under test.
       return long{
           sslCMS_VerifyFile(testutil::bytes(in.detached()), testutil::size(in.detached()), p, nullptr, 0)};
     }},
    // Signing
    {"sign_detached", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       // Each signing case uses the Inputs' session and chain, so the input file is the only thing
       // that can fail.
       return long{SignDocumentDetached2008(p, in.out("out.p7s").c_str(), 0, in.session(), 1, in.chain(),
                                            in.chainSize())};
     }},
    {"sign_enveloping", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       return long{SignDocumentEnveloped2008(p, in.out("out.p7m").c_str(), 0, in.session(), 1, in.chain(),
                                             in.chainSize())};
     }},
    {"sign_pdf", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       // A buffer sized by the library's token capacity; the PDF signing calls may hand a
       // timestamp token out through it.
       unsigned char token[VESK_TOKEN_CAPACITY];
       uint32_t tokenLen = 0;
       return long{SignPDFDocument2008(p, in.out("out.pdf").c_str(), 0, "", "", "", kDate, in.session(), 1,
                                       in.chain(), in.chainSize(), token, &tokenLen, 0)};
     }},
    {"sign_pdf_background", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       unsigned char token[VESK_TOKEN_CAPACITY];
       uint32_t tokenLen = 0;
       // The document is readable; the background image path is the path under test.
       return long{SignPDFDocumentVisible2008(in.pdf().c_str(), in.out("out.pdf").c_str(), 0, 0, 10, 10, 100,
                                              50, 0, 0, "", "", "", kDate, in.session(), 0, 1, p, nullptr, 0,
                                              1, in.chain(), in.chainSize(), token, &tokenLen, 0, 0)};
     }},
    {"sign_tiff", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       return long{SignTIFFDocument(p, in.out("out.tif").c_str(), 0, nullptr, in.session(), 1, in.chain(),
                                    in.chainSize())};
     }},
    {"form_fields", VESK_SIGN_E_INPUT,
     [](const Inputs&, const char* p) {
       // A single text field record, added into the path under test.
       const auto record = elementRecord(false, "text");
       return long{AddFormFields(p, record.data(), 1, 0, 0, 0, 200, 200)};
     }},
    {"form_field_background", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       // The background flag makes the record's content the image path, which is the path under
       // test here.
       const auto record = elementRecord(true, p);
       return long{AddFormFields(in.pdf().c_str(), record.data(), 1, 0, 0, 0, 200, 200)};
     }},
    {"document_security_store", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       // One document security store record with -1 and empty strings.
       const vesk_dss_record record{-1, 0, "", "", ""};
       return long{PDFAppendDSS(p, in.out("dss.pdf").c_str(), &record, 1, 0)};
     }},
    {"remote_prepare", VESK_SIGN_E_INPUT,
     [](const Inputs& in, const char* p) {
       uint32_t capacity = 0;
       // capacity is an out-parameter of the first remote step; the document is the path under
       // test.
       return long{SignPDFDocument_RidiDiz_Step1(p, in.out("remote.pdf").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, "",
                                                 "", "", kDate, 0, 1, &capacity, nullptr, 0, 0, 0, nullptr, 0,
                                                 0)};
     }},
    {"remote_complete", VESK_REMOTE_E_NOT_PREPARED,
     [](const Inputs&, const char* p) { return long{SignPDFDocument_RidiDiz_Step2(p, 4, 100, 1, "AAAA")}; }},
    // Key files
    {"pkcs12_certificate", kNull,
     [](const Inputs&, const char* p) { return pointer(GetCertX509_P12(p, "")); }},
    {"pkcs12_session", kNull,
     [](const Inputs&, const char* p) {
       // The PKCS#12 file is passed as the session's key file.
       return pointer(OpenSignSessionSSL(-1, 0, nullptr, p, "", nullptr));
     }},
};

class RegularFiles : public ::testing::TestWithParam<PathCall> {};

TEST_P(RegularFiles, OthersGiveTheUnreadableFileCodeAtOnce) {
  // Fresh inputs for each instance, so a call that changes the folder cannot affect another case.
  const Inputs inputs;
  for (const std::string& place : nonRegularPlaces(inputs.dir())) {
    // The call runs in a child process; an empty optional means the child did not return a result,
    // such as when it was killed after blocking.
    const std::optional<long> result =
        testutil::resultInChild([&] { return GetParam().call(inputs, place.c_str()); });
    ASSERT_TRUE(result) << place << ": the call did not come back";
    // The result is checked against one expected code for all four places, whatever the kind of
    // place.
    EXPECT_EQ(*result, GetParam().expected) << place;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, RegularFiles, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFilesNamed, ACaFileThatIsNoRegularFileCountsAsMissing) {
  const TempDir dir;
  const std::string message = testutil::deMailPath("signed.eml");
  // The baseline: what the check gives when the CA file does not exist at all. Each non-regular
  // place must give the same result.
  const long missing = deMailCheck(message.c_str(), dir.file("missing.pem").c_str());
  for (const std::string& place : nonRegularPlaces(dir)) {
    const std::optional<long> result =
        testutil::resultInChild([&] { return deMailCheck(message.c_str(), place.c_str()); });
    ASSERT_TRUE(result) << place << ": the call did not come back";
    EXPECT_EQ(*result, missing) << place;
  }
}

// A FIFO (and a folder and a device link) among the key store's files and in a CA directory,
// named as the files that count there are: the store's certificates, CRLs and chains are those of
// its regular files, and nothing waits for a writer.
TEST(RegularFilesNamed, KeyStoreAndCaDirectoryFilesThatAreNoRegularFilesAreSkipped) {
  // The store gets one key file, two CA certificates and one CRL, all regular; the intruders below
  // are added next to them.
  testutil::ActiveKeyStore store;
  store.addKeyFile("signer.p12", testutil::keyFileOf("signer"));
  store.addFile("ca", "inter.pem", readFile(pkiPath("inter.pem")));
  store.addFile("ca", "root.pem", readFile(pkiPath("root.pem")));
  store.addFile("crl", "inter.crl", readFile(pkiPath("crl-keystore/inter.crl.pem")));
  const TempDir caDir;
  writeFile(caDir.file("inter.pem"), readFile(pkiPath("inter.pem")));
  writeFile(caDir.file("root.pem"), readFile(pkiPath("root.pem")));
  writeFile(caDir.file("inter.crl"), readFile(pkiPath("crl-keystore/inter.crl.pem")));
  // Each FIFO gets the extension that its folder's real files have, so the name alone would not
  // get it skipped.
  for (const std::string& fifo :
       {store.path("my", "fifo.p12"), store.path("ca", "fifo.pem"), store.path("crl", "fifo.crl"),
        caDir.file("fifo.pem"), caDir.file("fifo.crl")})
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
  ASSERT_EQ(::mkdir(store.path("ca", "folder.pem").c_str(), 0700), 0);
  // A link to /dev/zero: a read through it never ends, so it has to be rejected by file type, not
  // by how it reads.
  ASSERT_EQ(::symlink("/dev/zero", store.path("crl", "zero.crl").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", caDir.file("zero.pem").c_str()), 0);

  // The signer's DER certificate, the subject for the chain and CRL look-ups.
  const std::string signer = pkiDer("signer");
  const auto* der = testutil::bytes(signer);
  const int len = testutil::size(signer);
  // The CRL in DER form; its byte count is the length the CRL calls are expected to give.
  const std::string crl =
      testutil::openssl({"crl", "-in", pkiPath("crl-keystore/inter.crl.pem"), "-outform", "DER"});
  const std::pair<const char*, std::function<long()>> checks[] = {
      {"key store certificates", [] { return long{GetNumCert()}; }},
      {"key store chain", [&] { return long{CERT_getChainSize(der, len)}; }},
      {"key store crl",
       [&] {
         int crlLen = 0;
         // Any nonzero code becomes -1, which cannot match a byte count, so a failure cannot pass
         // as a length.
         return CRL_getCRL(der, len, nullptr, &crlLen, nullptr) == 0 ? long{crlLen} : -1L;
       }},
      {"ca directory chain", [&] { return long{sslCERT_getChainSize(der, len, caDir.path().c_str())}; }},
      {"ca directory crl",
       [&] {
         int crlLen = 0;
         return sslCRL_getCRL(der, len, nullptr, &crlLen, caDir.path().c_str()) == 0 ? long{crlLen} : -1L;
       }},
  };
  // One certificate (the signer's key file only), a chain of 2 (inter and root) and the whole CRL,
  // in the order of checks.
  const long expected[] = {1, 2, static_cast<long>(crl.size()), 2, static_cast<long>(crl.size())};
  for (size_t i = 0; i < std::size(checks); ++i) {
    // Each check runs in its own child, so a check that blocks on a FIFO or device fails only
    // itself.
    const std::optional<long> result = testutil::resultInChild(checks[i].second);
    ASSERT_TRUE(result) << checks[i].first << ": the call did not come back";
    EXPECT_EQ(*result, expected[i]) << checks[i].first;
  }
}

}  // namespace regularfiles_test
