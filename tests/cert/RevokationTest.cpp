// The revocation record and the stored OCSP request entry.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/OcspRequestCacheEntry.h>
#include <veskapi/core/Revokation.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::COcspRequestCacheEntry;
using veskapi::core::CRevokation;

namespace {

// Returns a heap certificate built from the intermediate's DER, which the caller owns: tests
// either hand it to a record with false or wrap it in a unique_ptr.
CCertRaw* responder() {
  std::string der = testutil::pkiDer("inter");
  return new CCertRaw(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                      CCertRaw::CERT);
}

TEST(Revokation, ConstructorsAndDates) {
  const CRevokation plain;
  // A default record has an invalid date, while the other constructors set the epoch.
  EXPECT_FALSE(plain.getDate().IsValid());
  EXPECT_EQ(plain.getResponseBlob(), nullptr);
  EXPECT_EQ(plain.getResponseLength(), 0u);
  EXPECT_EQ(plain.getResponseCert(), nullptr);

  unsigned char bytes[] = {0x00, 0xAB, 0x10};
  const CRevokation withBytes(U("http://crl"), bytes, 3);
  // Constructed from a URL and bytes, the record defaults to UNKNOWN status from CRLSTORE, with a
  // valid date at the epoch.
  EXPECT_EQ(withBytes.getStatus(), CRevokation::UNKNOWN);
  EXPECT_EQ(withBytes.getSource(), CRevokation::CRLSTORE);
  EXPECT_EQ(withBytes.getUrl(), U("http://crl"));
  EXPECT_TRUE(withBytes.getDate().IsValid());
  EXPECT_EQ(withBytes.getDate().GetValue(), 0);
  EXPECT_TRUE(withBytes.getReason().empty());
  // The record holds its own buffer, not the caller's array.
  EXPECT_NE(withBytes.getResponseBlob(), bytes);
  // Each byte becomes two upper-case hex digits with its leading zero kept: 0x00 gives "00", 0xAB
  // gives "AB" and 0x10 gives "10".
  EXPECT_EQ(withBytes.getResponseHexStr(), U("00AB10"));
  EXPECT_TRUE(withBytes.getRevokationSourceStr().empty());

  const CRevokation fiveValues(CRevokation::OCSPSTORE, CRevokation::REVOKED, U("http://ocsp"),
                               wxDateTime(wxLongLong(86400000)), U("keyCompromise"));
  EXPECT_EQ(fiveValues.getSource(), CRevokation::OCSPSTORE);
  EXPECT_EQ(fiveValues.getStatus(), CRevokation::REVOKED);
  EXPECT_EQ(fiveValues.getReason(), U("keyCompromise"));
  // wxDateTime from a wxLongLong counts milliseconds, so 86400000 is one day after the epoch.
  EXPECT_EQ(fiveValues.getDate().GetValue(), 86400000);

  // A null source gives the same defaults as the URL-and-bytes constructor, with an empty URL.
  const CRevokation fromNull(static_cast<CRevokation*>(nullptr));
  EXPECT_EQ(fromNull.getStatus(), CRevokation::UNKNOWN);
  EXPECT_EQ(fromNull.getSource(), CRevokation::CRLSTORE);
  EXPECT_EQ(fromNull.getDate().GetValue(), 0);
  EXPECT_TRUE(fromNull.getUrl().empty());
}

TEST(Revokation, HighBytesAreTwoDigits) {
  unsigned char bytes[] = {0x80, 0xFF, 0x7F};
  // 0x80 and 0xFF must give "80" and "FF"; a sign-extended conversion would print more digits.
  EXPECT_EQ(CRevokation(U(""), bytes, 3).getResponseHexStr(), U("80FF7F"));
}

TEST(Revokation, ResponseBlobRules) {
  unsigned char bytes[] = {1, 2, 3, 4};
  CRevokation record(U("u"), bytes, 4);
  // A zero length clears the buffer, just as a null pointer does further down.
  record.setResponseBlob(bytes, 0);
  EXPECT_EQ(record.getResponseBlob(), nullptr);
  EXPECT_EQ(record.getResponseLength(), 0u);
  EXPECT_TRUE(record.getResponseHexStr().empty());
  record.setResponseBlob(bytes, 4);
  // The record's own bytes given back to it: copied before the old buffer goes.
  record.setResponseBlob(record.getResponseBlob(), record.getResponseLength());
  EXPECT_EQ(record.getResponseHexStr(), U("01020304"));
  record.setResponseBlob(nullptr, 4);
  EXPECT_EQ(record.getResponseBlob(), nullptr);
  EXPECT_EQ(record.getResponseLength(), 0u);
}

// Replacing the bytes of one copy leaves the others' shared bytes as they were.
TEST(Revokation, ReplacedBytesOfACopyLeaveTheOthers) {
  unsigned char bytes[] = {9, 8, 7};
  const CRevokation original(U("u"), bytes, 3);
  CRevokation assigned;
  // After assignment both records share the same bytes, as CopiesAreIndependent also shows for the
  // copy constructor.
  assigned = original;
  unsigned char other[] = {1};
  // Setting new bytes gives this record its own buffer and leaves the original's untouched.
  assigned.setResponseBlob(other, 1);
  EXPECT_EQ(assigned.getResponseHexStr(), U("01"));
  EXPECT_EQ(original.getResponseHexStr(), U("090807"));
}

TEST(Revokation, ResponderCertificateOwnership) {
  CRevokation record(U("u"), nullptr, 0);
  // Taken over: the record deletes it (LeakSanitizer would report it otherwise).
  CCertRaw* taken = responder();
  // false means the record takes ownership of the pointer.
  record.setResponseCert(taken, false);
  EXPECT_EQ(record.getResponseCert(), taken);
  // The held certificate given back, in either mode: no use after free.
  record.setResponseCert(record.getResponseCert(), false);
  EXPECT_EQ(record.getResponseCert(), taken);
  record.setResponseCert(record.getResponseCert(), true);
  ASSERT_NE(record.getResponseCert(), nullptr);
  EXPECT_EQ(record.getResponseCert()->getDisplayname(), U("Test Issuing CA"));
  // Copied: the caller keeps its object.
  std::unique_ptr<CCertRaw> mine(responder());
  // true copies, so the record holds a different object and the caller keeps its own.
  record.setResponseCert(mine.get(), true);
  EXPECT_NE(record.getResponseCert(), mine.get());
  // A null pointer clears the held certificate.
  record.setResponseCert(nullptr, true);
  EXPECT_EQ(record.getResponseCert(), nullptr);
  // The caller's object is still usable after the record dropped its copy.
  EXPECT_EQ(mine->getDisplayname(), U("Test Issuing CA"));
}

TEST(Revokation, CopiesAreIndependent) {
  unsigned char bytes[] = {9, 8, 7};
  auto* original = new CRevokation(U("http://ocsp"), bytes, 3);
  original->setResponseCert(responder(), false);
  original->setStatus(CRevokation::REVOKED);
  // Copying from a pointer duplicates the certificate but shares the response bytes.
  CRevokation copy(original);
  EXPECT_NE(copy.getResponseCert(), original->getResponseCert());
  // The bytes are shared (read only) and outlive the original.
  EXPECT_EQ(copy.getResponseBlob(), original->getResponseBlob());
  delete original;
  EXPECT_EQ(copy.getStatus(), CRevokation::REVOKED);
  EXPECT_EQ(copy.getResponseHexStr(), U("090807"));
  // The copied certificate is the intermediate, so its issuer is the root.
  EXPECT_EQ(copy.getResponseCert()->getIssuerCN(), U("Test Root CA"));

  // Assignment over a record with bytes frees them; self-assignment keeps everything.
  unsigned char other[] = {1};
  CRevokation target(U("x"), other, 1);
  target = copy;
  EXPECT_EQ(target.getResponseHexStr(), U("090807"));
  // Assignment also duplicates the certificate rather than sharing it.
  EXPECT_NE(target.getResponseCert(), copy.getResponseCert());
  CRevokation& same = target;
  // Self-assignment through a reference must keep both the bytes and the certificate.
  target = same;
  EXPECT_EQ(target.getResponseHexStr(), U("090807"));
  ASSERT_NE(target.getResponseCert(), nullptr);
}

TEST(OcspRequestCacheEntry, BytesAndCopies) {
  unsigned char bytes[] = {0x30, 0x00};
  // A negative length leaves the entry with no bytes and a length of 0.
  const COcspRequestCacheEntry negative(U("k"), U("u"), wxDateTime::Now(), bytes, -5, true);
  EXPECT_EQ(negative.getOR_length(), 0);
  EXPECT_EQ(negative.getOR_bytes(), nullptr);

  const wxDateTime before = wxDateTime::Now();
  const COcspRequestCacheEntry empty(static_cast<COcspRequestCacheEntry*>(nullptr));
  EXPECT_TRUE(empty.getPublickey().empty());
  EXPECT_TRUE(empty.getUrl().empty());
  EXPECT_FALSE(empty.isEnabled());
  EXPECT_EQ(empty.getOR_bytes(), nullptr);
  // The null-source constructor stamps the current time, bracketed here by the readings taken
  // before and after.
  EXPECT_GE(empty.getTimestamp(), before);
  EXPECT_LE(empty.getTimestamp(), wxDateTime::Now());

  const wxDateTime made(wxLongLong(1234567000));
  auto* original = new COcspRequestCacheEntry(U("key"), U("http://ocsp"), made, bytes, 2, true);
  COcspRequestCacheEntry copy(original);
  EXPECT_EQ(copy.getTimestamp(), made);
  EXPECT_TRUE(copy.isEnabled());
  COcspRequestCacheEntry assigned(U("old"), U("old"), wxDateTime::Now(), bytes, 1, false);
  assigned = *original;
  // The original is deleted before reading, showing that the assigned entry's bytes do not depend
  // on its lifetime.
  delete original;
  ASSERT_EQ(assigned.getOR_length(), 2);
  EXPECT_EQ(assigned.getOR_bytes()[0], 0x30);
  EXPECT_EQ(assigned.getPublickey(), U("key"));
  EXPECT_EQ(copy.getUrl(), U("http://ocsp"));
  COcspRequestCacheEntry& same = assigned;
  // Self-assignment keeps the two bytes.
  assigned = same;
  EXPECT_EQ(assigned.getOR_length(), 2);
}

}  // namespace
