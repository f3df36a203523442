// The signed-data family on inputs made by openssl cms and openssl ts: structure of every kind of
// SignedData, signer records as the certificate fields read them, certificates, CRLs and attribute
// certificates byte for byte, signed values, timestamp tokens, content, the signature check over
// bytes and file ranges, PKCS#1 digests, and the bounded ASN.1 reader.

#include <vesk/certfields.h>
#include <vesk/pkcs7.h>

#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::cmsFile;
using testutil::cmsPath;
using testutil::cmsTime;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::sameBytes;

namespace {

using testutil::bytes;
using testutil::size;
using testutil::text;

// A scratch buffer as large as the blob, with a guard zone behind it that must stay untouched.
struct Scratch {
  // Every byte, the requested capacity and the 64 guard bytes behind it alike, starts as the fill
  // byte 0xA5. A write past the capacity is seen only if it leaves some other value there.
  explicit Scratch(size_t capacity) : capacity(capacity), data(capacity + 64, '\xA5') {}
  unsigned char* start() { return reinterpret_cast<unsigned char*>(data.data()); }
  // Only the guard zone is scanned: the search starts at index `capacity`, and npos means every
  // guard byte still holds the fill. Bytes inside the capacity are not checked here.
  bool tailIntact() const { return data.find_first_not_of('\xA5', capacity) == std::string::npos; }
  size_t capacity;
  std::string data;
};

// Item `index` through one of the extraction functions; checks that the caller's pointer stays and
// nothing is written past the blob's length.
using Extractor = int (*)(const unsigned char*, int, int, unsigned char**, int*);
// The capacity is the blob's own size, since any item copied out of the blob can be no longer than
// the blob. The call must fill the caller's buffer in place, so the pointer has to come back
// unchanged. On failure the length must be reset to 0, and the result is a marker string such as
// "<rc N>". Comparisons of expected and actual strings then show the code instead of bytes.
std::string extract(Extractor fn, const std::string& p7, int index, int* code = nullptr) {
  Scratch scratch(p7.size());
  unsigned char* pointer = scratch.start();
  // -1 as the starting value makes a function that leaves the length untouched on failure fail the
  // EXPECT_EQ(len, 0) below.
  int len = -1;
  const int rc = fn(bytes(p7), size(p7), index, &pointer, &len);
  EXPECT_EQ(pointer, scratch.start());
  EXPECT_TRUE(scratch.tailIntact());
  if (code) *code = rc;
  if (rc != 0) {
    EXPECT_EQ(len, 0);
    return "<rc " + std::to_string(rc) + ">";
  }
  return scratch.data.substr(0, static_cast<size_t>(len));
}

// The raw digest bytes from `openssl dgst -<md> -binary` over the named CMS test input: 32 bytes
// for "sha256", 20 for "sha1".
std::string opensslDigest(const std::string& md, const std::string& file) {
  return testutil::openssl({"dgst", "-" + md, "-binary", cmsPath(file)});
}

// ---- structure

struct Shape {
  const char* file;
  // Each field is the value expected from the count function of the same name. version is -1 and
  // every count is VESK_E_PARSE for inputs that are no SignedData.
  int version, timestamp, signers, certs, crls, attrCerts, signedAttrCerts;
};

// Prints only the file name, so a failed case names the input instead of a row of numbers.
std::ostream& operator<<(std::ostream& os, const Shape& s) { return os << s.file; }

class Structure : public ::testing::TestWithParam<Shape> {};

// The two timestamp questions go through different functions but must give the same answer for
// every input.
TEST_P(Structure, CountsAsOpensslMadeThem) {
  const Shape& s = GetParam();
  const std::string p7 = cmsFile(s.file);
  EXPECT_EQ(PKCS7_GetVersion(bytes(p7), size(p7)), s.version);
  EXPECT_EQ(PKCS7_IsTimestamp(bytes(p7), size(p7)), s.timestamp);
  EXPECT_EQ(sslPKCS7_IsTimestamp(bytes(p7), size(p7)), s.timestamp);
  EXPECT_EQ(PKCS7_GetSignerCertNum(bytes(p7), size(p7)), s.signers);
  EXPECT_EQ(PKCS7_GetCertNum(bytes(p7), size(p7)), s.certs);
  EXPECT_EQ(PKCS7_GetCRLNum(bytes(p7), size(p7)), s.crls);
  EXPECT_EQ(PKCS7_GetAttrCertNum(bytes(p7), size(p7)), s.attrCerts);
  EXPECT_EQ(PKCS7_GetSignedAttrCertNum(bytes(p7), size(p7)), s.signedAttrCerts);
}

// token.tst is the only timestamp token here (version 3, three certificates). resp.tsr and
// data.txt are not SignedData: version -1 and VESK_E_PARSE from each count. Test names come from
// caseName over the file name.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7Family, Structure,
    ::testing::Values(
        Shape{"detached.p7s", 1, 0, 1, 2, 0, 0, 0}, Shape{"cades.p7s", 1, 0, 1, 2, 0, 0, 0},
        Shape{"attached.p7m", 1, 0, 1, 2, 0, 0, 0}, Shape{"noattr.p7s", 1, 0, 1, 1, 0, 0, 0},
        Shape{"ec.p7s", 1, 0, 1, 2, 0, 0, 0}, Shape{"keyid.p7s", 3, 0, 1, 2, 0, 0, 0},
        Shape{"keyid-missing.p7s", 3, 0, 1, 1, 0, 0, 0}, Shape{"nocerts.p7s", 1, 0, 1, 0, 0, 0, 0},
        Shape{"two.p7s", 1, 0, 2, 3, 0, 0, 0}, Shape{"crls.p7s", 1, 0, 1, 3, 2, 0, 0},
        Shape{"attr.p7s", 1, 0, 1, 2, 0, 1, 0}, Shape{"signed-attr.p7s", 1, 0, 1, 2, 0, 0, 1},
        Shape{"v2.p7s", 2, 0, 1, 2, 0, 0, 0}, Shape{"v4.p7s", 4, 0, 1, 2, 0, 0, 0},
        Shape{"v5.p7s", 5, 0, 1, 2, 0, 0, 0}, Shape{"ber.p7m", 1, 0, 1, 2, 0, 0, 0},
        Shape{"padded.p7s", 1, 0, 1, 2, 0, 0, 0}, Shape{"token.tst", 3, 1, 1, 3, 0, 0, 0},
        Shape{"resp.tsr", -1, 0, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE},
        Shape{"data.txt", -1, 0, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE, VESK_E_PARSE}),
    [](const ::testing::TestParamInfo<Shape>& info) { return testutil::caseName(info.param.file); });

// A null pointer with a positive length, a zero or negative length, and a blob one byte short are
// all refused. The version getter answers -1 and the count getters answer VESK_E_PARSE.
TEST(Pkcs7Family, NoBytesAreNoSignedData) {
  EXPECT_EQ(PKCS7_GetVersion(nullptr, 10), -1);
  EXPECT_EQ(PKCS7_GetSignerCertNum(nullptr, 0), VESK_E_PARSE);
  const std::string p7 = cmsFile("detached.p7s");
  EXPECT_EQ(PKCS7_GetCertNum(bytes(p7), 0), VESK_E_PARSE);
  EXPECT_EQ(PKCS7_GetCertNum(bytes(p7), -5), VESK_E_PARSE);
  // Cut short, it is no SignedData any more.
  EXPECT_EQ(PKCS7_GetVersion(bytes(p7), size(p7) - 1), -1);
}

// ---- signer records

struct SignerCase {
  const char* file;
  int index;
  // The name passed to pkiDer to load the certificate whose issuer and serial the record must
  // carry.
  const char* cert;  // the PKI certificate the record names; nullptr: it names none
};

// Prints "file#index", since one file can hold several signer records.
std::ostream& operator<<(std::ostream& os, const SignerCase& c) { return os << c.file << "#" << c.index; }

class SignerRecord : public ::testing::TestWithParam<SignerCase> {};

// The record is read through PKCS7_GetSignerCert and compared field by field with the certificate:
// the issuer name and serial as CERT_S_* reads them from the record must equal what CERT_getIssuer
// and CERT_getSerialNum read from the DER certificate. Where no certificate is named, both record
// getters must return nullptr.
TEST_P(SignerRecord, NamesTheCertificateAsItsFieldsReadIt) {
  const SignerCase& c = GetParam();
  const std::string record = extract(PKCS7_GetSignerCert, cmsFile(c.file), c.index);
  if (!c.cert) {
    EXPECT_EQ(CERT_S_getIssuerName(bytes(record), size(record)), nullptr);
    EXPECT_EQ(CERT_S_getSerial(bytes(record), size(record)), nullptr);
    return;
  }
  const std::string cert = pkiDer(c.cert);
  EXPECT_EQ(text(CERT_S_getIssuerName(bytes(record), size(record))),
            text(CERT_getIssuer(bytes(cert), size(cert))));
  EXPECT_EQ(text(CERT_S_getSerial(bytes(record), size(record))),
            text(CERT_getSerialNum(bytes(cert), size(cert))));
}

// openssl writes the SignerInfos in DER order: the EC signer comes first in two.p7s.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7Family, SignerRecord,
    ::testing::Values(SignerCase{"detached.p7s", 0, "signer"}, SignerCase{"ec.p7s", 0, "signer-ec"},
                      SignerCase{"keyid.p7s", 0, "signer"}, SignerCase{"keyid-missing.p7s", 0, nullptr},
                      SignerCase{"two.p7s", 0, "signer-ec"}, SignerCase{"two.p7s", 1, "signer"},
                      SignerCase{"ber.p7m", 0, "signer"}),
    [](const ::testing::TestParamInfo<SignerCase>& info) {
      // File and index are joined before caseName, e.g. two.p7s and 1 give caseName("two.p7s_1"),
      // so the two records of one file get distinct names.
      return testutil::caseName(std::string(info.param.file) + "_" + std::to_string(info.param.index));
    });

// two.p7s has two signers, so 2 is one past the last; -1 and 1000 fall outside too. Each gives
// VESK_PKCS7_E_NO_ITEM.
TEST(Pkcs7Family, SignerIndexOutsideTheListIsNoItem) {
  const std::string p7 = cmsFile("two.p7s");
  for (int index : {-1, 2, 1000}) {
    int code = 0;
    extract(PKCS7_GetSignerCert, p7, index, &code);
    EXPECT_EQ(code, VESK_PKCS7_E_NO_ITEM) << index;
  }
}

// A null output pointer, a pointer to null, and a null length are each VESK_E_ARGUMENT. The second
// call also resets the length from 7 to 0.
TEST(Pkcs7Family, MissingPointersAreArguments) {
  const std::string p7 = cmsFile("detached.p7s");
  int len = 7;
  unsigned char* nowhere = nullptr;
  EXPECT_EQ(PKCS7_GetCert(bytes(p7), size(p7), 0, nullptr, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetCert(bytes(p7), size(p7), 0, &nowhere, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(len, 0);
  Scratch scratch(p7.size());
  unsigned char* pointer = scratch.start();
  EXPECT_EQ(PKCS7_GetCert(bytes(p7), size(p7), 0, &pointer, nullptr), VESK_E_ARGUMENT);
}

// ---- certificates, CRLs, attribute certificates

TEST(Pkcs7Family, CertificatesCrlsAndAttributeCertificatesComeOutByteForByte) {
  // crls.p7s carries three certificates and two CRLs, so CRL index 2 below is one past the end.
  const std::string crls = cmsFile("crls.p7s");
  // openssl writes the set in DER order (inter before signer); root was appended.
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, crls, 0), pkiDer("inter")));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, crls, 1), pkiDer("signer")));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, crls, 2), pkiDer("root")));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCRL, crls, 0), testutil::readFile(pkiPath("www/inter.crl"))));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCRL, crls, 1), testutil::readFile(pkiPath("www/root.crl"))));
  int code = 0;
  extract(PKCS7_GetCRL, crls, 2, &code);
  EXPECT_EQ(code, VESK_PKCS7_E_NO_ITEM);

  // The same attribute certificate, pkiDer("attr"), is read back from both lists: the plain one of
  // attr.p7s and the signed one of signed-attr.p7s.
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetAttrCert, cmsFile("attr.p7s"), 0), pkiDer("attr")));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetSignedAttrCert, cmsFile("signed-attr.p7s"), 0), pkiDer("attr")));
  // The attribute certificate is no X.509 certificate: the certificate list leaves it out.
  const std::string attr = cmsFile("attr.p7s");
  // attr.p7s counts two certificates and one attribute certificate (see its Shape), so indexes 0
  // and 1 are still inter and signer.
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, attr, 0), pkiDer("inter")));
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, attr, 1), pkiDer("signer")));
  // BER input with indefinite lengths.
  EXPECT_TRUE(sameBytes(extract(PKCS7_GetCert, cmsFile("ber.p7m"), 1), pkiDer("signer")));
}

// ---- whole lists in one call

// The items of one list, taken whole by PKCS7_GetItems; "<rc N>" as the only item on failure.
std::vector<std::string> listed(const std::string& p7, int list) {
  // The first call passes no buffer and no length array, and asks only for the total byte count
  // and the item count. On failure both must come back zeroed. The second call gets a buffer of
  // exactly `total` bytes.
  int64_t total = -1;
  int count = -1;
  const int rc = PKCS7_GetItems(bytes(p7), size(p7), list, nullptr, &total, nullptr, &count);
  if (rc != 0) {
    EXPECT_EQ(total, 0);
    EXPECT_EQ(count, 0);
    return {"<rc " + std::to_string(rc) + ">"};
  }
  Scratch buffer(static_cast<size_t>(total));
  // count + 1 slots all set to -7: the extra slot must stay -7, proving no more lengths were
  // written than items reported.
  std::vector<int> lengths(static_cast<size_t>(count) + 1, -7);  // one more, that must stay
  int64_t filled = total;
  int items = count;
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), list, buffer.start(), &filled, lengths.data(), &items), 0);
  EXPECT_EQ(filled, total);
  EXPECT_EQ(items, count);
  EXPECT_TRUE(buffer.tailIntact());
  EXPECT_EQ(lengths.back(), -7);
  std::vector<std::string> out;
  size_t at = 0;
  // The items arrive back to back in the buffer and are split by their lengths. Lengths {3, 5},
  // for example, give substr(0, 3) and substr(3, 5), leaving at = 8, which must equal total.
  for (int i = 0; i < items; ++i) {
    out.push_back(buffer.data.substr(at, static_cast<size_t>(lengths[static_cast<size_t>(i)])));
    at += static_cast<size_t>(lengths[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(at, static_cast<size_t>(total));
  return out;
}

// The items of one list, one call per item as the one-item function hands them out.
std::vector<std::string> oneByOne(const std::string& p7, int list) {
  // The signer list and the digest-OID list both have one entry per signer, so both are counted
  // with PKCS7_GetSignerCertNum. The default branch covers the signed attribute certificates.
  const int count = [&] {
    switch (list) {
      case VESK_PKCS7_LIST_SIGNERS:
      case VESK_PKCS7_LIST_DIGEST_OIDS:
        return PKCS7_GetSignerCertNum(bytes(p7), size(p7));
      case VESK_PKCS7_LIST_CERTS:
        return PKCS7_GetCertNum(bytes(p7), size(p7));
      case VESK_PKCS7_LIST_CRLS:
        return PKCS7_GetCRLNum(bytes(p7), size(p7));
      case VESK_PKCS7_LIST_ATTR_CERTS:
        return PKCS7_GetAttrCertNum(bytes(p7), size(p7));
      default:
        return PKCS7_GetSignedAttrCertNum(bytes(p7), size(p7));
    }
  }();
  // The failure has the same "<rc N>" form as in listed(), so WholeList also checks that the
  // whole-list call and the count call fail with the same code.
  if (count < 0) return {"<rc " + std::to_string(count) + ">"};
  // Indexed by the list constant, so the order has to follow those constants' values. Slot 0 is
  // never used, and the digest-OID list never reaches the array because of the branch below.
  const Extractor extractors[] = {nullptr,      PKCS7_GetSignerCert, PKCS7_GetCert,
                                  PKCS7_GetCRL, PKCS7_GetAttrCert,   PKCS7_GetSignedAttrCert};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    // The digest-OID list has no extractor: each signer's OID is taken as text from
    // PKCS7_GetHashAlgo, and a null answer becomes "".
    if (list == VESK_PKCS7_LIST_DIGEST_OIDS) {
      const char* oid = PKCS7_GetHashAlgo(bytes(p7), size(p7), i, nullptr);
      out.push_back(oid ? oid : "");
    } else {
      out.push_back(extract(extractors[list], p7, i));
    }
  }
  return out;
}

class WholeList : public ::testing::TestWithParam<const char*> {};

// Each of the six lists must come out of PKCS7_GetItems with the same items, in the same order, as
// the per-item calls give. That holds for failing inputs too, through the shared "<rc N>" form.
TEST_P(WholeList, HoldsWhatTheOneItemCallsHandOut) {
  const std::string p7 = cmsFile(GetParam());
  for (int list :
       {VESK_PKCS7_LIST_SIGNERS, VESK_PKCS7_LIST_CERTS, VESK_PKCS7_LIST_CRLS, VESK_PKCS7_LIST_ATTR_CERTS,
        VESK_PKCS7_LIST_SIGNED_ATTR_CERTS, VESK_PKCS7_LIST_DIGEST_OIDS}) {
    SCOPED_TRACE(list);
    const auto whole = listed(p7, list);
    const auto single = oneByOne(p7, list);
    ASSERT_EQ(whole.size(), single.size());
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(sameBytes(whole[i], single[i])) << i;
  }
  // Every signer's certificate index and code, as PKCS7_GetSignerCertIndex gives them.
  int count = 0;
  // The first call passes no arrays and only asks for the count. It must succeed exactly when the
  // signer count succeeds.
  const int rc = PKCS7_GetSignerCertIndexes(bytes(p7), size(p7), nullptr, nullptr, &count);
  ASSERT_EQ(rc == 0, PKCS7_GetSignerCertNum(bytes(p7), size(p7)) >= 0);
  if (rc != 0) return;
  // Both arrays start at -9, so an entry the call leaves unwritten is caught by the per-signer
  // comparison below.
  std::vector<int> indexes(static_cast<size_t>(count), -9), codes(static_cast<size_t>(count), -9);
  ASSERT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), size(p7), indexes.data(), codes.data(), &count), 0);
  for (int i = 0; i < count; ++i) {
    int index = -9;
    // The code stored for each signer must equal what PKCS7_GetSignerCertIndex returns for that
    // signer, and the stored index must equal the index it writes.
    EXPECT_EQ(codes[static_cast<size_t>(i)], PKCS7_GetSignerCertIndex(bytes(p7), size(p7), i, &index)) << i;
    EXPECT_EQ(indexes[static_cast<size_t>(i)], index) << i;
  }
}

// resp.tsr is not SignedData; it is listed so that the failure paths of the two forms are compared
// as well.
INSTANTIATE_TEST_SUITE_P(Pkcs7Family, WholeList,
                         ::testing::Values("detached.p7s", "two.p7s", "crls.p7s", "attr.p7s",
                                           "signed-attr.p7s", "keyid.p7s", "keyid-missing.p7s", "nocerts.p7s",
                                           "ber.p7m", "padded.p7s", "token.tst", "resp.tsr"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return testutil::caseName(info.param);
                         });

// crls.p7s holds three certificates, so a short buffer or a short length array can each be tried
// on its own.
TEST(Pkcs7Family, WholeListThatDoesNotFitIsNotWritten) {
  const std::string p7 = cmsFile("crls.p7s");
  int64_t total = 0;
  int count = 0;
  ASSERT_EQ(PKCS7_GetItems(bytes(p7), size(p7), VESK_PKCS7_LIST_CERTS, nullptr, &total, nullptr, &count), 0);
  ASSERT_EQ(count, 3);
  // One byte short, then one length short: what is needed comes back, nothing is written.
  for (const auto& [room, entries] : {std::pair<int64_t, int>{total - 1, 3}, {total, 2}}) {
    Scratch buffer(static_cast<size_t>(room));
    std::vector<int> lengths(3, -7);
    // This local `size` hides testutil::size, which is why the call below names testutil::size
    // explicitly.
    int64_t size = room;
    int items = entries;
    EXPECT_EQ(PKCS7_GetItems(bytes(p7), testutil::size(p7), VESK_PKCS7_LIST_CERTS, buffer.start(), &size,
                             lengths.data(), &items),
              VESK_E_CAPACITY);
    EXPECT_EQ(size, total);
    EXPECT_EQ(items, 3);
    EXPECT_EQ(buffer.data.find_first_not_of('\xA5'), std::string::npos);
    EXPECT_EQ(lengths, std::vector<int>(3, -7));
  }
  // A capacity of 0 signers against the one signer present: VESK_E_CAPACITY, with the needed
  // count, 1, written back.
  std::vector<int> indexes(1), codes(1);
  int signers = 0;
  EXPECT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), size(p7), indexes.data(), codes.data(), &signers),
            VESK_E_CAPACITY);
  EXPECT_EQ(signers, 1);
}

TEST(Pkcs7Family, WholeListArguments) {
  const std::string p7 = cmsFile("detached.p7s");
  int64_t total = 0;
  int count = 0;
  std::vector<int> lengths(4);
  unsigned char buffer[8];
  // List numbers 0 and 8 both lie outside the valid lists, so each is refused as an argument and
  // not as a parse failure.
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), 0, nullptr, &total, nullptr, &count), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), 8, nullptr, &total, nullptr, &count), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), VESK_PKCS7_LIST_CERTS, nullptr, nullptr, nullptr, &count),
            VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), VESK_PKCS7_LIST_CERTS, nullptr, &total, nullptr, nullptr),
            VESK_E_ARGUMENT);
  // A buffer without a length array is refused, even though the capacity is positive.
  total = 8;
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7), VESK_PKCS7_LIST_CERTS, buffer, &total, nullptr, &count),
            VESK_E_ARGUMENT);
  // A negative capacity is refused, and both outputs are zeroed.
  total = -1;
  count = 4;
  EXPECT_EQ(
      PKCS7_GetItems(bytes(p7), size(p7), VESK_PKCS7_LIST_CERTS, buffer, &total, lengths.data(), &count),
      VESK_E_ARGUMENT);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PKCS7_GetItems(nullptr, 10, VESK_PKCS7_LIST_CERTS, nullptr, &total, nullptr, &count),
            VESK_E_ARGUMENT);
  // A blob cut by one byte is a parse failure and not an argument error.
  EXPECT_EQ(PKCS7_GetItems(bytes(p7), size(p7) - 1, VESK_PKCS7_LIST_CERTS, nullptr, &total, nullptr, &count),
            VESK_E_PARSE);

  int signers = 1;
  int index = 0;
  EXPECT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), size(p7), &index, nullptr, &signers), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), size(p7), nullptr, nullptr, nullptr), VESK_E_ARGUMENT);
  // Here a zero blob length is VESK_E_ARGUMENT, whereas PKCS7_GetCertNum answers VESK_E_PARSE to
  // the same length.
  EXPECT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), 0, nullptr, nullptr, &signers), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetSignerCertIndexes(bytes(p7), size(p7) - 1, nullptr, nullptr, &signers), VESK_E_PARSE);
  EXPECT_EQ(signers, 0);
}

// ---- digest algorithms

struct DigestCase {
  const char* md;
  const char* oid;
};

std::ostream& operator<<(std::ostream& os, const DigestCase& c) { return os << c.md; }

class DigestAlgorithm : public ::testing::TestWithParam<DigestCase> {};

// Each input md-<md>.p7s was signed with that digest. Its signer 0 must name the matching OID with
// status 0, and its signed digest must equal openssl's digest of data.txt byte for byte.
TEST_P(DigestAlgorithm, IsTheOidOfTheSignersDigest) {
  const std::string p7 = cmsFile(std::string("md-") + GetParam().md + ".p7s");
  int status = -99;
  EXPECT_EQ(text(PKCS7_GetHashAlgo(bytes(p7), size(p7), 0, &status)), GetParam().oid);
  EXPECT_EQ(status, 0);
  // The signed digest has that algorithm's length.
  int len = 0;
  const unsigned char* digest = PKCS7_GetHashValue(bytes(p7), size(p7), &len);
  ASSERT_NE(digest, nullptr);
  EXPECT_TRUE(sameBytes(std::string(reinterpret_cast<const char*>(digest), static_cast<size_t>(len)),
                        opensslDigest(GetParam().md, "data.txt")));
}

// The OIDs are in the dotted text form that PKCS7_GetHashAlgo returns. Test names are the md
// names.
INSTANTIATE_TEST_SUITE_P(Pkcs7Family, DigestAlgorithm,
                         ::testing::Values(DigestCase{"sha1", "1.3.14.3.2.26"},
                                           DigestCase{"md5", "1.2.840.113549.2.5"},
                                           DigestCase{"ripemd160", "1.3.36.3.2.1"},
                                           DigestCase{"sha224", "2.16.840.1.101.3.4.2.4"},
                                           DigestCase{"sha256", "2.16.840.1.101.3.4.2.1"},
                                           DigestCase{"sha384", "2.16.840.1.101.3.4.2.2"},
                                           DigestCase{"sha512", "2.16.840.1.101.3.4.2.3"}),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.md; });

TEST(Pkcs7Family, DigestAlgorithmOfNoSignerIsNull) {
  const std::string p7 = cmsFile("detached.p7s");
  int status = 0;
  // detached.p7s has a single signer, so index 1 is no item.
  EXPECT_EQ(PKCS7_GetHashAlgo(bytes(p7), size(p7), 1, &status), nullptr);
  EXPECT_EQ(status, VESK_PKCS7_E_NO_ITEM);
  // A length of 10 cuts the blob, which is a parse failure. The last call shows the status pointer
  // may be null.
  EXPECT_EQ(PKCS7_GetHashAlgo(bytes(p7), 10, 0, &status), nullptr);
  EXPECT_EQ(status, VESK_E_PARSE);
  EXPECT_EQ(PKCS7_GetHashAlgo(nullptr, 0, 0, nullptr), nullptr);
}

// ---- signed values

TEST(Pkcs7Family, SignedDigestAndSigningTimeAreSigner0sAttributes) {
  const std::string detached = cmsFile("detached.p7s");
  int len = 0;
  // The signed digest is signer 0's messageDigest attribute and must equal the stored SHA-256 of
  // data.txt. The signing time is compared with the time recorded for that file.
  const unsigned char* digest = PKCS7_GetHashValue(bytes(detached), size(detached), &len);
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest), static_cast<size_t>(len)),
            cmsFile("data.sha256"));
  EXPECT_EQ(PKCS7_GetSigningTime(bytes(detached), size(detached)), cmsTime("detached"));
  const std::string ec = cmsFile("ec.p7s");
  EXPECT_EQ(PKCS7_GetSigningTime(bytes(ec), size(ec)), cmsTime("ec"));

  const std::string noattr = cmsFile("noattr.p7s");
  // noattr.p7s carries no signed attributes, so there is no digest to hand out: the result is null
  // and the length is reset from 5 to 0. The signing time reads as VESK_TIME_ABSENT, as it does
  // for a null blob.
  len = 5;
  EXPECT_EQ(PKCS7_GetHashValue(bytes(noattr), size(noattr), &len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(PKCS7_GetSigningTime(bytes(noattr), size(noattr)), VESK_TIME_ABSENT);
  EXPECT_EQ(PKCS7_GetSigningTime(nullptr, 0), VESK_TIME_ABSENT);
}

// ---- content

TEST(Pkcs7Family, ContentOfEnvelopingSignaturesOnly) {
  using GetData = int (*)(const unsigned char*, int, unsigned char*, unsigned int*);
  // Once without, once with the structures parsed before by other questions about the same bytes.
  const auto askBefore = [](const std::string& p7, bool ask) {
    if (!ask) return;
    PKCS7_GetVersion(bytes(p7), size(p7));
    sslPKCS7_IsTimestamp(bytes(p7), size(p7));
  };
  // Four rounds: each of the two content getters, both with and without the earlier questions
  // about the same bytes.
  for (const bool asked : {false, true})
    for (GetData fn : {PKCS7_GetData, sslPKCS7_GetData}) {
      for (const char* file : {"attached.p7m", "ber.p7m"}) {
        const std::string p7 = cmsFile(file);
        askBefore(p7, asked);
        unsigned int len = 0;
        // A null buffer asks only for the content length, which must equal the size of data.txt.
        ASSERT_EQ(fn(bytes(p7), size(p7), nullptr, &len), 0) << file;
        ASSERT_EQ(len, cmsFile("data.txt").size()) << file;
        // 16 spare fill bytes follow the content and must stay untouched after the copy.
        std::string out(len + 16, '\xA5');
        EXPECT_EQ(fn(bytes(p7), size(p7), reinterpret_cast<unsigned char*>(out.data()), &len), 0);
        EXPECT_EQ(out.substr(0, len), cmsFile("data.txt"));
        EXPECT_EQ(out.substr(len), std::string(16, '\xA5'));
        // One byte too little room: nothing is written.
        std::string small(len + 16, '\xA5');
        // One byte less than needed: VESK_E_CAPACITY, with the buffer left entirely as filled.
        unsigned int capacity = len - 1;
        EXPECT_EQ(fn(bytes(p7), size(p7), reinterpret_cast<unsigned char*>(small.data()), &capacity),
                  VESK_E_CAPACITY);
        EXPECT_EQ(small, std::string(len + 16, '\xA5'));
      }
      const std::string detached = cmsFile("detached.p7s");
      askBefore(detached, asked);
      // A detached signature has no content: VESK_PKCS7_E_NO_CONTENT, with the length reset from
      // 99 to 0. Plain text is a parse failure, and a null length pointer is an argument error.
      unsigned int len = 99;
      EXPECT_EQ(fn(bytes(detached), size(detached), nullptr, &len), VESK_PKCS7_E_NO_CONTENT);
      EXPECT_EQ(len, 0u);
      const std::string garbage = cmsFile("data.txt");
      EXPECT_EQ(fn(bytes(garbage), size(garbage), nullptr, &len), VESK_E_PARSE);
      EXPECT_EQ(fn(bytes(detached), size(detached), nullptr, nullptr), VESK_E_ARGUMENT);
    }
}

// ---- timestamps

TEST(Pkcs7Family, TimestampTokenGivesItsTstInfoImprintAndTime) {
  const std::string token = cmsFile("token.tst");
  Scratch scratch(token.size());
  unsigned char* pointer = scratch.start();
  unsigned int len = 0;
  // Success here is 1, not 0. The TSTInfo is copied into the caller's buffer, whose pointer must
  // come back unchanged.
  ASSERT_EQ(PKCS7_GetTimestampBlob(bytes(token), size(token), &pointer, &len), 1);
  EXPECT_EQ(pointer, scratch.start());
  EXPECT_TRUE(scratch.tailIntact());
  const std::string tstInfo = scratch.data.substr(0, len);
  // openssl reads the same bytes as a TSTInfo.
  testutil::TempDir dir;
  testutil::writeFile(dir.file("tst.der"), tstInfo);
  // openssl must parse the extracted bytes as DER and show the OID the test expects, so the blob
  // is a whole TSTInfo and not a fragment.
  EXPECT_NE(testutil::openssl({"asn1parse", "-inform", "DER", "-in", dir.file("tst.der")})
                .find("1.3.6.1.4.1.99999.2.1"),
            std::string::npos);

  int hashLen = 0;
  // The imprint and time getters take the TSTInfo bytes, not the token. The imprint must equal the
  // SHA-256 of data.txt, and the time the one recorded for the token.
  const unsigned char* imprint = PKCS7_GetTimestampHashValue(bytes(tstInfo), size(tstInfo), &hashLen);
  ASSERT_NE(imprint, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(imprint), static_cast<size_t>(hashLen)),
            cmsFile("data.sha256"));
  EXPECT_EQ(PKCS7_GetTimestampDateTime(bytes(tstInfo), size(tstInfo)), cmsTime("token"));

  const std::string detached = cmsFile("detached.p7s");
  pointer = scratch.start();
  len = 5;
  // A signature that is no timestamp gives 0 and a length of 0, and so does a null output pointer.
  EXPECT_EQ(PKCS7_GetTimestampBlob(bytes(detached), size(detached), &pointer, &len), 0);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(PKCS7_GetTimestampBlob(bytes(token), size(token), nullptr, &len), 0);
  // Given the whole token instead of its TSTInfo, the imprint is null with a length of 0, and the
  // time is absent.
  EXPECT_EQ(PKCS7_GetTimestampHashValue(bytes(token), size(token), &hashLen), nullptr);
  EXPECT_EQ(hashLen, 0);
  EXPECT_EQ(PKCS7_GetTimestampDateTime(bytes(token), size(token)), VESK_TIME_ABSENT);
}

// ---- the signature algorithm of signer 0

struct PssCase {
  const char* file;
  int pss;
};

std::ostream& operator<<(std::ostream& os, const PssCase& c) { return os << c.file; }

class PssSignature : public ::testing::TestWithParam<PssCase> {};

TEST_P(PssSignature, TellsRsassaPssFromTheSignerInfo) {
  const std::string p7 = cmsFile(GetParam().file);
  // Only signer 0's signature algorithm decides the answer: 1 for RSASSA-PSS, 0 otherwise,
  // including for inputs that are not SignedData.
  EXPECT_EQ(PKCS7_IsRSASSA_PSS_Signature(bytes(p7), size(p7)), GetParam().pss);
}

// two.p7s: signer 0 is the PKCS#1 v1.5 one, so the answer is 0 whatever signer 1 is.
INSTANTIATE_TEST_SUITE_P(Pkcs7Family, PssSignature,
                         ::testing::Values(PssCase{"pss.p7s", 1}, PssCase{"pss-ber.p7s", 1},
                                           PssCase{"detached.p7s", 0}, PssCase{"ec.p7s", 0},
                                           PssCase{"two.p7s", 0}, PssCase{"md-sha3-256.p7s", 0},
                                           PssCase{"token.tst", 0}, PssCase{"data.txt", 0}),
                         [](const ::testing::TestParamInfo<PssCase>& info) {
                           return testutil::caseName(info.param.file);
                         });

// A null pointer and a length of 0 or -1 each answer 0.
TEST(Pkcs7Family, PssAnswerNeverReadsPastTheLength) {
  const std::string p7 = cmsFile("pss.p7s");
  EXPECT_EQ(PKCS7_IsRSASSA_PSS_Signature(nullptr, 100), 0);
  EXPECT_EQ(PKCS7_IsRSASSA_PSS_Signature(bytes(p7), 0), 0);
  EXPECT_EQ(PKCS7_IsRSASSA_PSS_Signature(bytes(p7), -1), 0);
  // Every cut copy lives in a buffer of exactly its length, so the sanitizer sees any overread.
  for (size_t cut : {size_t{1}, size_t{2}, p7.size() / 2, p7.size() - 1}) {
    // A fresh vector of exactly `cut` bytes, so any read past the given length leaves its
    // allocation.
    std::vector<unsigned char> head(p7.begin(), p7.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(PKCS7_IsRSASSA_PSS_Signature(head.data(), static_cast<int>(head.size())), 0) << cut;
  }
}

// ---- verification

struct VerifyCase {
  const char* name;
  const char* file;
  // A named file that is empty is passed as null too, since the test only checks content.empty().
  const char* content;  // a file of the inputs, "" for none (NULL), "tampered" for changed data
  int expected;
};

std::ostream& operator<<(std::ostream& os, const VerifyCase& c) { return os << c.name; }

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// "tampered" flips the low bit of byte 3 of data.txt. A named file is read as it is, and "" leaves
// the content empty. Empty content is passed as a null pointer with length 17.
TEST_P(Verify, ChecksTheSignatureOverTheRightContent) {
  const VerifyCase& c = GetParam();
  const std::string p7 = cmsFile(c.file);
  std::string content;
  const unsigned char* contentPtr = nullptr;
  int contentLen = 0;
  if (std::string(c.content) == "tampered") {
    content = cmsFile("data.txt");
    content[3] ^= 1;
  } else if (*c.content) {
    content = cmsFile(c.content);
  }
  if (!content.empty()) {
    contentPtr = bytes(content);
    contentLen = size(content);
  } else {
    contentLen = 17;  // a length without bytes is no content
  }
  EXPECT_EQ(sslCMS_Verify(bytes(p7), size(p7), contentPtr, contentLen), c.expected);
}

// The enveloping inputs carry their own content, so given bytes are ignored: tampered or absent
// content still verifies. The token and the timestamp response verify with no content at all, and
// plain text is a parse failure.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7Family, Verify,
    ::testing::Values(
        VerifyCase{"detached", "detached.p7s", "data.txt", 0},
        VerifyCase{"detached_tampered", "detached.p7s", "tampered", VESK_PKCS7_E_SIGNATURE},
        VerifyCase{"detached_without_content", "detached.p7s", "", VESK_PKCS7_E_NO_CONTENT},
        VerifyCase{"cades", "cades.p7s", "data.txt", 0}, VerifyCase{"ec", "ec.p7s", "data.txt", 0},
        VerifyCase{"keyid", "keyid.p7s", "data.txt", 0},
        VerifyCase{"keyid_missing_certificate", "keyid-missing.p7s", "data.txt", VESK_PKCS7_E_SIGNATURE},
        VerifyCase{"nocerts", "nocerts.p7s", "data.txt", VESK_PKCS7_E_SIGNATURE},
        VerifyCase{"noattr", "noattr.p7s", "data.txt", 0},
        VerifyCase{"noattr_tampered", "noattr.p7s", "tampered", VESK_PKCS7_E_SIGNATURE},
        VerifyCase{"noattr_ec", "noattr-ec.p7s", "data.txt", 0},
        VerifyCase{"noattr_ec_tampered", "noattr-ec.p7s", "tampered", VESK_PKCS7_E_SIGNATURE},
        VerifyCase{"two", "two.p7s", "data.txt", 0},
        VerifyCase{"signed_attribute_certificate", "signed-attr.p7s", "data.txt", 0},
        VerifyCase{"padded", "padded.p7s", "data.txt", 0}, VerifyCase{"md5", "md-md5.p7s", "data.txt", 0},
        VerifyCase{"attached_ignores_given_bytes", "attached.p7m", "tampered", 0},
        VerifyCase{"attached_without_content", "attached.p7m", "", 0}, VerifyCase{"ber", "ber.p7m", "", 0},
        VerifyCase{"token", "token.tst", "", 0}, VerifyCase{"timestamp_response", "resp.tsr", "", 0},
        VerifyCase{"garbage", "data.txt", "data.txt", VESK_E_PARSE}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

TEST(Pkcs7Family, VerifyWithoutSignedDataBytes) {
  // A null blob is an argument error for both entry points, whatever length comes with it.
  EXPECT_EQ(sslCMS_Verify(nullptr, 0, nullptr, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_Verify(nullptr, 12), VESK_E_ARGUMENT);
  // Empty content is content: it simply does not match.
  const std::string p7 = cmsFile("detached.p7s");
  // A null pointer with length 0 is the empty content, whose digest does not match:
  // VESK_PKCS7_E_SIGNATURE. A negative length counts as no content.
  EXPECT_EQ(sslCMS_Verify(bytes(p7), size(p7), nullptr, 0), VESK_PKCS7_E_SIGNATURE);
  EXPECT_EQ(sslCMS_Verify(bytes(p7), size(p7), bytes(p7), -1), VESK_PKCS7_E_NO_CONTENT);
}

TEST(Pkcs7Family, VerifyWithADigestNobodyKnowsIsNoVerdict) {
  // Every SHA-256 OID of the signature (digestAlgorithms and the SignerInfo) made into one that
  // names no digest: the signature cannot be judged, which is no verdict that it does not verify;
  // under the leak checker this also shows that nothing is left behind.
  std::string p7 = cmsFile("detached.p7s");
  const std::string sha256 = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01";
  int replaced = 0;
  // The last byte of each match becomes 0x7F. The OID text then ends in an arc of 127, as the
  // final check shows. The search resumes one byte past each match.
  for (size_t at = p7.find(sha256); at != std::string::npos; at = p7.find(sha256, at + 1), ++replaced)
    p7[at + sha256.size() - 1] = '\x7F';
  // Exactly two matches must be changed; otherwise the signature would still name SHA-256
  // somewhere.
  ASSERT_EQ(replaced, 2);
  const std::string content = cmsFile("data.txt");
  EXPECT_EQ(sslCMS_Verify(bytes(p7), size(p7), bytes(content), size(content)), VESK_PKCS7_E_UNSUPPORTED);
  // The file-based check must give the same VESK_PKCS7_E_UNSUPPORTED as the in-memory one.
  EXPECT_EQ(sslCMS_VerifyFile(bytes(p7), size(p7), cmsPath("data.txt").c_str(), nullptr, 0),
            VESK_PKCS7_E_UNSUPPORTED);
  int status = 0;
  EXPECT_EQ(text(PKCS7_GetHashAlgo(bytes(p7), size(p7), 0, &status)), "2.16.840.1.101.3.4.2.127");
}

TEST(Pkcs7Family, VerifyEnvelopingNeedsItsOwnContent) {
  for (const char* file : {"attached.p7m", "ber.p7m", "token.tst", "resp.tsr"}) {
    const std::string p7 = cmsFile(file);
    // An enveloping signature or a timestamp needs no content from outside, so PKCS7_Verify, which
    // takes no content, can check it.
    EXPECT_EQ(PKCS7_Verify(bytes(p7), size(p7)), 0) << file;
  }
  const std::string detached = cmsFile("detached.p7s");
  EXPECT_EQ(PKCS7_Verify(bytes(detached), size(detached)), VESK_PKCS7_E_NO_CONTENT);
  const std::string garbage = cmsFile("data.txt");
  EXPECT_EQ(PKCS7_Verify(bytes(garbage), size(garbage)), VESK_E_PARSE);
}

struct ContentFileCase {
  const char* name;
  const char* file;
  // Flat pairs of numbers; the call is given size/2 as the range count.
  std::vector<int64_t> ranges;
  int expected;
};

std::ostream& operator<<(std::ostream& os, const ContentFileCase& c) { return os << c.name; }

class VerifyFile : public ::testing::TestWithParam<ContentFileCase> {};

TEST_P(VerifyFile, ReadsTheContentFromTheFile) {
  const ContentFileCase& c = GetParam();
  const std::string p7 = cmsFile("big.p7s");
  // An empty file name stands for a path that does not exist.
  const std::string path = *c.file ? cmsPath(c.file) : cmsPath("no-such-file");
  EXPECT_EQ(sslCMS_VerifyFile(bytes(p7), size(p7), path.c_str(), c.ranges.empty() ? nullptr : c.ranges.data(),
                              static_cast<int>(c.ranges.size() / 2)),
            c.expected);
}

// The ranges {0, 1000, 1064, 2999000} leave bytes 1000 to 1063 out. Starting the second range at
// 1063 takes in one gap byte and fails the signature. Raising its second number by one reaches
// past the file and gives VESK_PKCS7_E_FILE. With no ranges, the whole file, gap included, is
// hashed and fails.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7Family, VerifyFile,
    ::testing::Values(
        ContentFileCase{"whole_file", "big.bin", {}, 0},
        ContentFileCase{"two_ranges_around_a_gap", "ranges.bin", {0, 1000, 1064, 2999000}, 0},
        ContentFileCase{
            "ranges_one_byte_off", "ranges.bin", {0, 1000, 1063, 2999000}, VESK_PKCS7_E_SIGNATURE},
        ContentFileCase{"whole_file_with_gap", "ranges.bin", {}, VESK_PKCS7_E_SIGNATURE},
        ContentFileCase{"range_past_the_end", "ranges.bin", {0, 1000, 1064, 2999001}, VESK_PKCS7_E_FILE},
        ContentFileCase{"negative_offset", "ranges.bin", {-1, 1000}, VESK_E_ARGUMENT},
        ContentFileCase{"missing_file", "", {}, VESK_PKCS7_E_FILE}),
    [](const ::testing::TestParamInfo<ContentFileCase>& info) { return info.param.name; });

TEST(Pkcs7Family, VerifyFileOfEnvelopingSignatureReadsNoFile) {
  const std::string p7 = cmsFile("attached.p7m");
  // An enveloping signature is checked over its own content: a missing file still gives 0. A null
  // path and a negative range count are refused even so.
  EXPECT_EQ(sslCMS_VerifyFile(bytes(p7), size(p7), cmsPath("no-such-file").c_str(), nullptr, 0), 0);
  EXPECT_EQ(sslCMS_VerifyFile(bytes(p7), size(p7), nullptr, nullptr, 0), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCMS_VerifyFile(bytes(p7), size(p7), cmsPath("big.bin").c_str(), nullptr, -1), VESK_E_ARGUMENT);
}

struct DigestVerifyCase {
  const char* name;
  const char* file;
  // Its name is passed to openssl dgst, so it must be a name that command accepts.
  const char* md;  // the digest the caller computed over data.txt
  int digestId;
  bool tampered;  // one bit of that digest flipped
  int expected;
};

std::ostream& operator<<(std::ostream& os, const DigestVerifyCase& c) { return os << c.name; }

class VerifyDigest : public ::testing::TestWithParam<DigestVerifyCase> {};

TEST_P(VerifyDigest, SettlesTheCheckOnlyWhereTheDigestSuffices) {
  const DigestVerifyCase& c = GetParam();
  const std::string p7 = cmsFile(c.file);
  std::string digest = opensslDigest(c.md, "data.txt");
  // Flipping the low bit of the first byte gives the digest of some other content.
  if (c.tampered) digest[0] ^= 1;
  EXPECT_EQ(sslCMS_VerifyDigest(bytes(p7), size(p7), c.digestId, bytes(digest), size(digest)), c.expected);
}

// When the digest given is not the signer's own (sha512 for a SHA-256 signer), or the signer's
// digest is md5 or sha224, or the EC signer has no signed attributes, the result is
// VESK_PKCS7_E_NEED_CONTENT. A 20-byte SHA-1 digest passed with the id that the SHA-256 cases use
// is refused as an argument. Enveloping inputs ignore a tampered digest.
INSTANTIATE_TEST_SUITE_P(
    Pkcs7Family, VerifyDigest,
    ::testing::Values(
        DigestVerifyCase{"sha256", "detached.p7s", "sha256", 4, false, 0},
        DigestVerifyCase{"sha256_other_content", "detached.p7s", "sha256", 4, true, VESK_PKCS7_E_SIGNATURE},
        DigestVerifyCase{"sha1", "md-sha1.p7s", "sha1", 1, false, 0},
        DigestVerifyCase{"sha384", "md-sha384.p7s", "sha384", 5, false, 0},
        DigestVerifyCase{"sha512", "md-sha512.p7s", "sha512", 6, false, 0},
        DigestVerifyCase{"two_signers", "two.p7s", "sha256", 4, false, 0},
        DigestVerifyCase{"keyid", "keyid.p7s", "sha256", 4, false, 0},
        DigestVerifyCase{"keyid_missing_certificate", "keyid-missing.p7s", "sha256", 4, false,
                         VESK_PKCS7_E_SIGNATURE},
        DigestVerifyCase{"signer_digests_otherwise", "detached.p7s", "sha512", 6, false,
                         VESK_PKCS7_E_NEED_CONTENT},
        DigestVerifyCase{"md5", "md-md5.p7s", "md5", 3, false, VESK_PKCS7_E_NEED_CONTENT},
        DigestVerifyCase{"sha224", "md-sha224.p7s", "sha224", 0, false, VESK_PKCS7_E_NEED_CONTENT},
        DigestVerifyCase{"without_signed_attributes", "noattr.p7s", "sha256", 4, false, 0},
        DigestVerifyCase{"without_signed_attributes_other_content", "noattr.p7s", "sha256", 4, true,
                         VESK_PKCS7_E_SIGNATURE},
        DigestVerifyCase{"without_signed_attributes_ec", "noattr-ec.p7s", "sha256", 4, false,
                         VESK_PKCS7_E_NEED_CONTENT},
        DigestVerifyCase{"digest_of_another_length", "detached.p7s", "sha1", 4, false, VESK_E_ARGUMENT},
        DigestVerifyCase{"enveloping_checks_its_own_content", "attached.p7m", "sha256", 4, true, 0},
        DigestVerifyCase{"timestamp_response", "resp.tsr", "sha256", 4, true, 0},
        DigestVerifyCase{"garbage", "data.txt", "sha256", 4, false, VESK_E_PARSE}),
    [](const ::testing::TestParamInfo<DigestVerifyCase>& info) { return info.param.name; });

TEST(Pkcs7Family, ChangedSignedAttributeFailsEveryFormOfTheCheck) {
  // One digit of the signingTime changed: messageDigest still matches the content, the signature
  // over the attributes no longer verifies.
  const std::string good = cmsFile("detached.p7s");
  const std::string signingTime = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x05\x31";
  const size_t at = good.find(signingTime);
  ASSERT_NE(at, std::string::npos);
  std::string changed = good;
  // After the matched bytes come 1 for the SET length and 2 for the UTCTime tag and length. Offset
  // 11 inside YYMMDDHHMMSSZ is the second seconds digit, and flipping its low bit keeps it a
  // digit.
  changed[at + signingTime.size() + 1 + 2 + 11] ^= 1;  // SET length, UTCTime header, a seconds digit
  const std::string content = cmsFile("data.txt");
  const std::string digest = opensslDigest("sha256", "data.txt");
  // The cast gives both braced entries the same type, const std::string*, so the initializer list
  // can be deduced.
  for (const std::string* p7 : {&good, static_cast<const std::string*>(&changed)}) {
    // The untouched signature must pass all three forms of the check, and the changed one must
    // fail all three with VESK_PKCS7_E_SIGNATURE.
    const int expected = p7 == &good ? 0 : VESK_PKCS7_E_SIGNATURE;
    EXPECT_EQ(sslCMS_Verify(bytes(*p7), size(*p7), bytes(content), size(content)), expected);
    EXPECT_EQ(sslCMS_VerifyFile(bytes(*p7), size(*p7), cmsPath("data.txt").c_str(), nullptr, 0), expected);
    EXPECT_EQ(sslCMS_VerifyDigest(bytes(*p7), size(*p7), 4, bytes(digest), size(digest)), expected);
  }
}

TEST(Pkcs7Family, VerifyDigestWithoutBytes) {
  const std::string p7 = cmsFile("detached.p7s");
  const std::string digest = opensslDigest("sha256", "data.txt");
  // A null blob, a null digest of claimed length 32, and a digest of length 0 are each argument
  // errors.
  EXPECT_EQ(sslCMS_VerifyDigest(nullptr, 0, 4, bytes(digest), size(digest)), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCMS_VerifyDigest(bytes(p7), size(p7), 4, nullptr, 32), VESK_E_ARGUMENT);
  EXPECT_EQ(sslCMS_VerifyDigest(bytes(p7), size(p7), 4, bytes(digest), 0), VESK_E_ARGUMENT);
}

// ---- PKCS#1

TEST(Pkcs7Family, Pkcs1DigestIsRecoveredWithTheSignersKey) {
  const std::string cert = pkiDer("signer");
  // Raw PKCS#1 signatures over data.txt. The recovered digest must equal the stored digest file,
  // and the algorithm id must be the one paired with it here.
  for (const auto& [md, id] : std::vector<std::pair<std::string, int>>{{"sha256", 4}, {"sha1", 1}}) {
    const std::string sig = cmsFile("data.sig-" + md);
    int len = -1, algo = -1;
    const unsigned char* digest =
        GetHashFromPKCS1Signature(bytes(sig), size(sig), bytes(cert), size(cert), &len, &algo);
    ASSERT_NE(digest, nullptr) << md;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest), static_cast<size_t>(len)),
              cmsFile("data." + md));
    EXPECT_EQ(algo, id);
  }
  const std::string sig = cmsFile("data.sig-sha256");
  std::string damaged = sig;
  // Flipping one bit of byte 100 damages the signature value.
  damaged[100] ^= 0x40;
  struct {
    std::string sig, cert;
  } failures[] = {
      {sig, pkiDer("inter")}, {sig, pkiDer("signer-ec")}, {damaged, cert}, {sig, "garbage"}, {"", cert}};
  for (const auto& f : failures) {
    int len = -1, algo = -1;
    EXPECT_EQ(GetHashFromPKCS1Signature(bytes(f.sig), size(f.sig), bytes(f.cert), size(f.cert), &len, &algo),
              nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(algo, 0);
  }
}

// ---- ASN.1 classes

TEST(Asn1Reader, UnwrapsATimestampResponseToItsToken) {
  const std::string resp = cmsFile("resp.tsr");
  // The walk goes: top item, its first child (the status), the child's next sibling (the token).
  // Type 16 is the ASN.1 SEQUENCE tag number.
  CASN1 reader(bytes(resp), resp.size());
  DBs top, status, token;
  ASSERT_TRUE(reader.GetFirstItem(&top));
  EXPECT_EQ(reader.getType(&top), 16);
  ASSERT_TRUE(reader.GetNextSubItem(&top, &status));
  EXPECT_EQ(reader.getType(&status), 16);
  ASSERT_TRUE(reader.GetNextItem(&status, &token));
  // The sibling's bytes, header included, must be exactly the token.tst file.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(token.data), token.len), cmsFile("token.tst"));
  DBs after;
  // The token is the last child, so nothing follows it inside the response.
  EXPECT_FALSE(reader.GetNextItem(&token, &after));
}

struct DerCase {
  const char* name;
  std::string der;
  bool first, sub, next;  // which of the three steps succeed
};

std::ostream& operator<<(std::ostream& os, const DerCase& c) { return os << c.name; }

class Asn1Steps : public ::testing::TestWithParam<DerCase> {};

// Three steps in order: the first item, its first child, and that child's next sibling. A step is
// tried only if the one before it succeeded.
TEST_P(Asn1Steps, StayInsideTheirParentAndTheBuffer) {
  const DerCase& c = GetParam();
  CASN1 reader(bytes(c.der), c.der.size());
  DBs top, child, next;
  ASSERT_EQ(reader.GetFirstItem(&top), c.first);
  if (!c.first) {
    // A failed first step leaves a cursor whose type reads as -1.
    EXPECT_EQ(reader.getType(&top), -1);
    return;
  }
  ASSERT_EQ(reader.GetNextSubItem(&top, &child), c.sub);
  if (!c.sub) return;
  // Copied from the default-constructed cursor, so a failed GetNextItem must leave next's data
  // pointer as it was.
  const DBs before = next;
  EXPECT_EQ(reader.GetNextItem(&child, &next), c.next);
  if (!c.next) {
    EXPECT_EQ(next.data, before.data);
  }
}

using namespace std::string_literals;
// next_only_in_trailing_bytes has a sibling only after the parent's end, and GetNextItem must not
// reach it. child_longer_than_parent fails at the child step. Five length octets, huge lengths,
// indefinite lengths, multi-octet tags and cut input all fail at the first step.
INSTANTIATE_TEST_SUITE_P(
    Asn1Reader, Asn1Steps,
    ::testing::Values(
        DerCase{"two_children", "\x30\x06\x02\x01\x05\x02\x01\x06"s, true, true, true},
        DerCase{"one_child", "\x30\x03\x02\x01\x05"s, true, true, false},
        DerCase{"next_only_in_trailing_bytes", "\x30\x03\x02\x01\x05\x02\x01\x06"s, true, true, false},
        DerCase{"child_longer_than_parent", "\x30\x03\x02\x05\x05\x02\x01\x06"s, true, false, false},
        DerCase{"empty_sequence", "\x30\x00"s, true, false, false},
        DerCase{"primitive", "\x02\x01\x05"s, true, false, false},
        DerCase{"long_form", "\x30\x81\x03\x02\x01\x05"s, true, true, false},
        DerCase{"four_length_octets", "\x30\x84\x00\x00\x00\x03\x02\x01\x05"s, true, true, false},
        DerCase{"five_length_octets", "\x30\x85\x00\x00\x00\x00\x03\x02\x01\x05"s, false, false, false},
        DerCase{"huge_length", "\x30\x84\xff\xff\xff\xff\x02\x01\x05"s, false, false, false},
        DerCase{"indefinite_length", "\x30\x80\x02\x01\x05\x00\x00"s, false, false, false},
        DerCase{"multi_octet_tag", "\x1f\x81\x01\x00"s, false, false, false},
        DerCase{"truncated_header", "\x30"s, false, false, false},
        DerCase{"truncated_content", "\x30\x05\x02\x01"s, false, false, false},
        DerCase{"empty", ""s, false, false, false}),
    [](const ::testing::TestParamInfo<DerCase>& info) { return info.param.name; });

TEST(Asn1Reader, RejectsCursorsThatDoNotStandOnItsBytes) {
  const std::string der = "\x30\x06\x02\x01\x05\x02\x01\x06"s;
  CASN1 reader(bytes(der), der.size());
  DBs top;
  ASSERT_TRUE(reader.GetFirstItem(&top));
  // A cursor with the top item's address but a wrong length, and one with equal bytes at another
  // address, are both refused, as is a default cursor. The reader accepts only cursors over its
  // own buffer.
  DBs wrongLength = top;
  wrongLength.len = 5;
  DBs outside = top;
  const std::string other = der;
  outside.data = bytes(other);
  DBs none;
  DBs cursor;
  for (const DBs* item : {&wrongLength, &outside, &none}) {
    EXPECT_EQ(reader.getType(item), -1);
    EXPECT_FALSE(reader.GetNextSubItem(item, &cursor));
    EXPECT_FALSE(reader.GetNextItem(item, &cursor));
  }
  const unsigned char* content = nullptr;
  uint32_t contentLen = 0;
  // The content starts two bytes in, past the tag and the one-byte length, and is 6 bytes long.
  // getTag gives the whole tag byte, 0x30, where getType gave the number 16.
  ASSERT_TRUE(reader.getContent(&top, &content, &contentLen));
  EXPECT_EQ(content, bytes(der) + 2);
  EXPECT_EQ(contentLen, 6u);
  EXPECT_EQ(reader.getTag(&top), 0x30);
}

TEST(Asn1Reader, SignedDataViewNamesEachSignersAlgorithms) {
  struct {
    const char* file;
    const char* signature;
    const char* digest;
  } cases[] = {{"detached.p7s", "1.2.840.113549.1.1.1", "2.16.840.1.101.3.4.2.1"},
               {"ec.p7s", "1.2.840.10045.4.3.3", "2.16.840.1.101.3.4.2.2"}};
  for (const auto& c : cases) {
    const std::string p7 = cmsFile(c.file);
    // The parsed view names signer 0's signature and digest algorithms as dotted OIDs. Each file
    // has exactly one signer, so indexes 1 and -1 give null.
    CAsn1_Pkcs7 parsed(bytes(p7), size(p7));
    ASSERT_NE(parsed.getSignedData(), nullptr) << c.file;
    ASSERT_EQ(parsed.getSignedData()->getSignerInfoNum(), 1);
    const CAsn1_Pkcs7_SignerInfo* info = parsed.getSignedData()->getSignerInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getSignatureAlgorithm()->getAlgorithm(), c.signature);
    EXPECT_STREQ(info->getDigestAlgorithm()->getAlgorithm(), c.digest);
    EXPECT_EQ(parsed.getSignedData()->getSignerInfo(1), nullptr);
    EXPECT_EQ(parsed.getSignedData()->getSignerInfo(-1), nullptr);
  }
  // A timestamp response and a null buffer both give no SignedData view.
  const std::string garbage = cmsFile("resp.tsr");
  EXPECT_EQ(CAsn1_Pkcs7(bytes(garbage), size(garbage)).getSignedData(), nullptr);
  EXPECT_EQ(CAsn1_Pkcs7(nullptr, 0).getSignedData(), nullptr);
}

}  // namespace
