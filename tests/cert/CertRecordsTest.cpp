// What the certificate sources build when the library is loaded (class loggers, OID texts, the
// curve table), the small records (CRL, EC public key), and the extension and attribute
// records' single description lookup, counted at the platform boundary.

#include <veskapi/core/CRL.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertEntry.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Certificate.h>
#include <veskapi/core/ECpublicKey.h>
#include <veskapi/core/Revokation.h>

#include "cert/CertRawOids.h"
#include "cert/PlatformCalls.h"
#include "support/LogLines.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>

#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using testutil::B;
using testutil::U;
using namespace veskapi::core;

namespace {

// ---- load-time constants -------------------------------------------------------------------

TEST(LoadTimeConstants, ClassLoggersExistUnderTheirNames) {
  // Asked before anything of these classes has run in this test.
  const std::pair<const log4cxx::LoggerPtr*, const char*> loggers[] = {
      {&CCertAttribute::m_logger, "VeskAPIExt.CCertAttribute"},
      {&CCertEntry::m_logger, "VeskAPIExt.CCertEntry"},
      {&CCertExtension::m_logger, "VeskAPIExt.CCertExtension"},
      {&CCertificate::m_logger, "VeskAPIExt.CCertificate"},
      {&CCertRaw::m_logger, "VeskAPIExt.CCertRaw"},
      {&CECpublicKey::m_logger, "VeskAPIExt.CECpublicKey"},
      {&CRevokation::m_logger, "VeskAPIExt.CRevokation"},
  };
  // Each name must exist before these classes are used in this test, and each class's static
  // logger must be non-null and report that same name.
  for (const auto& [logger, name] : loggers) {
    EXPECT_TRUE(log4cxx::LogManager::exists(name)) << name;
    ASSERT_TRUE(*logger) << name;
    EXPECT_EQ((*logger)->getName(), name);
  }
}

TEST(LoadTimeConstants, OidTextsOfTheQualificationChecks) {
  // The result is compared as a vector, so the order of the five OID texts counts as well as their
  // content.
  EXPECT_EQ(detail::certRawOidTexts(),
            (std::vector<wxString>{U("1.3.6.1.5.5.7.1.3"), U("0.4.0.1862.1.6.1"), U("0.4.0.1862.1.6.2"),
                                   U("1.3.36.8.3.8"), U("0.4.0.1862.1.4")}));
}

TEST(LoadTimeConstants, CurveTable) {
  // The array length is checked at compile time. Each row is then compared by id, OID and name,
  // and every further entry must be empty, including in the fourth row, whose id is 0 and whose
  // texts are empty.
  static_assert(std::extent_v<decltype(CECpublicKey::curveTab)> == 4);
  struct Row {
    int id;
    const char* oid;
    const char* name;
  };
  const Row rows[] = {{1, "1.2.840.10045.3.1.1", "prime192v1"},
                      {2, "1.2.840.10045.3.1.2", "prime192v2"},
                      {3, "1.2.840.10045.3.1.3", "prime192v3"},
                      {0, "", ""}};
  for (int i = 0; i < 4; ++i) {
    const _eccurves& row = CECpublicKey::curveTab[i];
    EXPECT_EQ(row.id, rows[i].id) << i;
    EXPECT_EQ(B(row.oid), rows[i].oid) << i;
    EXPECT_EQ(B(row.name), rows[i].name) << i;
    for (const wxString& further : row.further) EXPECT_TRUE(further.empty()) << i;
  }
}

// ---- small records -------------------------------------------------------------------------

TEST(EcPublicKey, BuildsAndCopies) {
  // Default construction, copy construction and deletion through the wxObject base must all
  // complete.
  CECpublicKey key;
  CECpublicKey copy(key);
  auto* heap = new CECpublicKey();
  delete static_cast<wxObject*>(heap);  // the virtual destructor reaches the class
}

TEST(Crl, CopiesItsBytes) {
  std::string der = "\x30\x03\x02\x01\x05";
  // The constructor copies the bytes: the blob is a different pointer, and changing der[4]
  // afterwards leaves the stored byte at 0x05.
  auto source = std::make_unique<CCRL>(reinterpret_cast<unsigned char*>(der.data()), 5u);
  ASSERT_EQ(source->getSize(), 5u);
  EXPECT_NE(source->getBlob(), reinterpret_cast<unsigned char*>(der.data()));
  der[4] = '\x06';
  EXPECT_EQ(source->getBlob()[4], 0x05);

  // A copy made from a pointer and one made by the copy constructor both keep their own bytes
  // after the source is destroyed.
  CCRL copy(source.get());
  CCRL cxxCopy(*source);
  source.reset();
  ASSERT_EQ(copy.getSize(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.getBlob()), 5),
            std::string("\x30\x03\x02\x01\x05"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cxxCopy.getBlob()), 5),
            std::string("\x30\x03\x02\x01\x05"));

  // Assignment copies into a separate buffer, so the pointer differs, and assigning an object to
  // itself keeps its 5 bytes.
  CCRL assigned(nullptr, 0u);
  assigned = copy;
  EXPECT_EQ(assigned.getSize(), 5u);
  EXPECT_NE(assigned.getBlob(), copy.getBlob());
  const CCRL& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.getSize(), 5u);
}

TEST(Crl, MissingBytesGiveAnEmptyRecord) {
  unsigned char byte = 0x30;
  // A real buffer of size 0, a null buffer with a size, a null source pointer and a copy of an
  // empty record all give size 0, with a null blob where that is checked.
  CCRL none(&byte, 0u);
  EXPECT_EQ(none.getSize(), 0u);
  EXPECT_EQ(none.getBlob(), nullptr);
  CCRL nullWithSize(nullptr, 4096u);
  EXPECT_EQ(nullWithSize.getSize(), 0u);
  EXPECT_EQ(nullWithSize.getBlob(), nullptr);
  CCRL fromNull(static_cast<CCRL*>(nullptr));
  EXPECT_EQ(fromNull.getSize(), 0u);
  EXPECT_EQ(fromNull.getBlob(), nullptr);
  CCRL copyOfEmpty(&nullWithSize);
  EXPECT_EQ(copyOfEmpty.getSize(), 0u);
}

// ---- extension and attribute records -----------------------------------------------------------

TEST(RecordDescriptions, LookedUpOnceAndNeverOnCopy) {
  // PlatformCallCount counts the platform calls made after it was constructed. Building each
  // record does one OID description lookup, so the two constructions give 2.
  certtest::PlatformCallCount calls;
  CCertExtension extension(U("2.5.29.15"), U("86"));
  CCertAttribute attribute(U("1.3.36.8.3.8"), U("Nur f\xC3\xBCr Tests"));
  EXPECT_EQ(calls.since().oidDescriptions, 2);
  EXPECT_EQ(B(extension.getDescription()), "X509v3 Key Usage");
  EXPECT_EQ(B(attribute.getDescription()), "restriction");

  // With a fresh counter, copying from a pointer, copy construction and assignment must all reuse
  // the stored description and do no lookup.
  certtest::PlatformCallCount copies;
  CCertExtension extensionCopy(&extension);
  CCertExtension extensionCxxCopy(extension);
  CCertAttribute attributeCopy(&attribute);
  CCertAttribute attributeCxxCopy(attribute);
  extensionCopy = extension;
  attributeCopy = attribute;
  EXPECT_EQ(copies.since().oidDescriptions, 0);
  EXPECT_EQ(extensionCopy.getDescription(), extension.getDescription());
  EXPECT_EQ(attributeCxxCopy.getDescription(), attribute.getDescription());
  EXPECT_EQ(B(attributeCopy.getValue()), "Nur f\xC3\xBCr Tests");
}

TEST(RecordDescriptions, CertificateObjectLooksUpEachRecordOnceItsCopyAndRebuildNone) {
  std::string der = testutil::pkiDer("signer");
  // A thread of its own has built no certificate object before, so the first one parses.
  std::thread([&der] {
    // This runs on the new thread, which the test joins before going on; a failing ASSERT here
    // ends only this lambda.
    certtest::PlatformCallCount build;
    CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                  CCertRaw::CERT);
    ASSERT_GT(cert.getExtensionNum(), 5);
    // one per extension, and the two signature algorithms and the public-key algorithm
    EXPECT_EQ(build.since().oidDescriptions, cert.getExtensionNum() + 3);
    certtest::PlatformCallCount copy;
    // Copying the parsed object, from a pointer or by copy constructor, does no lookup.
    CCertRaw copied(&cert);
    CCertRaw cxxCopied(cert);
    EXPECT_EQ(copy.since().oidDescriptions, 0);
    EXPECT_EQ(copied.getExtension(0)->getDescription(), cert.getExtension(0)->getDescription());
    // The same bytes again in the same thread take what the first parse gave.
    certtest::PlatformCallCount rebuild;
    // The same bytes on the same thread do no lookup, and the rebuilt object has the same
    // extensions with the same descriptions.
    CCertRaw rebuilt(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                     CCertRaw::CERT);
    EXPECT_EQ(rebuild.since().oidDescriptions, 0);
    ASSERT_EQ(rebuilt.getExtensionNum(), cert.getExtensionNum());
    EXPECT_EQ(rebuilt.getExtension(0)->getDescription(), cert.getExtension(0)->getDescription());
  }).join();

  // On the main thread, the attribute certificate costs one lookup per attribute and per
  // extension, plus 2; with 2 attributes and 1 extension that makes 5.
  std::string ac = testutil::readFile(testutil::pkiPath("attr.der"));
  certtest::PlatformCallCount attributes;
  CCertRaw attr(reinterpret_cast<unsigned char*>(ac.data()), static_cast<long>(ac.size()),
                CCertRaw::ATTRIBUTE);
  ASSERT_EQ(attr.getAttributeNum(), 2);
  EXPECT_EQ(attributes.since().oidDescriptions, attr.getAttributeNum() + attr.getExtensionNum() + 2);
  certtest::PlatformCallCount attributeCopy;
  CCertRaw attrCopy(&attr);
  EXPECT_EQ(attributeCopy.since().oidDescriptions, 0);
}

TEST(RecordDescriptions, NoDescriptionGivesAnEmptyText) {
  // An unknown OID, an empty text, a text that is not an OID and a known OID with a leading space
  // all find no description, while OID and value are stored exactly as given, spaces included.
  for (const char* oid : {"1.3.6.1.4.1.99999.5", "", "not an oid", " 2.5.29.15"}) {
    CCertExtension extension(U(oid), U(" v "));
    CCertAttribute attribute(U(oid), U(""));
    EXPECT_TRUE(extension.getDescription().empty()) << oid;
    EXPECT_TRUE(attribute.getDescription().empty()) << oid;
    EXPECT_EQ(B(extension.getOID()), oid);
    EXPECT_EQ(B(extension.getValue()), " v ");
    EXPECT_EQ(B(attribute.getOID()), oid);
  }
}

TEST(RecordLog, DebugLinesOfConstructionAndCopy) {
  // From here on, LogLines collects the lines logged to one logger at debug level.
  testutil::LogLines extLog(CCertExtension::m_logger, log4cxx::Level::getDebug());
  testutil::LogLines attrLog(CCertAttribute::m_logger, log4cxx::Level::getDebug());
  // The extension constructor logs three lines, with its OID and value in them, while the
  // attribute constructor logs only its entry and exit.
  auto extension = std::make_unique<CCertExtension>(U("2.5.29.19"), U("CA:FALSE"));
  EXPECT_EQ(extLog.texts(),
            (std::vector<std::string>{"entering CCertExtension ctor 2.5.29.19, CA:FALSE",
                                      "CCertExtension m_value: CA:FALSE", "leaving CCertExtension ctor"}));
  auto attribute = std::make_unique<CCertAttribute>(U("2.5.4.72"), U("role"));
  EXPECT_EQ(attrLog.texts(),
            (std::vector<std::string>{"entering CCertAttribute ctor", "leaving CCertAttribute ctor"}));
  extLog.clear();
  attrLog.clear();
  // Copying from a pointer logs nothing for an extension but two lines for an attribute; the logs
  // are cleared afterwards so that destruction can be checked on its own.
  auto extensionCopy = std::make_unique<CCertExtension>(extension.get());
  EXPECT_TRUE(extLog.lines().empty());
  auto attributeCopy = std::make_unique<CCertAttribute>(attribute.get());
  EXPECT_EQ(attrLog.lines().size(), 2u);
  attrLog.clear();
  // Destroying originals and copies logs nothing to either logger.
  extension.reset();
  extensionCopy.reset();
  attribute.reset();
  attributeCopy.reset();
  EXPECT_TRUE(extLog.lines().empty());
  EXPECT_TRUE(attrLog.lines().empty());
}

}  // namespace
