// Key usage, deep copies and the records a certificate owns. Run under AddressSanitizer, these
// tests also prove that no copy shares memory with its source.

#include <veskapi/Msg.h>
#include <veskapi/core/CertAttribute.h>
#include <veskapi/core/CertExtension.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/OcspRequestCacheEntry.h>
#include <veskapi/core/Revokation.h>

#include "support/CertObjects.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testutil::B;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::COcspRequestCacheEntry;
using veskapi::core::CRevokation;
using veskapi::core::CRevokationCache;

namespace {

// I18N::CMsg::iLanguage is a static that other tests also read, so the fixture sets it to 1 for
// each test and puts the old value back afterwards. Under 1 the English texts below are expected.
// The certificate is copied from null, which is all the key-usage helpers here need.
class KeyUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = I18N::CMsg::iLanguage;
    I18N::CMsg::iLanguage = 1;
  }
  void TearDown() override { I18N::CMsg::iLanguage = m_saved; }
  CCertRaw cert{static_cast<CCertRaw*>(nullptr)};

 private:
  int m_saved = 0;
};

// For each flag set, transKeyUsage returns the texts joined with ", " and leaves a list on cert
// whose entries, joined with "|", give the same texts; isCaCert and the vector follow the last
// call.
TEST_F(KeyUsage, FlagsTextsAndPredicates) {
  struct Case {
    int flags;
    const char* text;
    bool ca;
  };
  // Going by the expected results, ca is true in exactly the rows whose flags include 0x02.
  const Case cases[] = {
      {0x00, "", false},
      {0x106, "Sign blacklist, Sign the certificate, only for decryption", true},
      {0xC0, "Legally binding declaration of intent, Electronic signature", false},
      {0x86, "Sign blacklist, Sign the certificate, Electronic signature", true},
      {0x02, "Sign blacklist", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B(cert.transKeyUsage(c.flags)), c.text) << c.flags;
    ASSERT_NE(cert.getKeyUsageList(), nullptr);
    // The lambda turns the expected text into list form, e.g. "Sign blacklist, Sign the
    // certificate" becomes "Sign blacklist|Sign the certificate"; for 0x00 both sides are empty.
    EXPECT_EQ(B(wxJoin(*cert.getKeyUsageList(), '|', 0)), [&] {
      std::string s = c.text;
      for (size_t p; (p = s.find(", ")) != std::string::npos;) s.replace(p, 2, "|");
      return s;
    }()) << c.flags;
    EXPECT_EQ(cert.isCaCert(), c.ca) << c.flags;
    // A request for no flags is met in every state, including after 0x00.
    EXPECT_TRUE(cert.hasKeyUsage(0));
    EXPECT_TRUE(cert.hasKeyUsage(c.flags));
    // The caller owns the vector getKeyUsageVector returns, hence the unique_ptr; its size must
    // equal the list's count.
    std::unique_ptr<std::vector<std::string>> vector(cert.getKeyUsageVector());
    EXPECT_EQ(vector->size(), cert.getKeyUsageList()->GetCount());
  }
  // Translating 0 clears the state, so 0x80, present in the 0xC0 and 0x86 rows, is no longer
  // reported.
  cert.transKeyUsage(0);
  EXPECT_FALSE(cert.hasKeyUsage(0x80));
  // getKeyUsageText takes one flag: the combination 0x03, zero and 0x8000 give "<unknown>", while
  // 0x100 gives its own text.
  EXPECT_EQ(cert.getKeyUsageText(0x03), U("<unknown>"));
  EXPECT_EQ(cert.getKeyUsageText(0), U("<unknown>"));
  EXPECT_EQ(cert.getKeyUsageText(0x100), U("only for decryption"));
  EXPECT_EQ(cert.getKeyUsageText(0x8000), U("<unknown>"));
}

// Under language 0 the same call gives the German text, so the text depends on the language in
// force when transKeyUsage runs.
TEST_F(KeyUsage, TextsFollowTheLanguage) {
  I18N::CMsg::iLanguage = 0;
  EXPECT_EQ(cert.transKeyUsage(0x40), U("Rechtsverbindliche Willenserkl\xC3\xA4rung"));
}

// The attribute certificate has no key-usage data: the text is empty, the list is null rather than
// empty, the raw value is 0, and a vector is still returned but holds nothing.
TEST_F(KeyUsage, WithoutTheExtension) {
  for (const auto& [name, kind] : {std::pair<const char*, int>{"attr", CCertRaw::ATTRIBUTE}}) {
    auto c = testutil::pkiCert(name, kind);
    EXPECT_TRUE(c->getKeyUsage().empty());
    EXPECT_EQ(c->getKeyUsageList(), nullptr);
    EXPECT_EQ(c->getKeyUsageRaw(), 0);
    EXPECT_FALSE(c->hasKeyUsage(0x80));
    std::unique_ptr<std::vector<std::string>> vector(c->getKeyUsageVector());
    EXPECT_TRUE(vector->empty());
  }
}

// Each byte becomes two lower-case hex digits with no separator, e.g. {0x00, 0xAB, 0xFF} gives
// "00abff"; a length of zero or below gives an empty string.
TEST(BinaryToAsc, LowerCaseDigitsNoSeparators) {
  const CCertRaw cert(static_cast<CCertRaw*>(nullptr));
  const char bytes[] = {'\x00', '\xAB', '\xFF'};
  EXPECT_EQ(cert.BinaryToAsc(bytes, 3), U("00abff"));
  EXPECT_TRUE(cert.BinaryToAsc(bytes, 0).empty());
  EXPECT_TRUE(cert.BinaryToAsc(bytes, -1).empty());
}

// Copying from null leaves defaults: type CERT, all IDs at -1, no blob, size 0, zero times, no
// owned records and an empty OCSP request list.
TEST(Copy, OfNullIsTheEmptyCertificate) {
  const CCertRaw empty(static_cast<CCertRaw*>(nullptr));
  EXPECT_EQ(empty.getCerttype(), CCertRaw::CERT);
  EXPECT_EQ(empty.getSSLReaderID(), -1);
  EXPECT_EQ(empty.getSSLSlotID(), -1);
  // -1: 0 would be the first certificate of the key store.
  EXPECT_EQ(empty.getCryptoApiID(), -1);
  EXPECT_EQ(empty.getCertblob(), nullptr);
  EXPECT_EQ(empty.getCertsize(), 0);
  EXPECT_EQ(empty.getValidFrom().GetValue(), 0);
  EXPECT_EQ(empty.getSignatureTime().GetValue(), 0);
  EXPECT_EQ(empty.getRevokation(), nullptr);
  EXPECT_EQ(empty.getKeyUsageList(), nullptr);
  EXPECT_EQ(empty.getSSLx509Cert(), nullptr);
  EXPECT_EQ(empty.getRevocationList(), nullptr);
  EXPECT_TRUE(empty.getOcspCache().IsEmpty());
}

// A certificate with every owned part filled: extensions, key-usage list, revocation record with
// a responder certificate, stored OCSP requests, an attached cache.
std::unique_ptr<CCertRaw> fullyLoaded(CRevokationCache* cache) {
  auto cert = testutil::pkiCert("signer");
  unsigned char response[] = {0x30, 0x03, 0x0A, 0x01, 0x00};
  // The record is made on the heap and handed to cert below; this function never deletes it.
  auto* record = new CRevokation(U("http://127.0.0.1/ocsp"), response, sizeof response);
  record->setSource(CRevokation::OCSPSTORE);
  // release() takes the responder certificate out of its unique_ptr, so the record is left as its
  // only holder.
  record->setResponseCert(testutil::pkiCert("inter").release(), false);
  cert->setRevokation(record);
  unsigned char request[] = {1, 2, 3};
  // The entries live on this function's stack and die when it returns. setOcspCache must therefore
  // copy them, since OutlivesItsSource later reads key-a and its three request bytes through the
  // certificate.
  wxList entries;
  COcspRequestCacheEntry a(U("key-a"), U("http://a"), wxDateTime(wxLongLong(1000)), request, 3, true);
  // Entry b has no request bytes (null, length 0), which covers copying an empty buffer; c uses
  // only the first two of the three bytes.
  COcspRequestCacheEntry b(U("key-b"), U("http://b"), wxDateTime(wxLongLong(2000)), nullptr, 0, false);
  COcspRequestCacheEntry c(U("key-c"), U("http://c"), wxDateTime(wxLongLong(3000)), request, 2, true);
  entries.Append(&a);
  entries.Append(&b);
  entries.Append(&c);
  cert->setOcspCache(entries);
  cert->setOcspCacheValidity(wxTimeSpan::Minutes(5));
  cert->setRevocationList(cache);
  cert->setSignatureTime(wxDateTime(wxLongLong(1700000000000LL)));
  cert->setSSLCaPath(U("/etc/ca"));
  cert->setSSLCertID(U("token-1"));
  cert->setSSLReaderID(2);
  cert->setSSLSlotID(3);
  cert->setCryptoApiID(4);
  cert->setSSLActive(true);
  return cert;
}

// Compares every content field by value and, for each owned part (blob, extensions, key-usage
// list, revocation record and its responder certificate), checks that the copy holds a separate
// object.
void expectSameContent(const CCertRaw& copy, const CCertRaw& source) {
  ASSERT_EQ(copy.getCertsize(), source.getCertsize());
  // A different address with equal bytes proves the blob was duplicated and is not shared.
  EXPECT_NE(copy.getCertblob(), source.getCertblob());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.getCertblob()), copy.getCertsize()),
            std::string(reinterpret_cast<const char*>(source.getCertblob()), source.getCertsize()));
  EXPECT_EQ(copy.getSubject(), source.getSubject());
  EXPECT_EQ(copy.getIssuer(), source.getIssuer());
  EXPECT_EQ(copy.getSerialNum(), source.getSerialNum());
  EXPECT_EQ(copy.getValidFrom(), source.getValidFrom());
  EXPECT_EQ(copy.getValidTo(), source.getValidTo());
  EXPECT_EQ(copy.getHashSHA256(), source.getHashSHA256());
  EXPECT_EQ(copy.getHashRIPEMD(), source.getHashRIPEMD());
  EXPECT_EQ(copy.getPublicKeyMod(), source.getPublicKeyMod());
  EXPECT_EQ(copy.getCertsigValue(), source.getCertsigValue());
  EXPECT_EQ(copy.getKeyUsage(), source.getKeyUsage());
  EXPECT_EQ(copy.getKeyUsageRaw(), source.getKeyUsageRaw());
  EXPECT_EQ(copy.hasKeyUsage(0x40), source.hasKeyUsage(0x40));
  // If the counts differ, ASSERT returns before the loop, so getExtension(i) is never asked for an
  // index past the copy's end.
  ASSERT_EQ(copy.getExtensionNum(), source.getExtensionNum());
  for (int i = 0; i < copy.getExtensionNum(); ++i) {
    EXPECT_NE(copy.getExtension(i), source.getExtension(i));
    EXPECT_EQ(copy.getExtension(i)->getValue(), source.getExtension(i)->getValue());
    EXPECT_EQ(copy.getExtension(i)->getDescription(), source.getExtension(i)->getDescription());
  }
  EXPECT_EQ(copy.getSSLCaPath(), source.getSSLCaPath());
  EXPECT_EQ(copy.getSSLCertID(), source.getSSLCertID());
  EXPECT_EQ(copy.getSSLReaderID(), source.getSSLReaderID());
  EXPECT_EQ(copy.getSSLSlotID(), source.getSSLSlotID());
  EXPECT_EQ(copy.getCryptoApiID(), source.getCryptoApiID());
  EXPECT_EQ(copy.getSSLActive(), source.getSSLActive());
  EXPECT_EQ(copy.getOcspCacheValidity(), source.getOcspCacheValidity());
  EXPECT_EQ(copy.getSignatureTime(), source.getSignatureTime());
  // The attached cache is shared, everything else is the copy's own.
  EXPECT_EQ(copy.getRevocationList(), source.getRevocationList());
  ASSERT_NE(copy.getKeyUsageList(), nullptr);
  EXPECT_NE(copy.getKeyUsageList(), source.getKeyUsageList());
  ASSERT_NE(copy.getRevokation(), nullptr);
  EXPECT_NE(copy.getRevokation(), source.getRevokation());
  ASSERT_NE(copy.getRevokation()->getResponseCert(), nullptr);
  EXPECT_NE(copy.getRevokation()->getResponseCert(), source.getRevokation()->getResponseCert());
  // Three entries: setOcspCache took a, b and c in fullyLoaded, and the copy carries all of them.
  EXPECT_EQ(copy.getOcspCache().GetCount(), 3u);
}

// The copy is read after its source is destroyed, so each value checked below must come from
// storage the copy owns.
TEST(Copy, OutlivesItsSource) {
  int cacheStandIn = 0;  // the cache is only carried, never used here
  auto* cache = reinterpret_cast<CRevokationCache*>(&cacheStandIn);
  auto source = fullyLoaded(cache);
  auto copy = std::make_unique<CCertRaw>(source.get());
  expectSameContent(*copy, *source);
  const wxString subject = source->getSubject();
  source.reset();
  // Everything the copy owns is still there (AddressSanitizer would catch a shared buffer).
  EXPECT_EQ(copy->getSubject(), subject);
  EXPECT_EQ(copy->getExtension(0)->getOID(), U("2.5.29.19"));
  // The response bytes given in fullyLoaded come back as upper-case hex, unlike BinaryToAsc's
  // lower case.
  EXPECT_EQ(copy->getRevokation()->getResponseHexStr(), U("30030A0100"));
  EXPECT_EQ(copy->getRevokation()->getResponseCert()->getDisplayname(), U("Test Issuing CA"));
  EXPECT_EQ(copy->getKeyUsageList()->Item(0).empty(), false);
  // The list data are untyped pointers, so they are cast back to the entry type; key-a comes first
  // because the entries keep their append order.
  auto* first = static_cast<COcspRequestCacheEntry*>(copy->getOcspCache().GetFirst()->GetData());
  EXPECT_EQ(first->getPublickey(), U("key-a"));
  EXPECT_EQ(first->getOR_length(), 3);
  EXPECT_EQ(first->getOR_bytes()[2], 3);
  // The copy still holds the cache pointer set on the source, even after the source is gone.
  EXPECT_EQ(copy->getRevocationList(), cache);
}

// Covers copy assignment onto a certificate that already holds other content, self-assignment
// through a reference, and the copy constructor by value. Each result must match the source while
// holding separate parts.
TEST(Copy, AssignmentReplacesAndSelfAssignmentKeeps) {
  auto source = fullyLoaded(nullptr);
  auto target = testutil::pkiCert("signer-ec");
  *target = *source;
  expectSameContent(*target, *source);
  // Assigning through this reference is a self-assignment, which must leave the content as it was.
  CCertRaw& same = *target;
  *target = same;
  expectSameContent(*target, *source);
  CCertRaw byValue(*source);
  expectSameContent(byValue, *source);
  // An attribute certificate's attributes are copied too.
  auto ac = testutil::pkiCert("attr", CCertRaw::ATTRIBUTE);
  // The copy is made from the pointer before ac is destroyed and read afterwards, so the
  // attributes must be copied rather than referenced.
  CCertRaw acCopy(ac.get());
  ac.reset();
  ASSERT_EQ(acCopy.getAttributeNum(), 2);
  EXPECT_EQ(acCopy.getAttribute(0)->getValue(), U("Nur f\xC3\xBCr Testzwecke"));
  EXPECT_EQ(acCopy.getAttribute(0)->getDescription(), U("restriction"));
}

// Two calls of getOcspCache give lists that point at the same entry objects.
TEST(OcspRequests, GetGivesTheSameEntriesSetCopiesThem) {
  auto cert = fullyLoaded(nullptr);
  wxList first = cert->getOcspCache();
  wxList second = cert->getOcspCache();
  ASSERT_EQ(first.GetCount(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first.Item(i)->GetData(), second.Item(i)->GetData());
  // Handing the certificate its own entries gives three new entries with the same contents.
  cert->setOcspCache(first);
  wxList after = cert->getOcspCache();
  ASSERT_EQ(after.GetCount(), 3u);
  const char* keys[] = {"key-a", "key-b", "key-c"};
  for (size_t i = 0; i < 3; ++i) {
    auto* entry = static_cast<COcspRequestCacheEntry*>(after.Item(i)->GetData());
    EXPECT_EQ(B(entry->getPublickey()), keys[i]);
  }
  // The timestamp of 1000 set in fullyLoaded survives the round trip too.
  EXPECT_EQ(static_cast<COcspRequestCacheEntry*>(after.Item(0)->GetData())->getTimestamp().GetValue(), 1000);
}

// Each record is made on the heap and given to cert, and the test never deletes one itself;
// setting null leaves cert without a record.
TEST(RevocationRecord, SetReplacesAndDeletes) {
  auto cert = testutil::pkiCert("signer");
  auto* first = new CRevokation(CRevokation::CRLSTORE, CRevokation::UNKNOWN, U("http://a"),
                                wxDateTime(wxLongLong(0)), U(""));
  cert->setRevokation(first);
  cert->setRevokation(first);  // the record already held: nothing happens
  EXPECT_EQ(cert->getRevokation(), first);
  cert->setRevokation(new CRevokation(CRevokation::OCSPSTORE, CRevokation::REVOKED, U("http://b"),
                                      wxDateTime(wxLongLong(5000)), U("")));
  EXPECT_EQ(cert->getRevokation()->getUrl(), U("http://b"));
  cert->setRevokation(nullptr);
  EXPECT_EQ(cert->getRevokation(), nullptr);
}

TEST(Records, ExtensionAndAttributeCopies) {
  using veskapi::core::CCertAttribute;
  using veskapi::core::CCertExtension;
  // The value keeps its surrounding blanks exactly as given.
  CCertExtension ext(U("2.5.29.15"), U(" 86 "));
  EXPECT_EQ(ext.getOID(), U("2.5.29.15"));
  EXPECT_EQ(ext.getValue(), U(" 86 "));
  EXPECT_EQ(ext.getDescription(), U("X509v3 Key Usage"));
  CCertExtension unknown(U("1.3.6.1.4.1.99999.5"), U(""));
  EXPECT_TRUE(unknown.getDescription().empty());
  CCertExtension fromNull(static_cast<CCertExtension*>(nullptr));
  EXPECT_TRUE(fromNull.getOID().empty() && fromNull.getValue().empty() && fromNull.getDescription().empty());
  // The copy keeps its description after the heap source is deleted.
  auto* heap = new CCertExtension(U("0.4.0.1862.1.6.1"), U("v"));
  CCertExtension copied(heap);
  delete heap;
  EXPECT_EQ(copied.getDescription(), U("id-etsi-qct-esign"));
  // convertInput keeps non-ASCII text, returns empty for an empty string and stops at an embedded
  // NUL, so the five-character "ab\0cd" gives "ab".
  EXPECT_EQ(ext.convertInput(U("M\xC3\xBCller")), U("M\xC3\xBCller"));
  EXPECT_TRUE(ext.convertInput(wxString()).empty());
  EXPECT_EQ(ext.convertInput(wxString(L"ab\0cd", 5)), U("ab"));

  // Attributes map OIDs to descriptions the same way, and the pointer and null copies behave as
  // they do for extensions.
  CCertAttribute attr(U("1.3.36.8.3.8"), U("Nur f\xC3\xBCr Tests"));
  EXPECT_EQ(attr.getDescription(), U("restriction"));
  CCertAttribute attrCopy(&attr);
  EXPECT_EQ(attrCopy.getValue(), attr.getValue());
  CCertAttribute attrNull(static_cast<CCertAttribute*>(nullptr));
  EXPECT_TRUE(attrNull.getOID().empty());
}

// ---- a certificate built again from the same bytes

long long instant(const wxDateTime& date) { return date.IsValid() ? date.GetValue().GetValue() : -1; }

// Every field an object answers from after it is built, one line each.
std::string fieldsOf(const CCertRaw& c) {
  std::string out;
  const auto line = [&out](const char* name, const wxString& value) {
    // Each field becomes "name=value\n" in a fixed order, so two texts are equal exactly when
    // every listed field is, and a diff points at the field that differs.
    out += name + ('=' + B(value)) + '\n';
  };
  // Numbers, booleans and enums are widened to long long and printed with %lld, so true prints as
  // 1.
  const auto number = [&line](const char* name, long long value) {
    line(name, wxString::Format("%lld", value));
  };
  number("type", c.getCerttype());
  number("size", c.getCertsize());
  line("version", c.getVersion());
  // instant() maps an invalid date to -1, so that case still yields a line that can be compared.
  number("from", instant(c.getValidFrom()));
  number("to", instant(c.getValidTo()));
  line("subject", c.getSubject());
  line("subjectSerial", c.getSubjectSerial());
  line("issuer", c.getIssuer());
  line("serial", c.getSerialNum());
  line("hashOID", c.getHashOID());
  line("md5", c.getHashMD5());
  line("ripemd", c.getHashRIPEMD());
  line("sha1", c.getHashSHA1());
  line("sha256", c.getHashSHA256());
  line("pkOID", c.getPublicKeyOID());
  line("pkDesc", c.getPublicKeyOIDdesc());
  line("pkExp", c.getPublicKeyExpo());
  line("pkMod", c.getPublicKeyMod());
  number("pkLen", c.getPublicKeyLen());
  number("ecc", c.isPkEcc());
  line("sigOID", c.getSignaturOID());
  line("sigDesc", c.getSignaturOIDdesc());
  line("signatur", c.getSignatur());
  line("certsigOID", c.getCertsigOID());
  line("certsigValue", c.getCertsigValue());
  line("certsigDesc", c.getCertsigOIDdesc());
  line("signedHash", c.getSignedHash());
  number("extensions", c.getExtensionNum());
  for (int i = 0; i < c.getExtensionNum(); ++i) {
    line("oid", c.getExtension(i)->getOID());
    line("value", c.getExtension(i)->getValue());
    line("description", c.getExtension(i)->getDescription());
  }
  number("attributes", c.getAttributeNum());
  line("keyUsage", c.getKeyUsage());
  number("keyUsageRaw", c.getKeyUsageRaw());
  // Three flags packed into one number: 0x80 and 0x04 present with 0x40 absent gives 1 + 0 + 4 =
  // 5.
  number("keyUsageFlags", c.hasKeyUsage(0x80) + 2 * c.hasKeyUsage(0x40) + 4 * c.hasKeyUsage(0x04));
  // A null list prints "(none)", so it cannot be mistaken for an empty list, which prints an empty
  // value.
  line("keyUsageList", c.getKeyUsageList() ? wxJoin(*c.getKeyUsageList(), '|', 0) : wxString("(none)"));
  return out;
}

// What `build` gives in a thread of its own, which has parsed no certificate before.
std::vector<std::string> inFreshThread(const std::function<std::vector<std::string>()>& build) {
  // build runs in a new thread that is joined before returning, so nothing a thread kept from
  // earlier parses is present. Only that thread writes result, and it is read only after join.
  std::vector<std::string> result;
  std::thread thread([&] { result = build(); });
  thread.join();
  return result;
}

// The bytes are copied into a local buffer because the constructor takes a non-const pointer; the
// certificate is built, turned into text and destroyed within the call.
std::string fieldsOfNew(const std::string& der, int kind = CCertRaw::CERT) {
  std::string bytes = der;
  const CCertRaw cert(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<long>(bytes.size()), kind);
  return fieldsOf(cert);
}

// Each certificate is parsed twice in one thread, and the second round must equal the first. Then
// twelve shortened copies of the signer are parsed before the signer itself again, whose fields
// must still match its first parse.
TEST(BuiltAgain, SameBytesGiveTheFieldsOfTheFirstParse) {
  std::vector<std::string> ders;
  for (const char* name : {"signer", "signer-ec", "inter", "root", "expired", "forged", "crypt-anna"})
    ders.push_back(testutil::pkiDer(name));
  const std::string signer = ders.front();
  const std::vector<std::string> again = inFreshThread([&] {
    std::vector<std::string> fields;
    for (const std::string& der : ders) fields.push_back(fieldsOfNew(der));
    for (const std::string& der : ders) fields.push_back(fieldsOfNew(der));
    // Many other certificates in between (cut-off copies of the signer's bytes) push the signer
    // out of what the thread keeps.
    for (size_t cut = 1; cut <= 12; ++cut)
      fields.push_back(fieldsOfNew(signer.substr(0, signer.size() - cut)));
    fields.push_back(fieldsOfNew(signer));
    return fields;
  });
  // Seven names in two rounds, twelve cut copies and the final signer: 2 * 7 + 13 = 27 entries.
  ASSERT_EQ(again.size(), 2 * ders.size() + 13);
  for (size_t i = 0; i < ders.size(); ++i) {
    EXPECT_EQ(again[ders.size() + i], again[i]) << i;
    // Two parses that both left the subject empty could compare equal by accident, so each
    // first-round subject must have text.
    EXPECT_EQ(again[i].find("subject=\n"), std::string::npos) << again[i];
  }
  EXPECT_EQ(again.back(), again.front());
  // Distinct bytes are never taken for each other.
  for (size_t i = 1; i < ders.size(); ++i) EXPECT_NE(again[i], again[0]) << i;
  // again[2 * ders.size()] is the first cut copy, one byte short of the signer, and must not give
  // the signer's fields.
  EXPECT_NE(again[2 * ders.size()], again[0]);
  // A record of another kind built from the same bytes is parsed as that kind.
  const std::vector<std::string> asRecord = inFreshThread([&] {
    return std::vector<std::string>{fieldsOfNew(signer), fieldsOfNew(signer, CCertRaw::SIGNER)};
  });
  EXPECT_NE(asRecord[1], asRecord[0]);
  EXPECT_EQ(asRecord[0], again[0]);
}

// Copying must reproduce every fieldsOf line, for each name and record kind listed, attribute
// certificates included.
TEST(Copy, CarriesEveryField) {
  for (const auto& [name, kind] : {std::pair<const char*, int>{"signer", CCertRaw::CERT},
                                   {"signer-ec", CCertRaw::CERT},
                                   {"signer", CCertRaw::SIGNER},
                                   {"attr", CCertRaw::ATTRIBUTE}}) {
    const auto source = testutil::pkiCert(name, kind);
    const CCertRaw copy(*source);
    EXPECT_EQ(fieldsOf(copy), fieldsOf(*source)) << name << ' ' << kind;
  }
}

// Within one thread, changing the language between two parses of the same bytes must change the
// result, and the second parse must match one made under language 0 from the start, so the
// key-usage texts come from the language at parse time.
TEST(BuiltAgain, KeyUsageTextsFollowTheLanguageOfTheirTime) {
  const int saved = I18N::CMsg::iLanguage;
  const std::string signer = testutil::pkiDer("signer");
  const std::vector<std::string> switched = inFreshThread([&] {
    I18N::CMsg::iLanguage = 1;
    std::vector<std::string> fields{fieldsOfNew(signer)};
    I18N::CMsg::iLanguage = 0;
    fields.push_back(fieldsOfNew(signer));
    return fields;
  });
  const std::vector<std::string> german = inFreshThread([&] {
    I18N::CMsg::iLanguage = 0;
    return std::vector<std::string>{fieldsOfNew(signer)};
  });
  // The language is put back only after both threads have joined, because the worker threads
  // changed the shared static.
  I18N::CMsg::iLanguage = saved;
  EXPECT_NE(switched[0], switched[1]);
  EXPECT_EQ(switched[1], german[0]);
  // Under language 0 the key-usage text starts with the German phrase also checked in
  // TextsFollowTheLanguage.
  EXPECT_NE(german[0].find("keyUsage=Rechtsverbindliche"), std::string::npos) << german[0];
}

}  // namespace
