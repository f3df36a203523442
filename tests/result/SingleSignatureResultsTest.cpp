// The detached-signature, certificate and timestamp results: verdicts, what the certificate check's
// callers read, and their reports in both forms. Certificates and signatures come from the test
// PKI made by the openssl tool.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/TimestampVerificationResult.h>
#include <veskapi/core/VerificationError.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "result/ResultForms.h"
#include "support/ChainPki.h"
#include "support/ReportCompare.h"
#include "support/TestCms.h"
#include "support/TestUtil.h"

using testutil::B;
using testutil::FormDifferences;
using testutil::ParsedReport;
using testutil::XmlElement;
using veskapi::core::CCertificateVerificationResult;
using veskapi::core::CCertRaw;
using veskapi::core::CDetachedVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CPkcs7info;
using veskapi::core::CReportSettings;
using veskapi::core::CTimestampVerificationResult;
using veskapi::core::CVerificationError;
using veskapi::core::CVerificationResultBase;
using veskapi::core::CXMLWriter;
using veskapi::core::XMLTools;

namespace {

// A concrete timestamp result: the writer form is the one part its base leaves open.
class TimestampResult : public CTimestampVerificationResult {
 public:
  // Only the error code reaches the base; its other two arguments stay null and empty, as for the
  // other kinds in kKinds.
  explicit TimestampResult(int code) : CTimestampVerificationResult(nullptr, code, wxString()) {}
  // Writes just the root element around the summary, with no signatures element, and returns at
  // once on a null writer. The verdict test therefore checks only the text form for this kind.
  void appendToXMLWriter(CXMLWriter* writer) override {
    if (!writer) return;
    writer->addOpenTag(getXMLRootNodeName(), wxString());
    appendSummeryToXMLWriter(writer);
    writer->addCloseTag(wxString());
  }
  // Exposes the stored digest suitability so a test can see that the setter kept its own copy and
  // did not keep the caller's pointer.
  wxDateTime* digestSuitability() const { return m_digestAlgoSuitability; }
};

// A report that fails to parse is a non-fatal expectation failure. The default root is still
// returned, so later find calls on it give null.
XmlElement parsed(const wxString& report) {
  ParsedReport out;
  EXPECT_TRUE(testutil::ParseReport(report, &out));
  return out.root;
}

// The report from the "signatures" element on.
std::string body(const wxString& report) {
  const std::string text = B(report);
  // The search includes the leading tab, so it matches the signatures element at its report
  // indentation. When that element is absent the whole text comes back, and a golden comparison
  // then shows the full report instead of an empty string.
  const size_t at = text.find("\t<signatures>");
  return at == std::string::npos ? text : text.substr(at);
}

// The DER is copied into a local string because the constructor takes a non-const byte pointer.
// Marking SSL active and giving the CA path points the certificate at the trust folder the test
// fills; ChainOfTwoInBothForms relies on this for a chain size of 2.
std::unique_ptr<CCertRaw> chainCert(const std::string& name, const std::string& caPath) {
  std::string der = testutil::chainDer(name);
  auto cert = std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                         static_cast<long>(der.size()), CCertRaw::CERT);
  cert->setSSLActive(true);
  cert->setSSLCaPath(wxString::FromUTF8(caPath.c_str()));
  return cert;
}

// The caller owns the record. The results copy what they are given, so the record may be reset
// before the report is built.
std::unique_ptr<CPkcs7info> record(const std::string& name) {
  return std::make_unique<CPkcs7info>(wxString::FromUTF8(testutil::cmsPath(name).c_str()), 0, true, false,
                                      wxString());
}

// Months are 1-based here and become wxDateTime's 0-based Month enum: utc(2030, 12, 31) passes
// Dec. The given midnight is read as UTC.
wxDateTime utc(int y, int m, int d) {
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(d), static_cast<wxDateTime::Month>(m - 1), y)
      .MakeFromUTC();
}

// The flags set in a "status" element.
std::vector<std::string> flagsOn(const XmlElement& status) {
  // Walks kCheckFlagPaths in table order, so the returned names follow that order too. Each
  // Verdict's flags must be listed the same way, for example integrityFailed before
  // certRevokedAfterSign. Every path must exist in the status, or an expectation fails.
  std::vector<std::string> on;
  for (const std::string& path : kCheckFlagPaths) {
    const XmlElement* flag = status.find("checkflags/" + path);
    EXPECT_NE(flag, nullptr) << path;
    // Keeps the last path segment: "a/b/name" gives "name". A path with no slash gives npos + 1 ==
    // 0, which is the whole path.
    if (flag && flag->text == "true") on.push_back(path.substr(path.rfind('/') + 1));
  }
  return on;
}

// ---- verdicts, codes and flags, the same for the three results

struct Verdict {
  // Used in the generated test name, so it must hold only letters, digits and underscores.
  const char* name;
  // Unsigned, so hex literals above INT_MAX fit; the test casts it to int. For example -22 is
  // stored as 0xFFFFFFEA and casts back to -22.
  unsigned int code;
  // The expected getCheckStatus value: 0 for success, 1 for warning, 2 for failure. Only 2 makes
  // isCheckFailure true and the signature INVALID.
  int status;
  // The expected text of checkresult and of summary/status.
  const char* word;
  // The expected resultcode text, the code as 32-bit hex: 8002 is written 0x1F42 and -22 is
  // written 0xFFFFFFEA.
  const char* resultcode;
  // The expected set flags, in kCheckFlagPaths order, as flagsOn returns them.
  std::vector<std::string> flags;
};

using Factory = std::function<std::unique_ptr<CVerificationResultBase>(int)>;

// A result kind for the parameterised tests: a factory from an error code, plus the id attribute
// its signature element must carry.
struct Kind {
  const char* name;
  Factory make;
  const char* signatureId;
};

// The certificate result writes signature id "0"; the detached and timestamp results write "1".
const Kind kKinds[] = {
    {"detached",
     [](int code) { return std::make_unique<CDetachedVerificationResult>(nullptr, code, wxString()); }, "1"},
    {"certificate",
     [](int code) { return std::make_unique<CCertificateVerificationResult>(nullptr, code, wxString()); },
     "0"},
    {"timestamp", [](int code) { return std::make_unique<TimestampResult>(code); }, "1"},
};

// A single warning bit (0x80040000 or 0x80080000) gives status 1, WARNING. Both bits together
// (0x800C0000), or a warning bit plus any other bit, give status 2, FAILURE. Every row is run
// against every kind.
const Verdict kVerdicts[] = {
    {"valid", 0u, 0, "SUCCESS", "0x0", {}},
    {"revoked_after_signing", 0x80040000u, 1, "WARNING", "0x80040000", {"certRevokedAfterSign"}},
    {"no_responder_url", 0x80080000u, 1, "WARNING", "0x80080000", {"responderUrlMissing"}},
    {"both_warnings",
     0x800C0000u,
     2,
     "FAILURE",
     "0x800C0000",
     {"certRevokedAfterSign", "responderUrlMissing"}},
    {"warning_and_integrity",
     0x80040001u,
     2,
     "FAILURE",
     "0x80040001",
     {"integrityFailed", "certRevokedAfterSign"}},
    {"revoked_before_signing", 0x80000004u, 2, "FAILURE", "0x80000004", {"failed"}},
    {"demail_warning", 0x40000100u, 2, "FAILURE", "0x40000100", {}},
    {"outside_validity", 8002u, 2, "FAILURE", "0x1F42", {"certTimeWrong"}},
    {"cert_time_bit", 0x80000040u, 2, "FAILURE", "0x80000040", {"certTimeWrong"}},
    // No PKCS#7 structure: a broken signature, not nearly every finding at once.
    {"no_structure", static_cast<unsigned int>(-22), 2, "FAILURE", "0xFFFFFFEA", {"integrityFailed"}},
};

// The parameter pairs one Kind with one Verdict; Combine below gives 3 × 10 cases.
class ResultVerdicts : public ::testing::TestWithParam<std::tuple<Kind, Verdict>> {};

TEST_P(ResultVerdicts, StatusCodeAndFlagsInBothForms) {
  const Kind& kind = std::get<0>(GetParam());
  const Verdict& v = std::get<1>(GetParam());
  // getErrorCode is compared with this int, so the unsigned bit pattern must survive the round
  // trip unchanged.
  const int code = static_cast<int>(v.code);
  std::unique_ptr<CVerificationResultBase> result = kind.make(code);
  EXPECT_EQ(result->getCheckStatus(), v.status);
  EXPECT_EQ(result->getErrorCode(), code);
  EXPECT_EQ(result->isCheckFailure(), v.status == 2);

  std::vector<wxString> forms = {result->toXML()};
  // TimestampResult's writer form has no signatures element, so only the text form can be checked
  // for that kind.
  if (std::string(kind.name) != "timestamp") forms.push_back(resultWriterForm(*result));
  for (const wxString& form : forms) {
    const XmlElement root = parsed(form);
    const XmlElement* signature = root.find("signatures/signature");
    ASSERT_NE(signature, nullptr);
    ASSERT_NE(signature->attribute("id"), nullptr);
    EXPECT_EQ(*signature->attribute("id"), kind.signatureId);
    const XmlElement* status = signature->child("status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->child("signature")->text, v.status == 2 ? "INVALID" : "VALID");
    EXPECT_EQ(status->child("checkresult")->text, v.word);
    EXPECT_EQ(status->child("resultcode")->text, v.resultcode);
    EXPECT_EQ(flagsOn(*status), v.flags);
    // None of these three results may write the sigcoversdoc flag.
    EXPECT_EQ(status->find("checkflags/sigcoversdoc"), nullptr);
    EXPECT_EQ(root.find("summary/status")->text, v.word);
  }
}

// Names look like "detached_valid" or "timestamp_no_structure", built from the kind and verdict
// names.
INSTANTIATE_TEST_SUITE_P(Codes, ResultVerdicts,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kVerdicts)),
                         [](const ::testing::TestParamInfo<std::tuple<Kind, Verdict>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

class ResultApplicationError : public ::testing::TestWithParam<Kind> {};

// A check that broke off is a failure whatever its code; the report still shows what it found.
TEST_P(ResultApplicationError, FailsTheResultAndKeepsTheCheckInTheReport) {
  // One success code, one single-warning code and one plain failure code. With the application
  // error set, getErrorCode and the status both become 2. The resultcode element still shows the
  // code given: 0 gives "0x0", 8002 gives "0x1F42", and 0x80040000 gives "0x80040000".
  for (int code : {0, static_cast<int>(0x80040000u), 8002}) {
    std::unique_ptr<CVerificationResultBase> result = GetParam().make(code);
    result->setAppErrorOccured(true);
    EXPECT_EQ(result->getErrorCode(), 2);
    EXPECT_EQ(result->getCheckStatus(), 2);
    const XmlElement root = parsed(result->toXML());
    EXPECT_EQ(root.find("summary/status")->text, "FAILURE");
    EXPECT_EQ(root.find("signatures/signature/status/resultcode")->text, code == 0      ? "0x0"
                                                                         : code == 8002 ? "0x1F42"
                                                                                        : "0x80040000");
  }
}

// One case per kind, named after it.
INSTANTIATE_TEST_SUITE_P(Results, ResultApplicationError, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

// getResult goes from 0 to 2 when an application error is set, even though the code given was 0.
TEST(CertificateResult, ApplicationErrorMakesTheResultNonZero) {
  CCertificateVerificationResult result(nullptr, 0, wxString());
  EXPECT_EQ(result.getResult(), 0);
  result.setAppErrorOccured(true);
  EXPECT_EQ(result.getResult(), 2);
}

// ---- the detached-signature result

const char* const kEmptyDetails =
    "\t\t\t<details>\n"
    "\t\t\t\t<timestamp/>\n"
    "\t\t\t\t<signer/>\n"
    "\t\t\t\t<location/>\n"
    "\t\t\t\t<reason/>\n"
    "\t\t\t\t<algorithms>\n"
    "\t\t\t\t\t<digest>\n"
    "\t\t\t\t\t\t<name>unknown</name>\n"
    "\t\t\t\t\t\t<securitysuitable/>\n"
    "\t\t\t\t\t\t<securitysuitableverify/>\n"
    "\t\t\t\t\t</digest>\n"
    "\t\t\t\t\t<cipher>\n"
    "\t\t\t\t\t\t<name>unknown</name>\n"
    "\t\t\t\t\t\t<securitysuitable/>\n"
    "\t\t\t\t\t\t<securitysuitableverify/>\n"
    "\t\t\t\t\t</cipher>\n"
    "\t\t\t\t</algorithms>\n"
    "\t\t\t</details>\n";

// The status lines of code -22 (as the check reports a file without a PKCS#7 structure).
std::string noStructureStatus(const std::string& description) {
  // Builds the expected status block for code -22, rebuilding the checkflags nesting from
  // kCheckFlagPaths. Only integrityFailed is true, matching the no_structure verdict.
  std::string s =
      "\t\t\t<status>\n"
      "\t\t\t\t<signature>INVALID</signature>\n"
      "\t\t\t\t<checkresult>FAILURE</checkresult>\n"
      "\t\t\t\t<resultcode>0xFFFFFFEA</resultcode>\n"
      "\t\t\t\t<resultdescription>" +
      description +
      "</resultdescription>\n"
      "\t\t\t\t<checkflags>\n";
  // The index i is not reset between groups. The table must therefore list each group's paths
  // together and in this group order.
  const char* groups[] = {"integrity", "certificatechain", "revocation"};
  size_t i = 0;
  for (const char* group : groups) {
    s += std::string("\t\t\t\t\t<") + group + ">\n";
    std::string inner;
    // rfind(group, 0) == 0 is a prefix test. The loop stops at the first path of the next group.
    for (; i < kCheckFlagPaths.size() && kCheckFlagPaths[i].rfind(group, 0) == 0; ++i) {
      const std::string& path = kCheckFlagPaths[i];
      const std::string name = path.substr(path.rfind('/') + 1);
      // Depth is the count of slashes: "g/x" has depth 1 and "g/s/x" has depth 2.
      const size_t depth = static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
      const std::string sub =
          depth == 2 ? path.substr(path.find('/') + 1, path.rfind('/') - path.find('/') - 1) : "";
      // A sub element opens when a run of paths with that middle segment starts. It closes when
      // the segment changes or, below, when the group ends.
      if (sub != inner) {
        if (!inner.empty()) s += "\t\t\t\t\t\t</" + inner + ">\n";
        if (!sub.empty()) s += "\t\t\t\t\t\t<" + sub + ">\n";
        inner = sub;
      }
      // Depth 1 indents 6 tabs. Depth 2 indents 7 tabs, one deeper than its sub element at 6.
      s += std::string(5 + depth, '\t') + "<" + name + ">" + (name == "integrityFailed" ? "true" : "false") +
           "</" + name + ">\n";
    }
    if (!inner.empty()) s += "\t\t\t\t\t\t</" + inner + ">\n";
    s += std::string("\t\t\t\t\t</") + group + ">\n";
  }
  return s + "\t\t\t\t</checkflags>\n\t\t\t</status>\n";
}

TEST(DetachedResult, WithoutRecordGolden) {
  // Code -22 with no record or certificate, as the check reports a file without a PKCS#7
  // structure.
  CDetachedVerificationResult result(nullptr, -22, wxString());
  result.setDigestAlgoName(wxS("unknown"));
  result.setCipherAlgoName(wxS("unknown"));
  // A default wxDateTime is invalid, and the report writes each suitability element empty for it.
  // The setters copy the date, so a local is enough here.
  wxDateTime invalid;
  result.setDigestAlgoSuitability(&invalid);
  result.setCipherAlgoSuitability(&invalid);
  result.setDigestAlgoSuitabilityVerify(&invalid);
  result.setCipherAlgoSuitabilityVerify(&invalid);
  EXPECT_FALSE(result.hasSignatures());
  EXPECT_EQ(result.getSignatureCount(), 0);
  // The signature type stays PKCS#7 even with no signature.
  EXPECT_EQ(B(result.getSigtype()), "PKCS#7");

  const wxString text = result.toXML();
  // The description goes through convertToXMLString because the report writes it escaped.
  const std::string expected = "\t<signatures>\n\t\t<signature id=\"1\">\n" +
                               noStructureStatus(B(XMLTools::convertToXMLString(result.getDescription()))) +
                               kEmptyDetails + "\t\t</signature>\n\t</signatures>\n</verification>\n";
  EXPECT_EQ(body(text), expected);
  EXPECT_EQ(parsed(text).find("summary/signaturecount")->text, "0");

  // The writer form writes an issuer element that the text form leaves out; that is the only
  // allowed difference.
  FormDifferences allowed;
  allowed.absentFromTextForm("/verification/signatures/signature/details/issuer");
  agreeingForms(result, allowed);
}

TEST(DetachedResult, WithRecordAndSignerBothForms) {
  std::unique_ptr<CPkcs7info> info = record("detached.p7s");
  ASSERT_EQ(info->getError(), 0);
  CDetachedVerificationResult result(nullptr, 0, wxString());
  CCertRaw* signer = info->getSignerCert(0);
  ASSERT_NE(signer, nullptr);
  result.setCertificate(signer);
  result.setPKCS7(info.get());
  result.setDigestAlgoName(wxS("SHA-256"));
  result.setCipherAlgoName(wxS("RSA 2048"));
  wxDateTime digestEnd = utc(2030, 12, 31), cipherEnd = utc(2029, 12, 31), verifyEnd = utc(2033, 12, 31);
  result.setDigestAlgoSuitability(&digestEnd);
  result.setCipherAlgoSuitability(&cipherEnd);
  result.setDigestAlgoSuitabilityVerify(&verifyEnd);
  result.setCipherAlgoSuitabilityVerify(&verifyEnd);
  EXPECT_TRUE(result.hasSignatures());
  EXPECT_EQ(result.getSignatureCount(), 1);
  // Both getters return other pointers than those passed in. The reset below proves the report is
  // built from the result's own copies.
  EXPECT_NE(result.getCertificate(), signer);
  EXPECT_NE(result.getPKCS7(), info.get());
  info.reset();  // the result holds copies

  const wxString text = result.toXML();
  const XmlElement root = parsed(text);
  EXPECT_EQ(root.find("summary/signaturecount")->text, "1");
  const XmlElement* details = root.find("signatures/signature/details");
  ASSERT_NE(details, nullptr);
  // Built from time_t, so the expected text uses the local time and the same fixed pattern as the
  // text form.
  const wxDateTime signed_(static_cast<time_t>(testutil::cmsTime("detached")));
  EXPECT_EQ(details->child("timestamp")->text, B(signed_.Format(wxS("%d.%m.%Y, %H:%M:%S"))));
  EXPECT_EQ(details->child("signer")->text, B(result.getCertificate()->getDisplayname()));
  EXPECT_EQ(details->child("issuer")->text, "Test Issuing CA");
  EXPECT_EQ(details->find("algorithms/digest/name")->text, "SHA-256");
  EXPECT_EQ(details->find("algorithms/digest/securitysuitable")->text, "31.12.2030");
  EXPECT_EQ(details->find("algorithms/cipher/securitysuitable")->text, "31.12.2029");
  EXPECT_EQ(details->find("algorithms/cipher/securitysuitableverify")->text, "31.12.2033");
  const XmlElement* chain = root.find("signatures/signature/certchain");
  ASSERT_NE(chain, nullptr);
  EXPECT_NE(chain->child("certificate"), nullptr);
  // Without attribute certificates no attrcerts element is written.
  EXPECT_EQ(chain->child("attrcerts"), nullptr);

  agreeingForms(result);
}

TEST(DetachedResult, AttributeCertificateInItsOwnElement) {
  std::unique_ptr<CPkcs7info> info = record("attr.p7s");
  // This test CMS carries exactly one attribute certificate.
  ASSERT_EQ(info->getAttrCertNum(), 1);
  CDetachedVerificationResult result(nullptr, 0, wxString());
  result.setCertificate(info->getSignerCert(0));
  result.setPKCS7(info.get());
  for (const wxString& form : {result.toXML(), resultWriterForm(result)}) {
    const XmlElement root = parsed(form);
    const XmlElement* chain = root.find("signatures/signature/certchain");
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(chain->child("attrcerts"), nullptr);
    EXPECT_NE(chain->child("attrcerts")->child("certificate"), nullptr);
    // Child indexes are zero-based, so a null at index 1 means exactly one attrcerts element.
    EXPECT_EQ(chain->child("attrcerts", 1), nullptr);
  }
}

TEST(DetachedResult, DescriptionTrimmedByTheTextFormOnly) {
  // getDescription already has its trailing whitespace trimmed. It equals the error text for this
  // code with those fixed arguments.
  CDetachedVerificationResult result(nullptr, 0x80000001, wxString());
  const wxString description = result.getDescription();
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(description, wxString(description).Trim(true));
  EXPECT_EQ(description,
            wxString(CVerificationError::GetErrorString(0x80000001, 0, false, false)).Trim(true));
}

// Each date setter stores a copy, and a later call replaces it. Null is ignored for the dates and
// for the record. A null certificate gives an empty certificate object instead. appendToXMLWriter
// with a null writer is only expected to return.
TEST(DetachedResult, SettersKeepTheirOwnCopies) {
  CDetachedVerificationResult result(nullptr, 0, wxString());
  wxDateTime first = utc(2030, 1, 1), second = utc(2031, 1, 1);
  result.setDigestAlgoSuitabilityVerify(&first);
  result.setDigestAlgoSuitabilityVerify(&second);
  ASSERT_NE(result.getDigestAlgoSuitabilityVeify(), nullptr);
  EXPECT_NE(result.getDigestAlgoSuitabilityVeify(), &second);
  EXPECT_EQ(*result.getDigestAlgoSuitabilityVeify(), second);
  result.setDigestAlgoSuitabilityVerify(nullptr);  // ignored
  EXPECT_EQ(*result.getDigestAlgoSuitabilityVeify(), second);
  result.setPKCS7(nullptr);  // ignored
  EXPECT_EQ(result.getPKCS7(), nullptr);
  result.setCertificate(nullptr);
  ASSERT_NE(result.getCertificate(), nullptr);  // an empty certificate
  EXPECT_TRUE(result.getCertificate()->getDisplayname().empty());
  result.appendToXMLWriter(nullptr);
}

// ---- the certificate result

TEST(CertificateResult, WhatTheSigningRoadReads) {
  testutil::TempDir dir;
  testutil::fillTrustFolder(dir.path(), {"root-a", "inter-a"});
  std::unique_ptr<CCertRaw> checked = chainCert("leaf2", dir.path());
  checked->setSignatureTime(utc(2025, 6, 1));
  // The third argument does not reach the description: the check below finds the text for code 0.
  CCertificateVerificationResult result(nullptr, 0, wxS("not read"));
  result.setCertificate(checked.get());
  EXPECT_EQ(result.getResult(), 0);
  CCertRaw* held = result.getCertificate();
  ASSERT_NE(held, nullptr);
  // The held certificate is a copy: it has another address but the same SHA-256 hash and signature
  // time.
  EXPECT_NE(held, checked.get());
  EXPECT_EQ(held->getHashSHA256(), checked->getHashSHA256());
  EXPECT_EQ(held->getSignatureTime(), utc(2025, 6, 1));
  checked.reset();  // the caller deletes its own copy; the result's stays
  EXPECT_EQ(B(held->getDisplayname()), B(result.getCertificate()->getDisplayname()));
  EXPECT_EQ(result.getDescription(), wxString(CVerificationError::GetCertErrorString(0, 0)).Trim(true));
  EXPECT_FALSE(result.hasSignatures());
  EXPECT_EQ(result.getSignatureCount(), 0);

  // With no setCertificate call, getCertificate stays null. Code 8002 makes getResult 2.
  CCertificateVerificationResult failed(nullptr, 8002, wxString());
  EXPECT_EQ(failed.getResult(), 2);
  EXPECT_EQ(failed.getErrorCode(), 8002);
  EXPECT_EQ(failed.getDescription(), wxString(CVerificationError::GetCertErrorString(8002, 0)).Trim(true));
  EXPECT_EQ(failed.getCertificate(), nullptr);
}

TEST(CertificateResult, ChainOfTwoInBothForms) {
  testutil::TempDir dir;
  testutil::fillTrustFolder(dir.path(), {"root-a", "inter-a"});
  std::unique_ptr<CCertRaw> checked = chainCert("leaf2", dir.path());
  checked->setSignatureTime(utc(2025, 6, 1));
  ASSERT_EQ(checked->GetChainSize(), 2);
  CCertificateVerificationResult result(nullptr, 0, wxString());
  result.setCertificate(checked.get());

  const wxString text = result.toXML();
  const XmlElement root = parsed(text);
  // The text form of this result reports the CERT profile and a signature count of 0.
  EXPECT_EQ(root.find("summary/checkprofile")->text, "CERT");
  EXPECT_EQ(root.find("summary/signaturecount")->text, "0");
  const XmlElement* details = root.find("signatures/signature/details");
  EXPECT_EQ(details->child("timestamp")->text, B(utc(2025, 6, 1).Format(wxS("%d.%m.%Y, %H:%M:%S"))));
  // The text form leaves signer empty and writes the name under subject. The writer form puts the
  // name under signer and writes no cacerts.
  EXPECT_EQ(details->child("signer")->text, "");
  EXPECT_EQ(details->child("subject")->text, B(result.getCertificate()->getDisplayname()));
  const XmlElement* cacerts = root.find("signatures/signature/certchain/cacerts");
  ASSERT_NE(cacerts, nullptr);
  // Indexes 0 and 1 exist and 2 does not, so exactly the two certificates of the chain are listed.
  EXPECT_NE(cacerts->child("certificate", 1), nullptr);
  EXPECT_EQ(cacerts->child("certificate", 2), nullptr);

  const XmlElement writer = parsed(resultWriterForm(result));
  EXPECT_EQ(writer.find("signatures/signature/certchain/cacerts"), nullptr);
  EXPECT_EQ(writer.find("signatures/signature/details/signer")->text,
            B(result.getCertificate()->getDisplayname()));

  // Each allowed difference matches an assertion above: signer text, subject and cacerts in the
  // text form only, and securitysuitableverify in the writer form only.
  FormDifferences allowed;
  allowed.anyText("/verification/signatures/signature/details/signer")
      .absentFromWriterForm("/verification/signatures/signature/details/subject")
      .absentFromTextForm("/verification/signatures/signature/details/algorithms/*/securitysuitableverify")
      .absentFromWriterForm("/verification/signatures/signature/certchain/cacerts");
  agreeingForms(result, allowed);
}

TEST(CertificateResult, OutsideItsValidityGolden) {
  testutil::TempDir dir;
  testutil::fillTrustFolder(dir.path(), {"root-a"});
  // Only the root is in the trust folder. cacerts is expected only if the chain still has members.
  std::unique_ptr<CCertRaw> checked = chainCert("leaf1", dir.path());
  checked->setSignatureTime(utc(2035, 1, 1));
  CCertificateVerificationResult result(nullptr, 8002, wxString());
  result.setCertificate(checked.get());
  const wxString text = result.toXML();
  std::string cert = B(result.getCertificate()->toXML(1, nullptr));
  std::string cacerts;
  if (result.getCertificate()->GetChainSize() > 0) {
    cacerts =
        "\t\t\t\t<cacerts>\n" + B(result.getCertificate()->ChainToXML(2, nullptr)) + "\t\t\t\t</cacerts>\n";
  }
  // In this form the certificate result writes empty algorithm names and no
  // securitysuitableverify. The comparison starts at details, and the status is checked separately
  // by parsing.
  const std::string expected =
      "\t\t\t<details>\n"
      "\t\t\t\t<timestamp>" +
      B(utc(2035, 1, 1).Format(wxS("%d.%m.%Y, %H:%M:%S"))) +
      "</timestamp>\n"
      "\t\t\t\t<signer/>\n"
      "\t\t\t\t<subject>" +
      B(result.getCertificate()->getDisplayname()) +
      "</subject>\n"
      "\t\t\t\t<issuer>Chain Root A</issuer>\n"
      "\t\t\t\t<location/>\n"
      "\t\t\t\t<reason/>\n"
      "\t\t\t\t<algorithms>\n"
      "\t\t\t\t\t<digest>\n\t\t\t\t\t\t<name/>\n\t\t\t\t\t\t<securitysuitable/>\n\t\t\t\t\t</digest>\n"
      "\t\t\t\t\t<cipher>\n\t\t\t\t\t\t<name/>\n\t\t\t\t\t\t<securitysuitable/>\n\t\t\t\t\t</cipher>\n"
      "\t\t\t\t</algorithms>\n"
      "\t\t\t</details>\n"
      "\t\t\t<certchain>\n" +
      cert + cacerts +
      "\t\t\t</certchain>\n"
      "\t\t</signature>\n\t</signatures>\n</verification>\n";
  const std::string all = body(text);
  const size_t details = all.find("\t\t\t<details>");
  ASSERT_NE(details, std::string::npos);
  EXPECT_EQ(all.substr(details), expected);
  const XmlElement root = parsed(text);
  const XmlElement* status = root.find("signatures/signature/status");
  EXPECT_EQ(status->child("resultcode")->text, "0x1F42");
  EXPECT_EQ(flagsOn(*status), std::vector<std::string>{"certTimeWrong"});
}

TEST(CertificateResult, WithoutCertificateNoChainAndTimeOfRendering) {
  CCertificateVerificationResult result(nullptr, 0, wxString());
  const XmlElement text = parsed(result.toXML());
  // Without a certificate, neither form writes certchain. The timestamp is still filled in, and
  // subject and issuer stay empty.
  EXPECT_EQ(text.find("signatures/signature/certchain"), nullptr);
  EXPECT_FALSE(text.find("signatures/signature/details/timestamp")->text.empty());
  EXPECT_EQ(text.find("signatures/signature/details/subject")->text, "");
  const XmlElement writer = parsed(resultWriterForm(result));
  EXPECT_EQ(writer.find("signatures/signature/certchain"), nullptr);
  EXPECT_EQ(writer.find("signatures/signature/details/issuer")->text, "");
}

TEST(CertificateResult, WriterTimeTakesTheReportSettings) {
  // No CA folder is needed, since only the timestamp is read.
  std::unique_ptr<CCertRaw> checked = chainCert("leaf1", "/nonexistent");
  checked->setSignatureTime(utc(2025, 6, 1));
  CReportSettings settings;
  // The ampersand checks that the writer escapes the formatted time: an unescaped one would fail
  // the parse in parsed. The text form ignores the settings and keeps its fixed pattern.
  settings.setDatetimeFormat(wxS("%Y & %m"));
  CCertificateVerificationResult result(nullptr, 0, wxString());
  result.setCertificate(checked.get());
  result.AttachReportSettings(&settings);
  EXPECT_EQ(parsed(resultWriterForm(result)).find("signatures/signature/details/timestamp")->text,
            "2025 & 06");
  EXPECT_EQ(parsed(result.toXML()).find("signatures/signature/details/timestamp")->text,
            B(utc(2025, 6, 1).Format(wxS("%d.%m.%Y, %H:%M:%S"))));
}

// ---- the timestamp result

TEST(TimestampResultTest, TextFormWithFixedPatterns) {
  // The expected signing time below is that of the detached test CMS, so this test needs attr.p7s
  // signed at that same time.
  std::unique_ptr<CPkcs7info> info = record("attr.p7s");
  TimestampResult result(0);
  result.setCertificate(info->getSignerCert(0));
  result.setPKCS7(info.get());
  result.setDigestAlgoName(wxS("SHA-256"));
  wxDateTime first = utc(2029, 1, 1), end = utc(2030, 12, 31), invalid;
  // The second call replaces the first, and the stored date is a copy, not the address of end.
  result.setDigestAlgoSuitability(&first);
  result.setDigestAlgoSuitability(&end);
  result.setCipherAlgoSuitability(&invalid);
  EXPECT_EQ(*result.digestSuitability(), end);
  EXPECT_NE(result.digestSuitability(), &end);
  CReportSettings settings;  // ignored by this text form
  settings.setDateFormat(wxS("%Y"));
  settings.setDatetimeFormat(wxS("%Y"));
  result.AttachReportSettings(&settings);
  EXPECT_TRUE(result.hasSignatures());
  EXPECT_EQ(B(result.getSigtype()), "PKCS#7");

  const XmlElement root = parsed(result.toXML());
  const XmlElement* details = root.find("signatures/signature/details");
  ASSERT_NE(details, nullptr);
  const wxDateTime signed_(static_cast<time_t>(testutil::cmsTime("detached")));
  EXPECT_EQ(details->child("timestamp")->text, B(signed_.Format(wxS("%d.%m.%Y, %H:%M:%S"))));
  // The invalid cipher date gives an empty element. This text form writes no
  // securitysuitableverify, and the attached settings do not change its date patterns.
  EXPECT_EQ(details->find("algorithms/digest/securitysuitable")->text, "31.12.2030");
  EXPECT_EQ(details->find("algorithms/cipher/securitysuitable")->text, "");
  EXPECT_EQ(details->find("algorithms/digest/securitysuitableverify"), nullptr);
  const XmlElement* chain = root.find("signatures/signature/certchain");
  ASSERT_NE(chain, nullptr);
  EXPECT_NE(chain->child("attrcerts"), nullptr);
}

// With neither record nor certificate, the signature keeps id "1". Timestamp, signer and location
// are written empty and no certchain appears.
TEST(TimestampResultTest, WithoutRecordOrCertificate) {
  TimestampResult result(0);
  EXPECT_FALSE(result.hasSignatures());
  EXPECT_EQ(result.getSignatureCount(), 0);
  const std::string text = body(result.toXML());
  EXPECT_NE(text.find("\t\t<signature id=\"1\">\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\t<timestamp/>\n\t\t\t\t<signer/>\n\t\t\t\t<location/>\n"), std::string::npos);
  EXPECT_EQ(text.find("certchain"), std::string::npos);
}

}  // namespace
