#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/VerificationResultSign.h>
#include <veskapi/core/XMLWriter.h>

#include "support/ReportCompare.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include "result/ResultForms.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using testutil::ParsedReport;
using testutil::XmlElement;
using veskapi::core::CCertRaw;
using veskapi::core::CReportSettings;
using veskapi::core::CVerificationResultItem;
using veskapi::core::CVerificationResultSign;
using veskapi::core::CXMLWriter;

namespace {

// What one writer call writes, inside a root of its own, as a client's writer gives it.
template <class F>
wxString writerForm(F write) {
  CXMLWriter writer{wxString()};
  writer.addOpenTag(wxS("r"), wxString());
  write(&writer);
  writer.addCloseTag(wxString());
  return writer.getXML();
}

XmlElement parsedWritten(const wxString& report) {
  ParsedReport p;
  EXPECT_TRUE(testutil::ParseReport(report, &p)) << testutil::B(report);
  return p.root;
}

// The status element of an item in both forms, parsed; the forms must agree.
XmlElement itemStatus(unsigned int code) {
  CVerificationResultItem item(code);
  const wxString text = wxS("<r>\n") + item.toXML(1, nullptr) + wxS("</r>\n");
  const wxString writer = writerForm([&item](CXMLWriter* w) { item.appendToXMLWriter(w, 1, nullptr); });
  testutil::FormDifferences allowed;
  allowed.absentFromWriterForm("/r/signature/details");
  allowed.absentFromWriterForm("/r/signature/certchain");
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writer, allowed)) << testutil::B(text) << testutil::B(writer);
  const XmlElement root = parsedWritten(writer);
  const XmlElement* status = root.find("signature/status");
  return status ? *status : XmlElement();
}

std::set<std::string> flagsSet(const XmlElement& status) {
  std::set<std::string> on;
  for (const std::string& path : kCheckFlagPaths) {
    const XmlElement* e = status.find("checkflags/" + path);
    EXPECT_NE(e, nullptr) << path;
    if (!e) continue;
    EXPECT_TRUE(e->text == "true" || e->text == "false") << path << ": " << e->text;
    if (e->text == "true") on.insert(path.substr(path.rfind('/') + 1));
  }
  return on;
}

// ---- verdicts, words and codes

struct VerdictCase {
  const char* name;
  unsigned int code;
  int verdict;
  const char* signature;
  const char* checkresult;
  const char* resultcode;
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, ItemVerdictAndStatusWords) {
  const VerdictCase& c = GetParam();
  CVerificationResultItem item(c.code);
  EXPECT_EQ(item.getResult(), c.verdict);
  const XmlElement status = itemStatus(c.code);
  EXPECT_EQ(status.find("signature") ? status.find("signature")->text : "-", c.signature);
  EXPECT_EQ(status.find("checkresult") ? status.find("checkresult")->text : "-", c.checkresult);
  EXPECT_EQ(status.find("resultcode") ? status.find("resultcode")->text : "-", c.resultcode);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Verdicts,
    ::testing::Values(
        VerdictCase{"valid", 0, 0, "VALID", "SUCCESS", "0x0"},
        VerdictCase{"revoked_after_sign", 0x80040000u, 1, "VALID", "WARNING", "0x80040000"},
        VerdictCase{"no_ocsp_url", 0x80080000u, 1, "VALID", "WARNING", "0x80080000"},
        VerdictCase{"both_warnings", 0x800C0000u, 2, "INVALID", "FAILURE", "0x800C0000"},
        VerdictCase{"warning_with_integrity", 0x80040001u, 2, "INVALID", "FAILURE", "0x80040001"},
        VerdictCase{"demail_warning", 0x40000100u, 2, "INVALID", "FAILURE", "0x40000100"},
        VerdictCase{"demail_error", 0x40000001u, 2, "INVALID", "FAILURE", "0x40000001"},
        VerdictCase{"code_8002", 8002u, 2, "INVALID", "FAILURE", "0x1F42"},
        VerdictCase{"minus_22", static_cast<unsigned int>(-22), 2, "INVALID", "FAILURE", "0xFFFFFFEA"}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(StatusWords, AnyStatusOutsideTheThreeIsUnknownAndValid) {
  const wxString xml = writerForm([](CXMLWriter* w) {
    CVerificationResultSign::appendSignStatusToXMLWriter(w, 7, 0, wxString(), false, false);
  });
  const XmlElement root = parsedWritten(xml);
  EXPECT_EQ(root.find("status/signature")->text, "VALID");
  EXPECT_EQ(root.find("status/checkresult")->text, "UNKNOWN");
}

// ---- the nineteen check flags

struct FlagCase {
  const char* name;
  unsigned int code;
  std::set<std::string> on;
};

class CheckFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(CheckFlags, ExactlyTheFlagsWhoseMaskTheCodeHolds) {
  EXPECT_EQ(flagsSet(itemStatus(GetParam().code)), GetParam().on);
}

std::vector<FlagCase> flagCases() {
  std::vector<FlagCase> cases = {
      {"none", 0, {}},
      {"integrityFailed", 0x80000001u, {"integrityFailed"}},
      {"certificateInvalid", 0x80000002u, {"certificateInvalid"}},
      {"signAfterCertValidity", 0x80004000u, {"signAfterCertValidity"}},
      {"signAfterCACertValidity", 0x80008000u, {"signAfterCACertValidity"}},
      {"certRevokedAfterSign", 0x80040000u, {"certRevokedAfterSign"}},
      {"rootCertMissing", 0x80010000u, {"rootCertMissing"}},
      {"certIntegrityFailed", 0x80002000u, {"certIntegrityFailed"}},
      {"certChainIntegrityFailed", 0x80000008u, {"certChainIntegrityFailed"}},
      {"certSubjectWrong", 0x80000020u, {"certSubjectWrong"}},
      {"certTimeWrong", 0x80000040u, {"certTimeWrong"}},
      {"serverConnectionFailed", 0x80000010u, {"serverConnectionFailed"}},
      {"crl_failed", 0x80000004u, {"failed"}},
      {"crl_unreadable", 0x80000080u, {"unreadable"}},
      {"crl_expired", 0x80000100u, {"expired"}},
      {"crl_mismatch", 0x80020000u, {"mismatch"}},
      {"ocsp_communicationError", 0x80000200u, {"communicationError"}},
      {"ocsp_wrongResponse", 0x80000400u, {"wrongResponse"}},
      {"ocsp_responseError", 0x80000800u, {"responseError"}},
      {"ocsp_responderUrlMissing", 0x80080000u, {"responderUrlMissing"}},
      {"certificateInvalid_and_crl_failed", 0x80000006u, {"certificateInvalid", "failed"}},
      // 0x1F42 without bit 31 is the one second mask.
      {"code_8002", 8002u, {"certTimeWrong"}},
      {"demail_code", 0x40000100u, {}},
  };
  // -22 holds every bit but 0, 2 and 4.
  FlagCase all{"minus_22", static_cast<unsigned int>(-22), {}};
  for (const std::string& path : kCheckFlagPaths) all.on.insert(path.substr(path.rfind('/') + 1));
  all.on.erase("integrityFailed");
  all.on.erase("serverConnectionFailed");
  all.on.erase("failed");
  cases.push_back(all);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, CheckFlags, ::testing::ValuesIn(flagCases()),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(StatusElement, FlagOrderAndGroupsInTextForm) {
  CVerificationResultItem item(0u);
  const wxString xml = item.toXML(1, nullptr);
  const std::string text = testutil::B(xml);
  size_t at = 0;
  for (const std::string& path : kCheckFlagPaths) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const size_t depth = std::count(path.begin(), path.end(), '/') + 5;
    const std::string line = std::string(depth, '\t') + "<" + leaf + ">false</" + leaf + ">\n";
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found;
  }
  EXPECT_NE(text.find("\t\t\t\t\t<sigcoversdoc>false</sigcoversdoc>\n\t\t\t\t</checkflags>\n", at),
            std::string::npos);
}

TEST(StatusElement, CoversDocOnlyWhenAskedFor) {
  const auto coversDoc = [](bool with, bool value) {
    const XmlElement root = parsedWritten(writerForm([&](CXMLWriter* w) {
      CVerificationResultSign::appendSignStatusToXMLWriter(w, 0, 0, wxS("ok"), with, value);
    }));
    const XmlElement* e = root.find("status/checkflags/sigcoversdoc");
    return e ? e->text : std::string("(absent)");
  };
  EXPECT_EQ(coversDoc(false, true), "(absent)");
  EXPECT_EQ(coversDoc(true, false), "false");
  EXPECT_EQ(coversDoc(true, true), "true");
}

TEST(StatusElement, DescriptionTrimmedAndEscaped) {
  struct Case {
    wxString description;
    const char* expected;
  };
  const Case cases[] = {{wxS("  Signatur g\u00fcltig \t\n"), "Signatur g\xC3\xBCltig"},
                        {wxS("   "), ""},
                        {wxS("a <b> & c"), "a <b> & c"}};
  for (const Case& c : cases) {
    const wxString writer = writerForm([&](CXMLWriter* w) {
      CVerificationResultSign::appendSignStatusToXMLWriter(w, 2, 1, c.description, false, false);
    });
    EXPECT_EQ(parsedWritten(writer).find("status/resultdescription")->text, c.expected);
  }
  // The caller's text stays as it was.
  wxString mine = wxS("  x ");
  writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendSignStatusToXMLWriter(w, 0, 0, mine, false, false);
  });
  EXPECT_EQ(mine, wxS("  x "));
}

TEST(StatusElement, NullWriterWritesNothing) {
  CVerificationResultSign::appendSignStatusToXMLWriter(nullptr, 0, 0, wxS("x"), true, true);
  CVerificationResultSign::appendSignerInfoToXMLWriter(nullptr, nullptr);
  CVerificationResultSign::appendAlgorithmToXMLWriter(nullptr, wxS("digest"), wxS("SHA-256"), nullptr,
                                                      nullptr, nullptr);
  CVerificationResultSign::appendCertChainToXMLWriter(nullptr, nullptr, nullptr, nullptr);
  CVerificationResultSign::appendSignQualificationToXMLWriter(nullptr, 0, nullptr);
}

// ---- signer pair, algorithms, qualification, chain

std::unique_ptr<CCertRaw> certificateOfPki(const std::string& name) {
  std::string der = testutil::pkiDer(name);
  return std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()),
                                    static_cast<long>(der.size()), CCertRaw::CERT);
}

TEST(SignerPair, NamesOfTheCertificateOrEmpty) {
  std::unique_ptr<CCertRaw> signer = certificateOfPki("signer");
  XmlElement root = parsedWritten(writerForm(
      [&](CXMLWriter* w) { CVerificationResultSign::appendSignerInfoToXMLWriter(w, signer.get()); }));
  EXPECT_EQ(testutil::U(root.find("signer")->text.c_str()), signer->getDisplayname());
  EXPECT_EQ(root.find("issuer")->text, "Test Issuing CA");
  root = parsedWritten(
      writerForm([](CXMLWriter* w) { CVerificationResultSign::appendSignerInfoToXMLWriter(w, nullptr); }));
  ASSERT_NE(root.find("signer"), nullptr);
  ASSERT_NE(root.find("issuer"), nullptr);
  EXPECT_EQ(root.find("signer")->text, "");
  EXPECT_EQ(root.find("issuer")->text, "");
}

class Dates : public ::testing::Test {
 protected:
  testutil::ScopedEnv tz{"TZ", "Europe/Berlin"};
  int language = I18N::CMsg::iLanguage;
  void TearDown() override { I18N::CMsg::iLanguage = language; }
};

TEST_F(Dates, AlgorithmElement) {
  wxDateTime signing(31, wxDateTime::Dec, 2029);
  wxDateTime invalid;
  const wxString xml = writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendAlgorithmToXMLWriter(w, wxS("digest"), wxS("SHA-256"), &signing, &invalid,
                                                        nullptr);
    CVerificationResultSign::appendAlgorithmToXMLWriter(w, wxS("cipher"), wxString(), nullptr, &signing,
                                                        nullptr);
  });
  const XmlElement root = parsedWritten(xml);
  EXPECT_EQ(root.find("digest/name")->text, "SHA-256");
  EXPECT_EQ(root.find("digest/securitysuitable")->text, "31.12.2029");
  EXPECT_EQ(root.find("digest/securitysuitableverify")->text, "");
  EXPECT_EQ(root.find("cipher/name")->text, "");
  EXPECT_EQ(root.find("cipher/securitysuitable")->text, "");
  EXPECT_EQ(root.find("cipher/securitysuitableverify")->text, "31.12.2029");
}

// A suitability date is the end of a validity: a calendar day, never moved by offset or UTC.
TEST_F(Dates, AlgorithmDatesAreNotMovedBySettings) {
  CReportSettings utcShift;
  utcShift.setTimeUTC(true);
  utcShift.setTimeOffset(-3);
  wxDateTime date(31, wxDateTime::Dec, 2030);
  const XmlElement root = parsedWritten(writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendAlgorithmToXMLWriter(w, wxS("digest"), wxS("x"), &date, &date, &utcShift);
  }));
  EXPECT_EQ(root.find("digest/securitysuitable")->text, "31.12.2030");
}

TEST_F(Dates, AlgorithmDateFromASettingsPatternIsEscapedOnce) {
  CReportSettings settings;
  settings.setDateFormat(wxS("%d & %m & %Y"));
  wxDateTime date(1, wxDateTime::Feb, 2030);
  const XmlElement root = parsedWritten(writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendAlgorithmToXMLWriter(w, wxS("digest"), wxS("x"), &date, &date, &settings);
  }));
  EXPECT_EQ(root.find("digest/securitysuitable")->text, "01 & 02 & 2030");
}

TEST_F(Dates, Formatters) {
  const wxDateTime t = testutil::utcInstant(2024, 3, 5, 8, 9, 10);  // 09:09:10 in Berlin
  const wxDateTime noEnd(31, wxDateTime::Dec, 9999);
  CVerificationResultItem item(0u);
  CReportSettings amp;
  amp.setDatetimeFormat(wxS("%H & %M"));
  CReportSettings utcShift;
  utcShift.setTimeUTC(true);
  utcShift.setTimeOffset(1.5);
  struct Case {
    const char* name;
    wxString got;
    const char* expected;
  };
  I18N::CMsg::iLanguage = 1;  // English: year first for the no-end date
  const Case cases[] = {
      {"static_datetime", CVerificationResultSign::dateTimeToXML(t, nullptr, wxString()),
       "05.03.2024, 09:09:10"},
      {"static_date", CVerificationResultSign::dateToXML(t, nullptr, wxString()), "05.03.2024"},
      {"static_not_escaped", CVerificationResultSign::dateTimeToXML(t, &amp, wxString()), "09 & 09"},
      {"static_pattern", CVerificationResultSign::dateToXML(t, nullptr, wxS("%Y")), "2024"},
      {"static_suitability_escaped", CVerificationResultSign::suitabilityDateToXML(t, &amp, wxString(), true),
       "09 &amp; 09"},
      {"static_suitability_offset_applies",
       CVerificationResultSign::suitabilityDateToXML(testutil::utcInstant(2029, 12, 30, 23, 0), &utcShift,
                                                     wxString(), false),
       "31.12.2029"},
      {"static_suitability_no_end_pattern_in_force",
       CVerificationResultSign::suitabilityDateToXML(noEnd, nullptr, wxString(), false), "31.12.9999"},
      {"item_datetime_escaped", item.DateTimeToXML(t, &amp, wxString()), "09 &amp; 09"},
      {"item_date", item.DateToXML(t, nullptr, wxString()), "05.03.2024"},
      {"item_suitability", item.SuitabilityDateToXML(t, nullptr, wxString()), "05.03.2024"},
      {"item_suitability_never_moved", item.SuitabilityDateToXML(t, &utcShift, wxString()), "05.03.2024"},
      {"item_suitability_no_end_language", item.SuitabilityDateToXML(noEnd, nullptr, wxString()),
       "9999.12.31"},
      {"not_set_is_empty", item.DateTimeToXML(wxDateTime(), nullptr, wxString()), ""},
      {"static_not_set_is_empty",
       CVerificationResultSign::suitabilityDateToXML(wxDateTime(), nullptr, wxString(), true), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(testutil::B(c.got), c.expected) << c.name;
}

TEST(SignQualification, WordOnlyForASuccessfulSignatureWithCertificate) {
  std::unique_ptr<CCertRaw> signer = certificateOfPki("signer");
  const wxString expected = CCertRaw::getEUQualificationLevelDesc(signer->getEUQualificationLevel());
  EXPECT_EQ(expected, wxS("QESig"));
  EXPECT_EQ(CVerificationResultSign::qualificationLevelToXML(0, signer.get()), expected);
  EXPECT_EQ(CVerificationResultSign::qualificationLevelToXML(1, signer.get()), wxS("NONE"));
  EXPECT_EQ(CVerificationResultSign::qualificationLevelToXML(0, nullptr), wxS("NONE"));
  // The writer never writes it.
  const wxString xml = writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendSignQualificationToXMLWriter(w, 0, signer.get());
  });
  EXPECT_TRUE(parsedWritten(xml).children.empty());
}

TEST(CertChain, NothingWithoutCertificateAndOnlyItsElementWithoutRecord) {
  EXPECT_TRUE(parsedWritten(writerForm([](CXMLWriter* w) {
                CVerificationResultSign::appendCertChainToXMLWriter(w, nullptr, nullptr, nullptr);
              })).children.empty());
  std::unique_ptr<CCertRaw> signer = certificateOfPki("signer");
  const XmlElement root = parsedWritten(writerForm([&](CXMLWriter* w) {
    CVerificationResultSign::appendCertChainToXMLWriter(w, signer.get(), nullptr, nullptr);
  }));
  const XmlElement* chain = root.find("certchain");
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->children.size(), 1u);
  EXPECT_EQ(chain->children[0].name, "certificate");
}

}  // namespace
