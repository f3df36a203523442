// The provider's side of remote two-step PDF signing, judged by the calls it makes into the
// platform (recorded by the test's stand-ins, which hand them on): the argument lists of the
// visible and the invisible form, the validity gate at the signing time, and the refusals made
// before any call.

#include <veskapi/core/RemoteSignCertificate.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SignatureFormFieldElement.h>
#include <veskapi/core/SignatureProvider.h>

#include <vesk/signing.h>

#include "provider/PlatformCalls.h"
#include "support/LogLines.h"
#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace veskapi::core;
using providertest::PlatformCallLog;
using testutil::B;
using testutil::fileExists;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// A remote signer known by its stored fields only, valid from `fromMinutes` to `toMinutes`
// around now.
void describeSigner(CRemoteSignCertificate& remote, int fromMinutes, int toMinutes) {
  // The display name is what the expected argument lists carry as the signer's name, and what a
  // CERT:DN element expands to in the first record's text.
  remote.setDisplayName(wxS("Erika Mustermann"));
  // Both bounds are taken from one reading of the clock, so a window of -60 to 60 is exactly two
  // hours wide around that instant.
  const wxDateTime now = wxDateTime::Now();
  remote.setValidFrom(now + wxTimeSpan::Minutes(fromMinutes));
  remote.setValidTo(now + wxTimeSpan::Minutes(toMinutes));
}

// The content doubles as the field id, yet the records test still expects an empty field name in
// every record. Only x and the time offset vary; y, width and height stay fixed.
CSignatureFormFieldElement remoteElement(const char* content, int x, double offsetHours = 0) {
  CSignatureFormFieldElement e;
  e.setFieldId(wxString::FromUTF8(content));
  e.setContent(wxString::FromUTF8(content));
  e.setXPosition(x);
  e.setYPosition(3);
  e.setWidth(90);
  e.setHeight(12);
  // The offset is in hours. An offset of 2 on the first SIG:DATEUTC element turns into the zone
  // +02'00' in the Step-1 date argument.
  e.setTimeOffset(offsetHours);
  return e;
}

// Every test starts from a copy of base.pdf and a signer valid from an hour before to an hour
// after now. The descriptor is embedded with reason, location and lock set, and is invisible until
// a test adds SP_VISIBLE.
class RemotePrepareTest : public ::testing::Test {
 protected:
  RemotePrepareTest() {
    // The provider reads in.pdf from the temporary directory, so the shared base PDF is never
    // touched.
    run({"cp", testutil::pdfPath("base.pdf"), m_in});
    // Sixty minutes on each side keeps the signing time well inside the validity gate for every
    // test that does not call describeSigner again.
    describeSigner(m_remote, -60, 60);
    m_descriptor.setProperties(SP_EMBEDDED);
    m_descriptor.setReason(wxS("Grund"));
    m_descriptor.setLocation(wxS("Ort"));
    m_descriptor.setLockAfterSign(true);
  }

  // A layout with a signature element (when asked) and the given elements; background bg.png.
  void setLayout(bool signatureElement, std::vector<CSignatureFormFieldElement> elements, bool background) {
    CSignatureFormField layout;
    // Records follow this order. CERT:DN, Hallo and SIG:REASON come out as the signer's name,
    // Hallo and the reason Grund.
    for (CSignatureFormFieldElement& e : elements) layout.addElement(&e);
    CSignatureFormFieldElement sig;
    // Without a signature element a visible request falls back to the invisible argument list, as
    // the VisibleWithoutSignatureElement case expects.
    if (signatureElement) layout.setSignature(&sig);
    CSignatureFormFieldElement bg;
    if (background) {
      // pdftoppm renders the input at 4 dpi. With -singlefile it writes the file without a page
      // suffix, so it lands at exactly bg.png.
      run({"pdftoppm", "-png", "-r", "4", "-singlefile", m_in, m_dir.file("bg")});
      // The background's content is the image path, and BackgroundTextIsTheRawContent expects this
      // path verbatim in the call.
      bg.setContent(wxString::FromUTF8(m_dir.file("bg.png").c_str()));
      layout.setBackground(&bg);
    }
    m_descriptor.setFormfields(&layout);
    // These five numbers reappear in the visible Step-1 list right after the page value, as
    // -1,1,30,40,200,60 on the last page.
    m_descriptor.setFormfieldOrigin(1, 30, 40, 200, 60);
  }

  CSignatureStatus prepare(uint32_t* outValue) {
    // The out pointer may be nullptr, which several tests pass. When it is not null, a successful
    // preparation writes VESK_REMOTE_CAPACITY into it.
    return m_provider.SignDocumentRemotePrepare(wxString::FromUTF8(m_in.c_str()),
                                                wxString::FromUTF8(m_out.c_str()), &m_descriptor, &m_remote,
                                                1, outValue);
  }

  // The expected Step-1 line: `pattern` with IN and OUT replaced, DATE any PDF date text.
  std::regex step1(std::string pattern) const {
    // Metacharacters are escaped before the placeholders are substituted. The other order would
    // escape the DATE pattern's own regex syntax and make it match only literally.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    pattern = std::regex_replace(pattern, special, "\\$&");
    pattern = std::regex_replace(pattern, std::regex("IN"), m_in);
    pattern = std::regex_replace(pattern, std::regex("OUT"), m_out);
    pattern = std::regex_replace(pattern, std::regex("BG"), m_dir.file("bg.png"));
    // DATE becomes a PDF date: D: and fourteen digits, then any zone text up to the next comma.
    // For example, D:20240101120000+02'00' matches.
    pattern = std::regex_replace(pattern, std::regex("DATE"), "D:[0-9]{14}[^,]*");
    // regex_match is used on this regex, so the whole recorded call must match, not just a part of
    // it.
    return std::regex("SignPDFDocument_RidiDiz_Step1\\(" + pattern + "\\)");
  }

  // m_dir is declared before m_in and m_out, so it is constructed first and their initializers can
  // already call m_dir.file.
  TempDir m_dir;
  std::string m_in = m_dir.file("in.pdf");
  std::string m_out = m_dir.file("out.pdf");
  CRemoteSignCertificate m_remote;
  CSignatureDescriptor m_descriptor;
  CSignatureProvider m_provider{wxS("client")};
};

struct FormCase {
  const char* name;
  bool visibleFlag;
  int layout;  // 0 none, 1 without signature element, 2 with one, a background and three elements
  // These go to setFormfieldPage. FP_LAST_PAGE shows up as -1 in the call, while FP_PAGE_NUMBER
  // with 1 shows up as 0.
  int pageId, pageNumber;
  const char* expected;
};

class RemotePrepareForms : public RemotePrepareTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RemotePrepareForms, ArgumentListOfTheForm) {
  const FormCase& c = GetParam();
  m_descriptor.setProperties(SP_EMBEDDED | (c.visibleFlag ? SP_VISIBLE : 0));
  // Layouts 1 and 2 both get the three elements and the background; only layout 2 adds the
  // signature element.
  if (c.layout)
    setLayout(c.layout == 2,
              {remoteElement("CERT:DN", 2), remoteElement("Hallo", 50), remoteElement("SIG:REASON", 100)},
              true);
  m_descriptor.setFormfieldPage(c.pageId, c.pageNumber);
  PlatformCallLog log;
  // The value 7 is a sentinel. After success it must have become VESK_REMOTE_CAPACITY, and after a
  // refusal it must still be 7.
  uint32_t capacity = 7;
  const CSignatureStatus status = prepare(&capacity);

  const std::vector<std::string> calls = log.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(std::regex_match(calls[0], step1(c.expected))) << calls[0];
  EXPECT_EQ(status.getErrorCode(), 0);
  EXPECT_EQ(capacity, static_cast<uint32_t>(VESK_REMOTE_CAPACITY));
  EXPECT_TRUE(fileExists(m_out));
  // Records are only checked when the visible form was actually used, which needs both SP_VISIBLE
  // and a signature element.
  if (c.layout == 2 && c.visibleFlag) {
    // Three records from the first on: the background is none of them.
    const auto records = providertest::lastRemoteRecords();
    ASSERT_EQ(records.size(), 3u);
    // CERT:DN expands to the display name, plain text stays as it is, and SIG:REASON expands to
    // the descriptor's reason.
    const std::vector<std::string> texts{"Erika Mustermann", "Hallo", "Grund"};
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].content, texts[i]);
      EXPECT_EQ(records[i].isBackground, 0);
      EXPECT_EQ(records[i].anchor, 1);
      EXPECT_EQ(records[i].fieldName[0], '\0');
    }
    // The x position reaches the record unchanged, here the 50 given to the second element.
    EXPECT_EQ(records[1].xPosition, 50);
  }
}

// Compared with the visible list, the page and the box are zeros here, while date, records and
// background are (null) and the record count is 0. For example, -1,1,30,40,200,60 becomes
// 0,0,0,0,0,0.
const std::string kInvisible =
    "IN,OUT,0,0,0,0,0,0,0,0,Grund,Ort,Erika Mustermann,(null),0,1,outValue,(null),0,0,0,(null),1,0";

INSTANTIATE_TEST_SUITE_P(
    Forms, RemotePrepareForms,
    ::testing::Values(
        FormCase{"Invisible", false, 2, FP_LAST_PAGE, 0, kInvisible.c_str()},
        FormCase{"VisibleWithoutLayout", true, 0, FP_LAST_PAGE, 0, kInvisible.c_str()},
        FormCase{"VisibleWithoutSignatureElement", true, 1, FP_LAST_PAGE, 0, kInvisible.c_str()},
        FormCase{"VisibleOnLastPage", true, 2, FP_LAST_PAGE, 0,
                 "IN,OUT,-1,1,30,40,200,60,0,0,Grund,Ort,Erika Mustermann,DATE,0,1,outValue,records,3,0,1,"
                 "BG,1,0"},
        FormCase{"VisibleOnPageNumberOne", true, 2, FP_PAGE_NUMBER, 1,
                 "IN,OUT,0,1,30,40,200,60,0,0,Grund,Ort,Erika Mustermann,DATE,0,1,outValue,records,3,0,1,"
                 "BG,1,0"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The background's text goes through unchanged.
TEST_F(RemotePrepareTest, BackgroundTextIsTheRawContent) {
  // A layout with a signature element and a background but no elements. The call then carries
  // (null) records with count 0 just before the background path.
  m_descriptor.setProperties(SP_EMBEDDED | SP_VISIBLE);
  setLayout(true, {}, true);
  PlatformCallLog log;
  EXPECT_EQ(prepare(nullptr).getErrorCode(), 0);
  const std::vector<std::string> calls = log.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find(",(null),0,0,1," + m_dir.file("bg.png") + ",1,0)"), std::string::npos) << calls[0];
}

TEST_F(RemotePrepareTest, FirstUtcDateElementLabelsTheSigningTime) {
  m_descriptor.setProperties(SP_EMBEDDED | SP_VISIBLE);
  // The two date elements carry +2 and -5 hours. Only the first one decides the zone of the
  // signing-time argument, but both still become records.
  setLayout(true, {remoteElement("SIG:DATEUTC", 2, 2), remoteElement("SIG:DATEUTC", 50, -5)}, false);
  PlatformCallLog log;
  EXPECT_EQ(prepare(nullptr).getErrorCode(), 0);
  const std::vector<std::string> calls = log.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(std::regex_search(calls[0], std::regex(",D:[0-9]{14}\\+02'00',"))) << calls[0];
  EXPECT_EQ(providertest::lastRemoteRecords().size(), 2u);
}

struct ValidityCase {
  const char* name;
  int fromMinutes, toMinutes, offsetSeconds;
  bool passes;
};

class RemotePrepareValidity : public RemotePrepareTest, public ::testing::WithParamInterface<ValidityCase> {};

// The validity window is widened by ten minutes on each side. An end 9 minutes ago passes, while
// 11 minutes ago fails. A start 15 minutes ahead fails at now but passes with a +600 s offset,
// because 15 - 10 = 5 minutes. A -900 s offset is ignored, so a start 5 minutes ahead passes on
// the widening alone.
TEST_P(RemotePrepareValidity, WidenedByTenMinutesAtTheSigningTime) {
  const ValidityCase& c = GetParam();
  describeSigner(m_remote, c.fromMinutes, c.toMinutes);
  m_remote.setSigningTimeOffsetSecs(c.offsetSeconds);
  PlatformCallLog log;
  uint32_t capacity = 7;
  const CSignatureStatus status = prepare(&capacity);
  if (c.passes) {
    EXPECT_EQ(status.getErrorCode(), 0);
    EXPECT_EQ(log.take().size(), 1u);
    return;
  }
  // A refusal describes the validity window in a trailing bracket. It happens before any platform
  // call, so it leaves no output and does not touch the capacity.
  EXPECT_EQ(status.getErrorCode(), SIGN_CERT_NOT_VALID);
  EXPECT_TRUE(std::regex_search(B(status.getErrorDescription()), std::regex(" \\[.+\\]$")))
      << B(status.getErrorDescription());
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(fileExists(m_out));
  EXPECT_EQ(capacity, 7u);
}

INSTANTIATE_TEST_SUITE_P(Validity, RemotePrepareValidity,
                         ::testing::Values(ValidityCase{"NineMinutesAfterTheEnd", -120, -9, 0, true},
                                           ValidityCase{"ElevenMinutesAfterTheEnd", -120, -11, 0, false},
                                           ValidityCase{"OffsetReachesTheStart", 15, 120, 600, true},
                                           ValidityCase{"WithoutOffsetTooEarly", 15, 120, 0, false},
                                           ValidityCase{"NegativeOffsetIgnored", 5, 120, -900, true}),
                         [](const ::testing::TestParamInfo<ValidityCase>& info) {
                           return std::string(info.param.name);
                         });

// With neither date set the gate still refuses the signer, but the description has no bracketed
// window.
TEST_F(RemotePrepareTest, SignerWithoutDatesGivesTheBareText) {
  CRemoteSignCertificate undated;
  const CSignatureStatus status = m_provider.SignDocumentRemotePrepare(wxString::FromUTF8(m_in.c_str()),
                                                                       wxString::FromUTF8(m_out.c_str()),
                                                                       &m_descriptor, &undated, 1, nullptr);
  EXPECT_EQ(status.getErrorCode(), SIGN_CERT_NOT_VALID);
  EXPECT_EQ(B(status.getErrorDescription()).find('['), std::string::npos);
}

TEST_F(RemotePrepareTest, WithoutEmbeddedFlagNothingIsPrepared) {
  // Without SP_EMBEDDED the remote preparation reports success yet makes no call, writes no file
  // and leaves the capacity alone.
  m_descriptor.setProperties(SP_ENVELOPED);
  PlatformCallLog log;
  uint32_t capacity = 7;
  EXPECT_EQ(prepare(&capacity).getErrorCode(), 0);
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(fileExists(m_out));
  EXPECT_EQ(capacity, 7u);
}

// Without descriptor, or without the signer whose name an embedded signature records: 8003, an
// error line and no call.
TEST_F(RemotePrepareTest, MissingDescriptorOrSignerGivesFatal) {
  // Lines are captured from INFO upward, so both the error lines and any lower ones reach the
  // count below.
  testutil::LogLines lines(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  PlatformCallLog log;
  const wxString in = wxString::FromUTF8(m_in.c_str()), out = wxString::FromUTF8(m_out.c_str());
  EXPECT_EQ(m_provider.SignDocumentRemotePrepare(in, out, nullptr, &m_remote, 1, nullptr).getErrorCode(),
            SIGN_FATAL);
  EXPECT_EQ(m_provider.SignDocumentRemotePrepare(in, out, &m_descriptor, nullptr, 1, nullptr).getErrorCode(),
            SIGN_FATAL);
  EXPECT_TRUE(log.take().empty());
  EXPECT_FALSE(fileExists(m_out));
  int errors = 0;
  // Each of the two refused calls logs exactly one ERROR line.
  for (const auto& line : lines.lines()) errors += line.level == log4cxx::Level::ERROR_INT;
  EXPECT_EQ(errors, 2);
}

// Step 2 receives the three numbers in reverse order: 1,2,3 are recorded as 3,2,1. Because the
// output was never prepared, the platform answers VESK_REMOTE_E_NOT_PREPARED. A null signature is
// refused with VESK_E_ARGUMENT.
TEST_F(RemotePrepareTest, CompletePassesTheNumbersReversed) {
  PlatformCallLog log;
  char signature[] = "sig";
  const CSignatureStatus status =
      m_provider.SignDocumentRemoteComplete(wxString::FromUTF8(m_out.c_str()), signature, 1, 2, 3);
  EXPECT_EQ(log.take(), std::vector<std::string>{"SignPDFDocument_RidiDiz_Step2(" + m_out + ",3,2,1,sig)"});
  EXPECT_EQ(status.getErrorCode(), VESK_REMOTE_E_NOT_PREPARED);
  EXPECT_EQ(m_provider.SignDocumentRemoteComplete(wxString::FromUTF8(m_out.c_str()), nullptr, 1, 2, 3)
                .getErrorCode(),
            VESK_E_ARGUMENT);
}

TEST_F(RemotePrepareTest, ThrowingPlatformGivesFatalWithItsLine) {
  struct Throwing {
    Throwing() { providertest::setRemoteStepsThrow(true); }
    ~Throwing() { providertest::setRemoteStepsThrow(false); }
  } throwing;
  testutil::LogLines lines(CSignatureProvider::m_logger, log4cxx::Level::getInfo());
  // Both the invisible and the visible Step-1 forms are run, each of which must turn the
  // platform's exception into SIGN_FATAL.
  for (const bool visible : {false, true}) {
    m_descriptor.setProperties(SP_EMBEDDED | (visible ? SP_VISIBLE : 0));
    setLayout(true, {remoteElement("Hallo", 2)}, false);
    EXPECT_EQ(prepare(nullptr).getErrorCode(), SIGN_FATAL);
  }
  char signature[] = "sig";
  EXPECT_EQ(m_provider.SignDocumentRemoteComplete(wxString::FromUTF8(m_out.c_str()), signature, 1, 2, 3)
                .getErrorCode(),
            SIGN_FATAL);
  std::vector<std::string> fatal;
  for (const auto& line : lines.lines())
    if (line.level == log4cxx::Level::FATAL_INT) fatal.push_back(line.text);
  const std::string prefix = "fatal execution error occured on processing document ";
  // The FATAL line names the document of each failed call: the input twice for the two
  // preparations, and the output once for the completion.
  EXPECT_EQ(fatal, (std::vector<std::string>{prefix + m_in, prefix + m_in, prefix + m_out}));
  EXPECT_FALSE(fileExists(m_out));
}

}  // namespace
