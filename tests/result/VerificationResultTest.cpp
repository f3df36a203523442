#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/core/VerificationResultItem.h>
#include <veskapi/core/XMLTools.h>
#include <veskapi/core/XMLWriter.h>

#include "ResultForms.h"
#include "support/LogLines.h"
#include "support/ReportCompare.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testutil::FormDifferences;
using testutil::XmlElement;
using veskapi::core::CInputDescriptor;
using veskapi::core::CVerificationResult;
using veskapi::core::CVerificationResultItem;

namespace {

// A code for each verdict.
unsigned int codeOf(int verdict) { return verdict == 0 ? 0u : verdict == 1 ? 0x80040000u : 0x80000001u; }

std::unique_ptr<CVerificationResult> resultOf(const std::vector<int>& verdicts) {
  auto r = std::make_unique<CVerificationResult>(static_cast<CInputDescriptor*>(nullptr), false);
  for (int v : verdicts) r->appendResultItem(new CVerificationResultItem(codeOf(v)));
  return r;
}

// Items without a record: the text form writes empty "details" and "certchain", the writer form
// neither.
FormDifferences withoutRecords() {
  FormDifferences allowed;
  allowed.absentFromWriterForm("/verification/signatures/signature/details");
  allowed.absentFromWriterForm("/verification/signatures/signature/certchain");
  return allowed;
}

XmlElement bothForms(CVerificationResult& r) { return agreeingForms(r, withoutRecords()); }

// ---- judging the document from its items

struct StateCase {
  const char* name;
  std::vector<int> verdicts;
  bool valid;
  bool warnings;
  int status;
  int errorCode;
};

class ResultState : public ::testing::TestWithParam<StateCase> {};

TEST_P(ResultState, FromTheItemsVerdicts) {
  const StateCase& c = GetParam();
  std::unique_ptr<CVerificationResult> r = resultOf(c.verdicts);
  EXPECT_EQ(r->isValid(), c.valid);
  EXPECT_EQ(r->hasWarnings(), c.warnings);
  EXPECT_EQ(r->getCheckStatus(), c.status);
  EXPECT_EQ(r->getErrorCode(), c.errorCode);
  EXPECT_EQ(r->isCheckFailure(), c.status == 2);
  EXPECT_EQ(r->hasSignatures(), !c.verdicts.empty());
  EXPECT_EQ(r->getSignatureCount(), static_cast<int>(c.verdicts.size()));
  const char* words[] = {"SUCCESS", "WARNING", "FAILURE"};
  EXPECT_EQ(bothForms(*r).find("summary/status")->text, words[c.status]);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ResultState,
                         ::testing::Values(StateCase{"empty", {}, false, false, 2, 8006},
                                           StateCase{"success_success", {0, 0}, true, false, 0, 0},
                                           StateCase{"success_warning", {0, 1}, true, true, 1, 1},
                                           // The worst item decides the code, as it decides the status.
                                           StateCase{"failure_warning", {2, 1}, false, true, 2, 2},
                                           StateCase{"warning_failure", {1, 2}, false, true, 2, 2},
                                           StateCase{"failure_success", {2, 0}, false, false, 2, 2},
                                           StateCase{"warning_warning", {1, 1}, true, true, 1, 1}),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ResultErrors, OwnCodeMakesAFailure) {
  std::unique_ptr<CVerificationResult> r = resultOf({0, 0});
  r->setErrorCode(-1004);
  r->setErrorDescription(wxS("list failed"));
  EXPECT_EQ(r->getErrorCode(), -1004);
  EXPECT_EQ(r->getErrorDescription(), wxS("list failed"));
  EXPECT_FALSE(r->isValid());
  EXPECT_EQ(r->getCheckStatus(), 2);
  EXPECT_EQ(bothForms(*r).find("summary/status")->text, "FAILURE");

  std::unique_ptr<CVerificationResult> empty = resultOf({});
  empty->setErrorCode(17);
  EXPECT_EQ(empty->getErrorCode(), 17);
  EXPECT_EQ(empty->getCheckStatus(), 2);
}

TEST(ResultErrors, ApplicationErrorComesFirstAndFails) {
  std::unique_ptr<CVerificationResult> r = resultOf({0});
  r->setErrorCode(17);
  r->setAppErrorOccured(true);
  EXPECT_EQ(r->getErrorCode(), 2);
  EXPECT_EQ(r->getCheckStatus(), 2);
  EXPECT_FALSE(r->isValid());
  EXPECT_EQ(bothForms(*r).find("summary/status")->text, "FAILURE");
}

TEST(ResultProfile, PdfOrTiff) {
  EXPECT_EQ(CVerificationResult(nullptr, false).getSigtype(), wxS("PDF"));
  EXPECT_EQ(CVerificationResult(nullptr, true).getSigtype(), wxS("TIFF"));
}

TEST(ResultItems, NullItemIsIgnored) {
  std::unique_ptr<CVerificationResult> r = resultOf({0});
  r->appendResultItem(nullptr);
  EXPECT_EQ(r->getSignatureCount(), 1);
  EXPECT_EQ(r->getCheckStatus(), 0);
  bothForms(*r);
}

TEST(ResultItems, ListIsTheResultsAndTheVectorHoldsCopies) {
  std::unique_ptr<CVerificationResult> r = resultOf({0, 1, 2});
  wxList* list = r->getResults();
  EXPECT_EQ(list, r->getResults());
  ASSERT_EQ(list->GetCount(), 3u);
  std::unique_ptr<std::vector<CVerificationResultItem*>> copies(r->getResultsVector());
  ASSERT_EQ(copies->size(), 3u);
  int i = 0;
  for (wxList::compatibility_iterator node = list->GetFirst(); node; node = node->GetNext(), ++i) {
    auto* own = static_cast<CVerificationResultItem*>(node->GetData());
    EXPECT_NE((*copies)[i], own);
    EXPECT_EQ((*copies)[i]->getResult(), own->getResult());
  }
  for (CVerificationResultItem* copy : *copies) delete copy;
  copies.reset();
  EXPECT_EQ(r->getCheckStatus(), 2);
  EXPECT_EQ(static_cast<CVerificationResultItem*>(list->GetFirst()->GetData())->getResult(), 0);
}

// ---- the report

TEST(ResultReport, EmptyResult) {
  std::unique_ptr<CVerificationResult> r = resultOf({});
  const wxString text = r->toXML();
  EXPECT_NE(text.Find(wxS("\t</document>\n\t\t<signatures/>\n</verification>")), wxNOT_FOUND)
      << testutil::B(text);
  EXPECT_TRUE(text.EndsWith(wxS("</verification>")));
  const XmlElement root = bothForms(*r);
  ASSERT_NE(root.find("signatures"), nullptr);
  EXPECT_TRUE(root.find("signatures")->children.empty());
  EXPECT_EQ(root.find("summary/signaturecount")->text, "0");
  EXPECT_NE(resultWriterForm(*r).Find(wxS("<signatures>\n    </signatures>")), wxNOT_FOUND)
      << testutil::B(resultWriterForm(*r));
}

TEST(ResultReport, ItemsNumberedFromOneInListOrder) {
  std::unique_ptr<CVerificationResult> r = resultOf({0, 2, 1});
  // The item of the document's third signature, alone in its result, is still number 1.
  auto* third = new CVerificationResultItem(0u);
  third->setSignaturIndex(2);
  std::unique_ptr<CVerificationResult> single = resultOf({});
  single->appendResultItem(third);

  const XmlElement root = bothForms(*r);
  const XmlElement* signatures = root.find("signatures");
  ASSERT_NE(signatures, nullptr);
  ASSERT_EQ(signatures->children.size(), 3u);
  const char* results[] = {"SUCCESS", "FAILURE", "WARNING"};
  for (size_t i = 0; i < 3; ++i) {
    const XmlElement& s = signatures->children[i];
    EXPECT_EQ(s.name, "signature");
    ASSERT_NE(s.attribute("id"), nullptr);
    EXPECT_EQ(*s.attribute("id"), std::to_string(i + 1));
    EXPECT_EQ(s.find("status/checkresult")->text, results[i]);
  }
  EXPECT_EQ(*bothForms(*single).find("signatures/signature")->attribute("id"), "1");
  // Each rendering numbers afresh.
  EXPECT_EQ(r->toXML().Freq(wxS('\n')), r->toXML().Freq(wxS('\n')));
}

// An item without a record, line by line: status with "sigcoversdoc", then empty "details" and
// "certchain".
TEST(ResultReport, GoldenItemWithoutRecord) {
  std::unique_ptr<CVerificationResult> r = resultOf({});
  auto* item = new CVerificationResultItem(0x80040000u);
  const wxString description = item->getDescription().Strip(wxString::both);
  r->appendResultItem(item);
  const wxString expected = wxS("\t<signatures>\n"
                                "\t\t<signature id=\"1\">\n"
                                "\t\t\t<status>\n"
                                "\t\t\t\t<signature>VALID</signature>\n"
                                "\t\t\t\t<checkresult>WARNING</checkresult>\n"
                                "\t\t\t\t<resultcode>0x80040000</resultcode>\n"
                                "\t\t\t\t<resultdescription>") +
                            veskapi::core::XMLTools::convertToXMLString(description) +
                            wxS("</resultdescription>\n"
                                "\t\t\t\t<checkflags>\n"
                                "\t\t\t\t\t<integrity>\n"
                                "\t\t\t\t\t\t<integrityFailed>false</integrityFailed>\n"
                                "\t\t\t\t\t\t<certificateInvalid>false</certificateInvalid>\n"
                                "\t\t\t\t\t\t<signAfterCertValidity>false</signAfterCertValidity>\n"
                                "\t\t\t\t\t\t<signAfterCACertValidity>false</signAfterCACertValidity>\n"
                                "\t\t\t\t\t\t<certRevokedAfterSign>true</certRevokedAfterSign>\n"
                                "\t\t\t\t\t</integrity>\n"
                                "\t\t\t\t\t<certificatechain>\n"
                                "\t\t\t\t\t\t<rootCertMissing>false</rootCertMissing>\n"
                                "\t\t\t\t\t\t<certIntegrityFailed>false</certIntegrityFailed>\n"
                                "\t\t\t\t\t\t<certChainIntegrityFailed>false</certChainIntegrityFailed>\n"
                                "\t\t\t\t\t\t<certSubjectWrong>false</certSubjectWrong>\n"
                                "\t\t\t\t\t\t<certTimeWrong>false</certTimeWrong>\n"
                                "\t\t\t\t\t</certificatechain>\n"
                                "\t\t\t\t\t<revocation>\n"
                                "\t\t\t\t\t\t<serverConnectionFailed>false</serverConnectionFailed>\n"
                                "\t\t\t\t\t\t<crl>\n"
                                "\t\t\t\t\t\t\t<failed>false</failed>\n"
                                "\t\t\t\t\t\t\t<unreadable>false</unreadable>\n"
                                "\t\t\t\t\t\t\t<expired>false</expired>\n"
                                "\t\t\t\t\t\t\t<mismatch>false</mismatch>\n"
                                "\t\t\t\t\t\t</crl>\n"
                                "\t\t\t\t\t\t<ocsp>\n"
                                "\t\t\t\t\t\t\t<communicationError>false</communicationError>\n"
                                "\t\t\t\t\t\t\t<wrongResponse>false</wrongResponse>\n"
                                "\t\t\t\t\t\t\t<responseError>false</responseError>\n"
                                "\t\t\t\t\t\t\t<responderUrlMissing>false</responderUrlMissing>\n"
                                "\t\t\t\t\t\t</ocsp>\n"
                                "\t\t\t\t\t</revocation>\n"
                                "\t\t\t\t\t<sigcoversdoc>false</sigcoversdoc>\n"
                                "\t\t\t\t</checkflags>\n"
                                "\t\t\t</status>\n"
                                "\t\t\t<details/>\n"
                                "\t\t\t<certchain/>\n"
                                "\t\t</signature>\n"
                                "\t</signatures>\n"
                                "</verification>");
  const wxString text = r->toXML();
  EXPECT_TRUE(text.EndsWith(expected)) << testutil::B(text);
  // The text form keeps the trimmed description from then on.
  EXPECT_EQ(item->getDescription(), description);
  const XmlElement root = bothForms(*r);
  const XmlElement* signature = root.find("signatures/signature");
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(signature->children.size(), 3u);  // in the text form; the writer form has "status" only
}

// The whole report goes to the info-level log, and only when that level is on.
TEST(ResultReport, ReportLoggedOnlyAtInfoLevel) {
  std::unique_ptr<CVerificationResult> r = resultOf({0});
  const auto reportLines = [&r](const log4cxx::LevelPtr& level) {
    testutil::LogLines log(CVerificationResult::m_logger, level);
    const std::string report = testutil::B(r->toXML());
    int found = 0;
    for (const std::string& line : log.texts()) found += line == "XMLized result=" + report ? 1 : 0;
    return found;
  };
  EXPECT_EQ(reportLines(log4cxx::Level::getInfo()), 1);
  EXPECT_EQ(reportLines(log4cxx::Level::getWarn()), 0);
}

TEST(ResultReport, NullWriterWritesNothing) {
  std::unique_ptr<CVerificationResult> r = resultOf({0});
  r->appendToXMLWriter(nullptr);
  CVerificationResultItem item(0u);
  item.appendToXMLWriter(nullptr, 1, nullptr);
}

}  // namespace
