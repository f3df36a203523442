/*
 * Tests the mailbox aggregate, which collects one De-Mail result per mailbox part through
 * addResultItem and derives its own status, error code, validity and warning flag from them. A
 * table of part verdicts checks that derivation and checks that the app-error flag overrides it.
 * Further tests cover access by index, null and out-of-range input, deep copies handed out as a
 * vector, report settings passed down to the parts, and the XML forms with and without parts.
 * Parts come from partWithVerdict and are handed to the box; the tests never delete them one by
 * one.
 */
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/ReportSettings.h>

#include "demail/DeMailFixture.h"
#include "result/ResultForms.h"

#include <memory>
#include <string>
#include <vector>

using testutil::XmlElement;
using veskapi::core::CDeMailVerificationResult;
using veskapi::core::CMailBoxItem;
using veskapi::core::CMailBoxVerificationResult;
using veskapi::core::CReportSettings;

namespace {

// A part whose verdict is `verdict`: the line-break warning for 1, "not a De-Mail" for 2.
CDeMailVerificationResult* partWithVerdict(veskapi::core::CInputDescriptor* input, int verdict, int index) {
  // The check code is 0, so the part's verdict comes from the De-Mail code alone.
  const int deMailCode = verdict == 0 ? 0 : verdict == 1 ? 0x40000100 : 0x40002000;
  auto* part = new CDeMailVerificationResult(input, 0, deMailCode, wxString());
  // Each part claims its own 100-byte range; for example, index 2 spans 200 to 299. The local item
  // can go out of scope because setMailBoxItem copies it.
  CMailBoxItem item(index * 100, index * 100 + 99, wxString::Format(wxS("From part%d@b.de"), index));
  item.setIndex(index);
  part->setMailBoxItem(&item);
  part->appendDeMailHeader(wxS("From"), wxString::Format(wxS("part%d@b.de"), index));
  return part;
}

// Part verdicts in order, then the box's expected status, error code, isValid and hasWarnings.
struct MailBoxCase {
  const char* name;
  std::vector<int> verdicts;
  int status;
  int errorCode;
  bool valid;
  bool warnings;
};

class MailBoxVerdicts : public DeMailFixture, public ::testing::WithParamInterface<MailBoxCase> {};

TEST_P(MailBoxVerdicts, StatusAndCode) {
  const MailBoxCase& c = GetParam();
  CMailBoxVerificationResult box(&input);
  for (size_t i = 0; i < c.verdicts.size(); ++i)
    box.addResultItem(partWithVerdict(&input, c.verdicts[i], int(i)));
  // The worst part decides: one warning among successes gives 1, and any failure gives 2 whatever
  // the order.
  EXPECT_EQ(box.getCheckStatus(), c.status);
  EXPECT_EQ(box.getErrorCode(), c.errorCode);
  EXPECT_EQ(box.isValid(), c.valid);
  // True whenever any part warns, even when a failing part makes the status 2, as in
  // FailureThenWarning.
  EXPECT_EQ(box.hasWarnings(), c.warnings);
  EXPECT_EQ(box.hasSignatures(), !c.verdicts.empty());
  EXPECT_EQ(box.getSignatureCount(), static_cast<int>(c.verdicts.size()));
  EXPECT_EQ(box.getSigtype(), wxS("MAILBOX"));

  // The app-error flag overrides the part verdicts, the no-parts case included.
  box.setAppErrorOccured(true);
  EXPECT_EQ(box.getCheckStatus(), 2);
  EXPECT_EQ(box.getErrorCode(), 2);
}

// NoParts shows that an empty box is not a neutral 0: it has status 2 and an error code of its
// own.
const MailBoxCase kMailBoxCases[] = {
    {"WarningInTheMiddle", {0, 1, 0}, 1, 1, true, true},
    {"FailureThenWarning", {2, 1}, 2, 2, false, true},
    {"WarningThenFailure", {1, 2}, 2, 2, false, true},
    {"AllSucceed", {0, 0}, 0, 0, true, false},
    // A file without parts (empty, unreadable, not a mailbox) has nothing valid in it.
    {"NoParts", {}, 2, 8006, false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, MailBoxVerdicts, ::testing::ValuesIn(kMailBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

using MailBox = DeMailFixture;

TEST_F(MailBox, AccessAndOwnership) {
  CMailBoxVerificationResult box(&input);
  // A null part is dropped rather than counted.
  box.addResultItem(nullptr);
  EXPECT_EQ(box.getResultItemCount(), 0);
  CDeMailVerificationResult* first = partWithVerdict(&input, 0, 0);
  box.addResultItem(first);
  box.addResultItem(partWithVerdict(&input, 1, 1));
  // Returns the very pointer that was added, not a copy; indexes outside 0 to count-1 give null.
  EXPECT_EQ(box.getResultItem(0), first);
  EXPECT_EQ(box.getResultItem(2), nullptr);
  EXPECT_EQ(box.getResultItem(-1), nullptr);
  EXPECT_EQ(box.getResultItems()->GetCount(), 2u);
  EXPECT_EQ(box.getInputDescriptor(), &input);
  EXPECT_EQ(box.getHashvalue(), wxS(""));
}

TEST_F(MailBox, VectorCopiesOutliveTheAggregate) {
  auto box = std::make_unique<CMailBoxVerificationResult>(&input);
  box->addResultItem(partWithVerdict(&input, 0, 0));
  box->addResultItem(partWithVerdict(&input, 2, 1));
  // Returns a new vector of new copies. The caller owns the vector and every element, hence the
  // unique_ptr and the delete loop.
  std::unique_ptr<std::vector<CDeMailVerificationResult*>> copies(box->getResultItemsVector());
  ASSERT_EQ(copies->size(), 2u);
  EXPECT_NE((*copies)[0], box->getResultItem(0));
  EXPECT_NE((*copies)[1], box->getResultItem(1));
  // Destroying the box must leave the copies intact: the failing part still reports 2 and keeps
  // its From header.
  box.reset();
  EXPECT_EQ((*copies)[1]->getResult(), 2);
  EXPECT_EQ((*copies)[1]->getDeMailHeader(wxS("from")), wxS("part1@b.de"));
  EXPECT_FALSE((*copies)[0]->toXMLElem(3).empty());
  for (CDeMailVerificationResult* copy : *copies) delete copy;
}

TEST_F(MailBox, ThreePartsInBothForms) {
  CMailBoxVerificationResult box(&input);
  for (int i = 0; i < 3; ++i) box.addResultItem(partWithVerdict(&input, i == 1 ? 1 : 0, i));
  CReportSettings settings;
  // Attaching settings to the box also attaches them to every part, as the check after
  // agreeingForms shows.
  box.AttachReportSettings(&settings);

  testutil::FormDifferences allowed;
  // The one tolerated difference between the two forms is the boolean text of each part's
  // mustbesigned element.
  allowed.boolText("/verification/mailboxparts/mailboxpart/demail/mustbesigned");
  const XmlElement root = agreeingForms(box, allowed);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box.getResultItem(i)->getReportSettings(), &settings);

  EXPECT_EQ(root.find("summary/checkprofile")->text, "MAILBOX");
  // WARNING comes from the middle part; signaturecount counts the parts.
  EXPECT_EQ(root.find("summary/status")->text, "WARNING");
  EXPECT_EQ(root.find("summary/signaturecount")->text, "3");
  const XmlElement* parts = root.find("mailboxparts");
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(parts->children.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const XmlElement& part = parts->children[static_cast<size_t>(i)];
    ASSERT_NE(part.attribute("id"), nullptr);
    // Part ids and partindex are one-based while the indexes from partWithVerdict start at 0, so
    // the part with index 1 gets id="2".
    EXPECT_EQ(*part.attribute("id"), std::to_string(i + 1));
    EXPECT_EQ(part.find("mailbox/partindex")->text, std::to_string(i + 1));
    EXPECT_EQ(part.find("demail/from")->text, "part" + std::to_string(i) + "@b.de");
  }
  const wxString xml = box.toXML();
  // The text form indents with tabs: mailboxpart at two tabs, mailbox and demail at three.
  EXPECT_NE(xml.Find(wxS("\n\t\t<mailboxpart id=\"2\">\n\t\t\t<mailbox>\n")), wxNOT_FOUND);
  EXPECT_NE(xml.Find(wxS("\n\t\t\t</mailbox>\n\t\t\t<demail>\n")), wxNOT_FOUND);
}

TEST_F(MailBox, WithoutPartsNoPartsElement) {
  CMailBoxVerificationResult box(&input);
  const XmlElement root = agreeingForms(box);
  // With no parts, the mailboxparts element is left out entirely and the summary reads FAILURE.
  EXPECT_EQ(root.find("mailboxparts"), nullptr);
  EXPECT_EQ(root.find("summary/status")->text, "FAILURE");
  // A null writer must be accepted without crashing.
  box.appendToXMLWriter(nullptr);
}

}  // namespace
