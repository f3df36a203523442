// DSS items and their Base64 texts against OpenSSL's encoder; buffers that are copies, set from
// themselves, cleared; deep copies; the provider's append with no items, which writes nothing of
// its own but leaves a named output holding the document.

#include <veskapi/core/DSSCertItem.h>
#include <veskapi/core/SignatureProvider.h>

#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

using namespace veskapi::core;
using testutil::fileExists;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// EVP_EncodeBlock writes four characters for every started group of three bytes and then a NUL, so
// the buffer holds 4*((length+2)/3)+1 characters. The returned count leaves the NUL out, and the
// resize drops it. For length 5 that is 4*2+1 = 9 characters reserved and n = 8.
std::string opensslBase64(const unsigned char* data, size_t length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Lengths 0 to 300 cover every remainder modulo 3, so the cases with no, one and two '=' pad
// characters are all compared. The byte i*151+7 is cut to eight bits, giving varied values: i = 2
// gives 309, kept as 53.
TEST(Base64Encode, EveryLengthUpTo300AsOpenSsl) {
  std::vector<unsigned char> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 151 + 7);
  for (unsigned int n = 0; n <= 300; ++n)
    ASSERT_EQ(base64_encode(bytes.data(), n), opensslBase64(bytes.data(), n)) << n;
  // A null pointer with a nonzero length yields an empty text rather than reading memory.
  EXPECT_EQ(base64_encode(nullptr, 5), "");
}

// A null buffer reads as the empty string whatever length is given, so a cleared item compares
// equal to "".
std::string bytesOf(const unsigned char* data, int length) {
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : std::string();
}

// The three buffers of an item, through one table of getters and setters.
struct Buffer {
  // Used as the suffix of each instantiated test's name; the member pointers let one test body
  // drive the certificate, OCSP and CRL buffers alike.
  const char* name;
  unsigned char* (CDSSCertItem::*data)() const;
  int (CDSSCertItem::*length)() const;
  void (CDSSCertItem::*set)(unsigned char*, int);
  std::string (CDSSCertItem::*base64)() const;
};

class DSSCertItemBuffers : public ::testing::TestWithParam<Buffer> {
 protected:
  // The bytes the item currently holds, read through the parameter's getter pair.
  std::string held(const CDSSCertItem& item) const {
    const Buffer& b = GetParam();
    return bytesOf((item.*b.data)(), (item.*b.length)());
  }
};

TEST_P(DSSCertItemBuffers, SetCopiesReplacesAndClears) {
  const Buffer& b = GetParam();
  CDSSCertItem item;
  EXPECT_EQ((item.*b.data)(), nullptr);
  EXPECT_EQ((item.*b.base64)(), "");
  unsigned char first[] = {1, 2, 3, 4, 5};
  unsigned char second[] = {0xFF, 0xFE};
  (item.*b.set)(first, 5);
  // The item keeps its own copy, not the caller's pointer.
  EXPECT_NE((item.*b.data)(), first);
  (item.*b.set)(second, 2);
  // The change is made after the call, so the item's bytes would only change if it had kept the
  // caller's pointer.
  second[0] = 0;  // the caller's bytes stay the caller's
  EXPECT_EQ(held(item), std::string("\xFF\xFE", 2));
  // 0xFF 0xFE is 16 bits: two full sextets of 63 ('/'), then 111000 = 56 ('4') after zero padding,
  // then one '='.
  EXPECT_EQ((item.*b.base64)(), "//4=");
  EXPECT_EQ(first[0], 1);

  // From its own getter: the bytes are copied before the old buffer goes.
  (item.*b.set)((item.*b.data)() + 1, 1);
  // The source points one byte into the item's own buffer; the result only holds if set copies
  // before it frees the old buffer.
  EXPECT_EQ(held(item), "\xFE");
  (item.*b.set)((item.*b.data)(), (item.*b.length)());
  EXPECT_EQ(held(item), "\xFE");

  // Null data, zero length and negative length each clear the buffer. Setting two bytes first
  // makes each case start from a filled buffer.
  for (const auto& [data, length] :
       std::vector<std::pair<unsigned char*, int>>{{nullptr, 3}, {first, 0}, {first, -1}}) {
    (item.*b.set)(second, 2);
    (item.*b.set)(data, length);
    EXPECT_EQ((item.*b.data)(), nullptr);
    EXPECT_EQ((item.*b.length)(), 0);
    EXPECT_EQ((item.*b.base64)(), "");
  }
}

// The pointer constructor, the copy constructor and assignment each copy the signature index and
// the bytes into a buffer of their own.
TEST_P(DSSCertItemBuffers, CopiesAreDeep) {
  const Buffer& b = GetParam();
  unsigned char bytes[] = {9, 8, 7};
  CDSSCertItem original;
  original.SetSignatureIndex(4);
  (original.*b.set)(bytes, 3);
  CDSSCertItem byPointer(&original);
  CDSSCertItem byValue(original);
  CDSSCertItem assigned;
  assigned = original;
  assigned = assigned;  // self-assignment keeps the bytes
  for (const CDSSCertItem* copy : {&byPointer, &byValue, &assigned}) {
    EXPECT_EQ(copy->GetSignatureIndex(), 4);
    EXPECT_EQ(held(*copy), held(original));
    EXPECT_NE((copy->*b.data)(), (original.*b.data)());
  }
  (original.*b.set)(nullptr, 0);
  // Clearing the original leaves the copy's bytes intact, so the two share no storage.
  EXPECT_EQ(held(byValue), std::string("\x09\x08\x07", 3));
  // Constructing from a null pointer gives the defaults: index -1 and no bytes.
  CDSSCertItem fromNull(static_cast<CDSSCertItem*>(nullptr));
  EXPECT_EQ(fromNull.GetSignatureIndex(), -1);
  EXPECT_EQ(held(fromNull), "");
}

INSTANTIATE_TEST_SUITE_P(
    All, DSSCertItemBuffers,
    ::testing::Values(Buffer{"certificate", &CDSSCertItem::GetCertdata, &CDSSCertItem::GetCertdataLen,
                             &CDSSCertItem::SetCertdata, &CDSSCertItem::GetCertdataBase64String},
                      Buffer{"ocsp", &CDSSCertItem::GetOCSPRespdata, &CDSSCertItem::GetOCSPRespdataLen,
                             &CDSSCertItem::SetOCSPRespdata, &CDSSCertItem::GetOCSPRespdataBase64String},
                      Buffer{"crl", &CDSSCertItem::GetX509CRLdata, &CDSSCertItem::GetX509CRLdataLen,
                             &CDSSCertItem::SetX509CRLdata, &CDSSCertItem::GetX509CRLdataBase64String}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DSSCertItemList, OwningListDeletesItsItems) {
  CDSSCertItemList list;
  // With DeleteContents(true), removing a node also deletes its item, so DeleteNode frees one of
  // the three.
  list.DeleteContents(true);
  unsigned char bytes[] = {1};
  for (int i = 0; i < 3; ++i) {
    auto* item = new CDSSCertItem();
    item->SetCertdata(bytes, 1);
    list.Append(item);
  }
  list.DeleteNode(list.GetFirst());
  EXPECT_EQ(list.GetCount(), 2u);
  // The rest goes with the list (the sanitizer build reports a leak otherwise).
}

// A null verification result adds nothing and reports false, whether or not a list is given.
TEST(AddVerifyResultToDSSCertList, NullArgumentsAddNothing) {
  CDSSCertItemList list;
  EXPECT_FALSE(AddVerifyResultToDSSCertList(nullptr, &list));
  EXPECT_FALSE(AddVerifyResultToDSSCertList(nullptr, nullptr));
  EXPECT_TRUE(list.IsEmpty());
}

TEST(AppendDSSInformationToPDF, WithoutItemsNothingIsAppended) {
  TempDir dir;
  CSignatureProvider provider(wxS("tests"));
  const std::string in = testutil::onePagePdf(dir.path()), original = readFile(in);
  const wxString i = wxString::FromUTF8(in.c_str());
  CDSSCertItemList empty;
  // In place: the document stays as it is.
  for (CDSSCertItemList* list : {static_cast<CDSSCertItemList*>(nullptr), &empty}) {
    // Input and output name the same file, so the call works in place.
    const CSignatureStatus status = provider.AppendDSSInformationToPDF(i, i, list, true);
    EXPECT_EQ(status.getErrorCode(), 0);
    EXPECT_EQ(status.getSeverity(), 3);  // no resolver
    EXPECT_EQ(readFile(in), original);
  }
  // Another output receives the document, replacing what was there; nothing else is left.
  const std::string out = dir.file("out.pdf");
  // Earlier content in the output shows that the file is replaced, not appended to.
  writeFile(out, "an older output");
  EXPECT_EQ(
      provider.AppendDSSInformationToPDF(i, wxString::FromUTF8(out.c_str()), &empty, false).getErrorCode(),
      0);
  EXPECT_EQ(readFile(out), original);
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  // -A also lists hidden entries, so a stray temporary file in the directory would show up here.
  EXPECT_EQ(listing, "in.pdf\nout.pdf\n");
}

// The library's error code, -1 here for an index in a document without signatures, reaches the
// caller unchanged, and no output file is written.
TEST(AppendDSSInformationToPDF, LibraryCodePassesThrough) {
  TempDir dir;
  CSignatureProvider provider(wxS("tests"));
  const std::string in = testutil::onePagePdf(dir.path());
  CDSSCertItemList list;
  list.DeleteContents(true);
  unsigned char bytes[] = {0x30, 0x00};
  auto* item = new CDSSCertItem();
  item->SetCertdata(bytes, 2);
  item->SetSignatureIndex(0);  // the document has no signature
  list.Append(item);
  const wxString i = wxString::FromUTF8(in.c_str());
  EXPECT_EQ(
      provider.AppendDSSInformationToPDF(i, wxString::FromUTF8(dir.file("out.pdf").c_str()), &list, true)
          .getErrorCode(),
      -1);
  EXPECT_FALSE(fileExists(dir.file("out.pdf")));
  // Unchanged by the call.
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(item->GetSignatureIndex(), 0);
  EXPECT_EQ(item->GetCertdataLen(), 2);
}

}  // namespace
