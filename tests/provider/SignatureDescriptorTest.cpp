// The signature descriptor: kind predicates, hash algorithm names, the owned layout and the page
// argument that visible signing derives from it.

#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>

#include "provider/VisibleSignatureContent.h"
#include "support/HostLocale.h"
#include "support/LogLines.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

using testutil::U;
using veskapi::core::CSignatureDescriptor;
using veskapi::core::CSignatureFormField;
using veskapi::core::CSignatureFormFieldElement;

namespace {

// The element is a local that dies on return, so the returned layout stays usable only because
// addElement keeps its own copy, as SignatureFormFieldTest checks.
std::unique_ptr<CSignatureFormField> layoutWith(const char* content) {
  auto layout = std::make_unique<CSignatureFormField>();
  CSignatureFormFieldElement e;
  e.setContent(U(content));
  layout->addElement(&e);
  return layout;
}

// Everything in a new descriptor starts at zero or empty except the padding value, which is 1.
TEST(SignatureDescriptor, Defaults) {
  const CSignatureDescriptor d;
  EXPECT_EQ(d.getProperties(), 0);
  EXPECT_EQ(d.getSignatureHashAlgo(), 0);
  EXPECT_EQ(d.getRASSignatuePadding(), 1);
  EXPECT_TRUE(d.isRASSignatuePadding());
  EXPECT_EQ(d.getFormfields(), nullptr);
  for (int v :
       {d.getFormfieldAnchor(), d.getFormfieldXOrigin(), d.getFormfieldYOrigin(), d.getFormfieldBoxWidth(),
        d.getFormfieldBoxHeight(), d.getPageID(), d.getPageNumber(), d.getLockAfterSignLockAction()})
    EXPECT_EQ(v, 0);
  EXPECT_FALSE(d.isShowAdobeLayer() || d.isLockAfterSign() || d.isIgnorePNGTransparency());
  for (const wxString& s : {d.getReason(), d.getLocation(), d.getTimestampURL(), d.getUsername(),
                            d.getAccountID(), d.getPassword()})
    EXPECT_EQ(s, wxString());
}

// The expected string holds one digit per predicate, in the order listed in the comment above and
// in the answers array below.
struct PropertyCase {
  const char* name;
  int value;
  // embedded, visible, timestamped, enveloped, tiff, timestamp, ignore, digest
  const char* expected;
};

class Properties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(Properties, Predicates) {
  CSignatureDescriptor d;
  d.setProperties(GetParam().value);
  const bool answers[] = {d.isEmbeddedSignature(),
                          d.isVisibleSignature(),
                          d.isTimestampedSignature(),
                          d.isEnvelopedSignature(),
                          d.isTiffEmbeddedSignature(),
                          d.isTimestamp(),
                          d.isIgnore(),
                          d.isDigestSignature()};
  std::string got;
  for (bool b : answers) got += b ? '1' : '0';
  EXPECT_EQ(got, GetParam().expected);
}

// Worked bits: 0x03 answers both embedded and visible; 0x40 answers tiff and only with 0x41
// embedded too; 0x80 answers digest alone but not once 0x01 is added; 0x10 and 0x20 each answer
// alone, but 0x30 answers nothing.
INSTANTIATE_TEST_SUITE_P(
    SignatureDescriptor, Properties,
    ::testing::Values(
        PropertyCase{"none", 0x00, "00000000"}, PropertyCase{"embedded", 0x01, "10000000"},
        PropertyCase{"visible", 0x03, "11000000"}, PropertyCase{"timestamped", 0x04, "00100000"},
        PropertyCase{"enveloped", 0x08, "00010000"}, PropertyCase{"tiff", 0x40, "00001000"},
        PropertyCase{"tiff_and_embedded", 0x41, "10001000"}, PropertyCase{"digest", 0x80, "00000001"},
        PropertyCase{"digest_and_embedded", 0x81, "10000000"}, PropertyCase{"timestamp", 0x10, "00000100"},
        PropertyCase{"ignore", 0x20, "00000010"}, PropertyCase{"timestamp_and_ignore", 0x30, "00000000"}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return std::string(info.param.name); });

// One hash name with what the decoder returns for it and what checkSignatureHashAlgo returns.
struct HashCase {
  const char* name;
  const char* text;
  int decoded;  // decodeSignatureHashAlgo and setSignatureHashAlgo(text)
  int checked;  // checkSignatureHashAlgo
};

class HashName : public ::testing::TestWithParam<HashCase> {};

// Starting from 3 shows that a rejected name overwrites the stored value with 0 instead of keeping
// the old one.
TEST_P(HashName, ThroughBothDecoders) {
  CSignatureDescriptor d;
  d.setSignatureHashAlgo(3);
  // Collects lines of WARN level and above from the descriptor's logger while the test runs.
  testutil::LogLines log(CSignatureDescriptor::m_logger, log4cxx::Level::getWarn());
  d.setSignatureHashAlgo(U(GetParam().text));
  EXPECT_EQ(d.getSignatureHashAlgo(), GetParam().decoded);
  EXPECT_EQ(d.decodeSignatureHashAlgo(U(GetParam().text)), GetParam().decoded);
  EXPECT_EQ(d.checkSignatureHashAlgo(U(GetParam().text)), GetParam().checked);
  // Accepted names log nothing; across the three calls a rejected name logs exactly two lines, the
  // first a warning quoting the name in double quotes.
  if (GetParam().checked >= 0) {
    EXPECT_TRUE(log.lines().empty());
  } else {
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, log4cxx::Level::WARN_INT);
    EXPECT_NE(log.lines()[0].text.find(std::string("\"") + GetParam().text + "\""), std::string::npos)
        << log.lines()[0].text;
  }
}

// Indices 0 to 4 follow SHA-1, SHA-256, SHA-384, SHA-512 and RIPEMD-160, matched without regard to
// ASCII case; the decoder returns 0 for unknown names, so only the check's -1 tells them from
// SHA-1.
const HashCase kHashNames[] = {
    {"sha1", "SHA-1", 0, 0},
    {"sha256_lower", "sha-256", 1, 1},
    {"sha384", "SHA-384", 2, 2},
    {"sha512_mixed", "Sha-512", 3, 3},
    {"ripemd160", "RIPEMD-160", 4, 4},
    {"ripemd160_lower", "ripemd-160", 4, 4},
    {"ripemd160_dotted_capital_i", "R\xC4\xB0PEMD-160", 0, -1},
    {"no_hyphen", "SHA256", 0, -1},
    {"empty", "", 0, -1},
    {"blank_before", " SHA-256", 0, -1},
    {"umlaut", "SHÄ-256", 0, -1},
};

INSTANTIATE_TEST_SUITE_P(SignatureDescriptor, HashName, ::testing::ValuesIn(kHashNames),
                         [](const ::testing::TestParamInfo<HashCase>& info) {
                           return std::string(info.param.name);
                         });

// The same names under each locale a host may have set.
class HashNamesUnderHostLocale : public testutil::HostLocaleTest {};

// Every name must give the same results under each host locale as in the plain table, so matching
// may not depend on locale case rules.
TEST_P(HashNamesUnderHostLocale, DecodeAsUnderC) {
  const CSignatureDescriptor d;
  for (const HashCase& c : kHashNames) {
    EXPECT_EQ(d.decodeSignatureHashAlgo(U(c.text)), c.decoded) << c.name;
    EXPECT_EQ(d.checkSignatureHashAlgo(U(c.text)), c.checked) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(SignatureDescriptor, HashNamesUnderHostLocale,
                         ::testing::ValuesIn(testutil::kHostLocales), testutil::LocaleName{});

// setFormfields keeps a copy, so the original layout can be destroyed and the descriptor's own
// layout can be passed back to it; a null layout clears only the layout, while clearFormfields
// also zeroes geometry and page.
TEST(SignatureDescriptor, OwnsItsLayout) {
  CSignatureDescriptor d;
  // The fifth argument is the box height, checked as 5 below.
  d.setFormfieldOrigin(1, 2, 3, 4, 5);
  // The second argument is the page number, checked as 7 below.
  d.setFormfieldPage(2, 7);
  auto layout = layoutWith("CERT:DN");
  d.setFormfields(layout.get());
  layout.reset();
  ASSERT_NE(d.getFormfields(), nullptr);
  EXPECT_EQ(d.getFormfields()->getElement(0)->getContent(), wxS("CERT:DN"));

  d.setFormfields(d.getFormfields());
  ASSERT_NE(d.getFormfields(), nullptr);
  EXPECT_EQ(d.getFormfields()->getElement(0)->getContent(), wxS("CERT:DN"));

  d.setFormfields(nullptr);
  EXPECT_EQ(d.getFormfields(), nullptr);
  EXPECT_EQ(d.getFormfieldBoxHeight(), 5);
  EXPECT_EQ(d.getPageNumber(), 7);

  layout = layoutWith("x");
  d.setFormfields(layout.get());
  d.clearFormfields();
  EXPECT_EQ(d.getFormfields(), nullptr);
  for (int v : {d.getFormfieldAnchor(), d.getFormfieldXOrigin(), d.getFormfieldYOrigin(),
                d.getFormfieldBoxWidth(), d.getFormfieldBoxHeight(), d.getPageID(), d.getPageNumber()})
    EXPECT_EQ(v, 0);
}

// Copy construction and assignment each give the target its own deep copy of the layout (hence the
// differing pointers), and assigning over a target replaces its earlier layout.
TEST(SignatureDescriptor, CopiesAreIndependent) {
  auto source = std::make_unique<CSignatureDescriptor>();
  source->setProperties(0x03);
  source->setReason(U("Prüfung"));
  source->setPassword(wxS("secret"));
  source->setSignatureHashAlgo(2);
  source->setRASSignatuePadding(0);
  source->setLockAfterSign(true);
  source->setFormfieldOrigin(1, 2, 3, 4, 5);
  auto layout = layoutWith("SIG:DATE");
  source->setFormfields(layout.get());

  CSignatureDescriptor copy(*source);
  CSignatureDescriptor assigned;
  auto other = layoutWith("other");
  assigned.setFormfields(other.get());
  assigned = *source;
  source.reset();

  for (const CSignatureDescriptor* d : {&copy, &assigned}) {
    EXPECT_EQ(d->getProperties(), 0x03);
    EXPECT_EQ(d->getReason(), U("Prüfung"));
    EXPECT_EQ(d->getPassword(), wxS("secret"));
    EXPECT_EQ(d->getSignatureHashAlgo(), 2);
    EXPECT_FALSE(d->isRASSignatuePadding());
    EXPECT_EQ(d->getLockAfterSignLockAction(), 1);
    EXPECT_EQ(d->getFormfieldBoxHeight(), 5);
    ASSERT_NE(d->getFormfields(), nullptr);
    EXPECT_EQ(d->getFormfields()->getElementCount(), 1);
    EXPECT_EQ(d->getFormfields()->getElement(0)->getContent(), wxS("SIG:DATE"));
  }
  EXPECT_NE(copy.getFormfields(), assigned.getFormfields());

  CSignatureDescriptor& self = assigned;
  // Self-assignment must keep the layout intact.
  assigned = self;
  ASSERT_NE(assigned.getFormfields(), nullptr);
  EXPECT_EQ(assigned.getFormfields()->getElement(0)->getContent(), wxS("SIG:DATE"));
}

// At trace level the log records one creation and two destructions (the descriptor and its copy),
// and no line may contain the password.
TEST(SignatureDescriptor, LogsLifeButNeverThePassword) {
  testutil::LogLines log(CSignatureDescriptor::m_logger, log4cxx::Level::getTrace());
  {
    CSignatureDescriptor d;
    d.setPassword(wxS("pw-4711"));
    d.setUsername(wxS("user"));
    CSignatureDescriptor copy(d);
  }
  const auto texts = log.texts();
  EXPECT_EQ(texts.front(), "creating a signature descriptor");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "destroying the signature descriptor"), 2);
  for (const auto& t : texts) EXPECT_EQ(t.find("pw-4711"), std::string::npos) << t;
}

TEST(SignatureDescriptor, LockAction) {
  CSignatureDescriptor d;
  d.setLockAfterSign(true);
  EXPECT_EQ(d.getLockAfterSignLockAction(), 1);
  d.setLockAfterSign(false);
  EXPECT_EQ(d.getLockAfterSignLockAction(), 0);
}

// Page id 1 always gives -1; page id 2 gives number minus one (5 to 4, 1 to 0) but -1 for 0 and
// INT_MIN for INT_MIN; other ids pass through unchanged (5, 0, -4).
TEST(SignatureDescriptor, PageArgumentOfThePdfLibrary) {
  struct Case {
    int pageId;
    int pageNumber;
    int argument;
  };
  const Case cases[] = {{1, 0, -1}, {1, 9, -1},  {2, 1, 0},
                        {2, 5, 4},  {2, 0, -1},  {5, 3, 5},
                        {0, 3, 0},  {-4, 3, -4}, {2, INT_MIN, INT_MIN}};
  for (const auto& c : cases) {
    CSignatureDescriptor d;
    d.setFormfieldPage(c.pageId, c.pageNumber);
    EXPECT_EQ(veskapi::detail::pdfPageArgument(d), c.argument) << c.pageId << "/" << c.pageNumber;
  }
}

}  // namespace
