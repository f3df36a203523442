#include <veskapi/core/AlgorithmSuitability.h>
#include <veskapi/core/ErrorCode.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/XMLErrorCodeResolver.h>
#include <veskapi/core/XMLTools.h>

#include "FakeResult.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

using testutil::U;
using veskapi::core::CAlgorithmSuitability;
using veskapi::core::CErrorCode;
using veskapi::core::CInputDescriptor;
using veskapi::core::CReportSettings;
using veskapi::core::XMLErrorCodeResolver;

namespace {

// SHA-256 of a file in upper case, by a tool of the system.
std::string sha256sum(const std::string& path) {
  std::string out;
  EXPECT_EQ(testutil::run({"sha256sum", "-b", path}, &out), 0);
  std::string hex = out.substr(0, 64);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Modification and status-change times of a file in seconds, by a tool of the system.
void statTimes(const std::string& path, long long* modified, long long* changed) {
  std::string out;
  ASSERT_EQ(testutil::run({"stat", "-c", "%Y %Z", path}, &out), 0);
  std::istringstream in(out);
  in >> *modified >> *changed;
}

void expectNoFileFacts(FakeResult& r) {
  EXPECT_EQ(r.fileSize(), 0);
  EXPECT_EQ(r.getHashvalue(), wxString());
  // Not read is the epoch, not "not set".
  ASSERT_TRUE(r.created().IsValid());
  ASSERT_TRUE(r.lastModified().IsValid());
  EXPECT_EQ(r.created().GetTicks(), 0);
  EXPECT_EQ(r.lastModified().GetTicks(), 0);
}

TEST(ResultBaseFileFacts, ExistingFile) {
  testutil::TempDir dir;
  const std::string path = dir.file("Vertr\xC3\xA4ge & Co.pdf");
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  testutil::writeFile(path, bytes);

  CInputDescriptor input(U(path.c_str()));
  FakeResult r(&input);
  EXPECT_EQ(r.fileSize(), 70000);
  EXPECT_EQ(testutil::B(r.getHashvalue()), sha256sum(path));
  long long modified = 0;
  long long changed = 0;
  statTimes(path, &modified, &changed);
  EXPECT_EQ(r.lastModified().GetTicks(), modified);
  EXPECT_EQ(r.created().GetTicks(), changed);
  EXPECT_EQ(r.getInputDescriptor(), &input);
}

TEST(ResultBaseFileFacts, NothingToRead) {
  testutil::TempDir dir;
  CInputDescriptor missing(U(dir.file("missing.pdf").c_str()));
  CInputDescriptor noName;
  CInputDescriptor directory(U(dir.path().c_str()));
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading would wait for a writer forever.
  CInputDescriptor pipe(U(fifo.c_str()));
  for (CInputDescriptor* input :
       {&missing, &noName, &directory, &pipe, static_cast<CInputDescriptor*>(nullptr)}) {
    SCOPED_TRACE(input ? testutil::B(input->getFilename()) : std::string("(no descriptor)"));
    FakeResult r(input);
    expectNoFileFacts(r);
  }
}

TEST(ResultBaseFileFacts, EmptyFileHasNoSizeAndNoHash) {
  testutil::TempDir dir;
  const std::string path = dir.file("empty.pdf");
  testutil::writeFile(path, "");
  CInputDescriptor input(U(path.c_str()));
  FakeResult r(&input);
  EXPECT_EQ(r.fileSize(), 0);
  EXPECT_EQ(r.getHashvalue(), wxString());
  long long modified = 0;
  long long changed = 0;
  statTimes(path, &modified, &changed);
  EXPECT_EQ(r.lastModified().GetTicks(), modified);
}

TEST(ResultBaseFileFacts, UnreadableFileKeepsItsTimesOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testutil::TempDir dir;
  const std::string path = dir.file("secret.pdf");
  testutil::writeFile(path, "content");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  CInputDescriptor input(U(path.c_str()));
  FakeResult r(&input);
  EXPECT_EQ(r.fileSize(), 0);
  EXPECT_EQ(r.getHashvalue(), wxString());
  long long modified = 0;
  long long changed = 0;
  statTimes(path, &modified, &changed);
  EXPECT_EQ(r.lastModified().GetTicks(), modified);
}

// A file of 2 GiB and more keeps its size, and with it its dates and hash in the report.
TEST(ResultBaseFileFacts, FileBeyondTwoGiB) {
  if (testutil::kAddressSanitizer) GTEST_SKIP() << "hashing 2 GiB takes minutes under the sanitizers";
  testutil::TempDir dir;
  const std::string path = dir.file("large.bin");
  const std::int64_t size = (std::int64_t{1} << 31) + 3;
  {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: no disk space is used.
    const bool sized = ftruncate(fd, size) == 0;
    close(fd);
    if (!sized) GTEST_SKIP() << "no sparse files here";
  }
  CInputDescriptor input(U(path.c_str()));
  FakeResult r(&input);
  EXPECT_EQ(r.fileSize(), size);
  EXPECT_EQ(r.getHashvalue().length(), 64u);
  const wxString text = r.fileInfoToXML();
  EXPECT_NE(text.Find(wxS("<size unit=\"bytes\">2147483651</size>")), wxNOT_FOUND) << testutil::B(text);
  EXPECT_NE(text.Find(wxS("<hash algo=\"SHA-256\">") + r.getHashvalue() + wxS("</hash>")), wxNOT_FOUND);
}

XMLErrorCodeResolver* newResolver() {
  auto* resolver = new XMLErrorCodeResolver();
  resolver->addErrorCode(new CErrorCode(8003, U("E8003"), U("Anwendungsfehler"), 4));
  resolver->addErrorCode(new CErrorCode(2, U("E2"), U("Fehler zwei"), 3));
  resolver->addErrorCode(new CErrorCode(0, U("E0"), U("Alles gut"), 1));
  resolver->addErrorCode(new CErrorCode(1, U("E1"), U("Unbekannt"), 2));
  resolver->addErrorCode(new CErrorCode(0x80000001, U("E80000001"), U("Integrit\xC3\xA4t verletzt"), 3));
  return resolver;
}

TEST(ResultBaseErrors, CodeFollowsTheApplicationErrorFirst) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  EXPECT_EQ(r.getErrorCode(), 0);
  EXPECT_FALSE(r.isAppErrorOccured());
  r.m_ownCode = static_cast<int>(0x80000001);
  EXPECT_EQ(r.getErrorCode(), static_cast<int>(0x80000001));
  r.setAppErrorOccured(true);
  EXPECT_TRUE(r.isAppErrorOccured());
  EXPECT_EQ(r.getErrorCode(), 2);
  EXPECT_EQ(r.CVerificationResultBase::getErrorCode(), 2);
  r.setAppErrorOccured(false);
  EXPECT_EQ(r.getErrorCode(), static_cast<int>(0x80000001));
}

TEST(ResultBaseErrors, MessagesAndSeverities) {
  std::unique_ptr<XMLErrorCodeResolver> resolver(newResolver());
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  r.m_ownCode = static_cast<int>(0x80000001);

  // Without a resolver: no texts, and every code weighs as an error.
  EXPECT_EQ(r.getErrorMsg(), wxString());
  EXPECT_EQ(r.getErrorMessage(8003), wxString());
  for (int code : {0, 1, 2, 8003, static_cast<int>(0x80000001), -1}) EXPECT_EQ(r.getErrorSeverity(code), 3);

  EXPECT_TRUE(r.AttachErrorCodeResolver(resolver.get()));
  EXPECT_EQ(r.getErrorMsg(), U("Integrit\xC3\xA4t verletzt"));
  EXPECT_EQ(r.getErrorMessage(2), U("Fehler zwei"));
  EXPECT_EQ(r.getErrorSeverity(8003), 4);
  EXPECT_EQ(r.getErrorSeverity(0), 1);
  EXPECT_EQ(r.getErrorSeverity(12345), resolver->getSeverity(12345));
  r.setAppErrorOccured(true);
  EXPECT_EQ(r.getErrorMsg(), U("Anwendungsfehler"));

  EXPECT_TRUE(r.AttachErrorCodeResolver(nullptr));
  EXPECT_EQ(r.getErrorMsg(), wxString());
}

TEST(ResultBaseErrors, ApplicationErrorTextStaysOutOfTheReport) {
  testutil::TempDir dir;
  const std::string path = dir.file("doc.pdf");
  testutil::writeFile(path, "x");
  CInputDescriptor input(U(path.c_str()));
  FakeResult r(&input);
  r.setAppErrorMessage(
      U("std::bad_alloc in Pr\xC3\xBC"
        "fung"));
  r.setAppErrorOccured(true);
  EXPECT_EQ(r.getAppErrorMessage(), U("std::bad_alloc in Pr\xC3\xBC"
                                      "fung"));
  EXPECT_EQ(r.toXML().Find(wxS("bad_alloc")), wxNOT_FOUND);
  EXPECT_EQ(r.writerForm().Find(wxS("bad_alloc")), wxNOT_FOUND);
}

TEST(ResultBaseErrors, MaskTest) {
  struct Case {
    unsigned code;
    unsigned mask;
    bool in;
  };
  const Case cases[] = {
      {0x80040000, 0x80040000, true}, {0x80000001, 0x80040000, false},
      {0x800C0001, 0x80040000, true}, {0, 0, true},
      {0x12345678, 0, true},          {0, 0x80000000, false},
      {0xFFFFFFFF, 0xFFFFFFFF, true}, {0x7FFFFFFF, 0xFFFFFFFF, false},
  };
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  r.m_ownCode = 5;
  for (const Case& c : cases) {
    EXPECT_EQ(r.isErrorCodeInResult(static_cast<int>(c.code), static_cast<int>(c.mask)), c.in)
        << std::hex << c.code << " / " << c.mask;
  }
}

TEST(ResultBaseErrors, CheckFailureIsStatusTwo) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  for (int status : {0, 1, 2, 3, -1}) {
    r.m_status = status;
    EXPECT_EQ(r.isCheckFailure(), status == 2) << status;
  }
}

TEST(ResultBase, SettingsBeforeTheChecksSetThemAreTheDescriptorDefaults) {
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  EXPECT_EQ(r.model(), 0);
  EXPECT_EQ(r.steps(), 15);
  EXPECT_EQ(r.method(), 1);
  EXPECT_FALSE(r.crlCheck());
  EXPECT_EQ(r.getReportSettings(), nullptr);
  EXPECT_EQ(r.resolver(), nullptr);
  EXPECT_EQ(r.catalogue(), nullptr);
  EXPECT_NE(r.getXMLTools(), nullptr);
  EXPECT_EQ(r.getXMLRootNodeName(), wxS("verification"));
}

TEST(ResultBase, CopySharesTheBorrowedObjectsAndOwnsItsTools) {
  testutil::TempDir dir;
  const std::string path = dir.file("doc.pdf");
  testutil::writeFile(path, "some bytes");
  CInputDescriptor input(U(path.c_str()));
  std::unique_ptr<XMLErrorCodeResolver> resolver(newResolver());
  CAlgorithmSuitability catalogue;
  CReportSettings settings;

  FakeResult source(&input);
  source.AttachErrorCodeResolver(resolver.get());
  source.AttachAlgorithmSuitability(&catalogue);
  source.AttachReportSettings(&settings);
  source.setVerificationModel(1);
  source.setVerificationObject(31);
  source.setVerificationMethod(8);
  source.setCRLCheck(true);
  source.setVerificationRevURL(U("http://ocsp"));
  source.setClient(U("App"));
  source.setHost(U("Host"));
  source.setStylesheet(U("r.xsl"));
  source.setAppErrorOccured(true);
  source.setAppErrorMessage(U("why"));
  {
    auto* copy = new FakeResult(static_cast<veskapi::core::CVerificationResultBase*>(&source));
    EXPECT_EQ(copy->getInputDescriptor(), &input);
    EXPECT_EQ(copy->resolver(), resolver.get());
    EXPECT_EQ(copy->catalogue(), &catalogue);
    EXPECT_EQ(copy->getReportSettings(), &settings);
    EXPECT_NE(copy->getXMLTools(), source.getXMLTools());
    EXPECT_EQ(copy->fileSize(), 10);
    EXPECT_EQ(copy->getHashvalue(), source.getHashvalue());
    EXPECT_EQ(copy->created(), source.created());
    EXPECT_EQ(copy->lastModified(), source.lastModified());
    EXPECT_EQ(copy->model(), 1);
    EXPECT_EQ(copy->steps(), 31);
    EXPECT_EQ(copy->method(), 8);
    EXPECT_TRUE(copy->crlCheck());
    EXPECT_EQ(copy->revocationURL(), U("http://ocsp"));
    EXPECT_EQ(copy->client(), U("App"));
    EXPECT_EQ(copy->host(), U("Host"));
    EXPECT_EQ(copy->stylesheet(), U("r.xsl"));
    EXPECT_TRUE(copy->isAppErrorOccured());
    EXPECT_EQ(copy->getAppErrorMessage(), U("why"));
    delete copy;
  }
  // The source and its attachments live on.
  EXPECT_EQ(source.getErrorMsg(), U("Anwendungsfehler"));
  EXPECT_EQ(input.getFilename(), U(path.c_str()));
  EXPECT_NE(source.getXMLTools(), nullptr);
  EXPECT_EQ(source.getXMLTools()->replaceSpecialChars(U("&")), U("&amp;"));
}

TEST(ResultBase, CopyOfNothingHoldsNothing) {
  FakeResult r(static_cast<veskapi::core::CVerificationResultBase*>(nullptr));
  EXPECT_EQ(r.getInputDescriptor(), nullptr);
  EXPECT_EQ(r.fileSize(), 0);
  EXPECT_EQ(r.getHashvalue(), wxString());
  EXPECT_FALSE(r.created().IsValid());
  EXPECT_FALSE(r.lastModified().IsValid());
  EXPECT_EQ(r.model(), 0);
  EXPECT_EQ(r.steps(), 15);
  EXPECT_EQ(r.method(), 1);
  EXPECT_FALSE(r.crlCheck());
  EXPECT_FALSE(r.isAppErrorOccured());
  EXPECT_NE(r.getXMLTools(), nullptr);
  // Its report has a document element without file facts.
  EXPECT_EQ(r.fileInfoToXML(),
            wxS("\t<document>\n\t\t<name></name>\n\t\t<signature></signature>\n\t</document>\n"));
}

TEST(ResultBase, AttachmentsReplaceAndAcceptNull) {
  CReportSettings a;
  CReportSettings b;
  CAlgorithmSuitability catalogue;
  FakeResult r(static_cast<CInputDescriptor*>(nullptr));
  EXPECT_TRUE(r.AttachReportSettings(&a));
  EXPECT_TRUE(r.AttachReportSettings(&b));
  EXPECT_EQ(r.getReportSettings(), &b);
  EXPECT_TRUE(r.AttachReportSettings(nullptr));
  EXPECT_EQ(r.getReportSettings(), nullptr);
  EXPECT_TRUE(r.AttachAlgorithmSuitability(&catalogue));
  EXPECT_TRUE(r.AttachAlgorithmSuitability(nullptr));
  EXPECT_EQ(r.catalogue(), nullptr);
}

}  // namespace
