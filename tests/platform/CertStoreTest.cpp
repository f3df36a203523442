// The certificate-store family: enveloped data made here and opened by openssl cms and the other
// way round, recipient records, the stores "MY" and "ADDRESSBOOK" of a directory key store made
// in the test, the codes of every failure, and output capacities that are never overrun.

#include <vesk/certfields.h>
#include <vesk/certstore.h>

#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::string_literals;
using testutil::ActiveKeyStore;
using testutil::keyFileOf;
using testutil::opensslDecrypt;
using testutil::opensslEncrypt;
using testutil::opensslPrint;
using testutil::pkiDer;
using testutil::pkiPem;

namespace {

using testutil::bytes;
using testutil::size;
using testutil::text;

// The ""s literal keeps the embedded NUL, so the content runs to its full length instead of
// stopping there; it also carries non-ASCII bytes, CR LF and a 0xff byte, so any text handling of
// the content would show in the round trips.
const std::string kContent =
    "Vertraulich: Gr\xc3\xbc\xc3\x9f"
    "e\r\n\0binary\xff tail"s;

// A buffer larger than the capacity the platform may use, so writes past it would show.
struct Guarded {
  // The string holds 64 guard bytes of 0xA5 beyond the capacity; a platform call is only ever told
  // about the first `capacity` bytes.
  explicit Guarded(size_t capacity) : capacity(capacity), data(capacity + 64, '\xA5') {}
  unsigned char* out() { return reinterpret_cast<unsigned char*>(data.data()); }
  // Checks only from `capacity` onward: a write inside the capacity is allowed, and any change in
  // the 64 guard bytes makes this false.
  bool tailIntact() const { return data.find_first_not_of('\xA5', capacity) == std::string::npos; }
  // The caller passes the length the platform reported; it is only used after a zero return code,
  // when that length is meaningful.
  std::string first(int n) const { return data.substr(0, static_cast<size_t>(n)); }
  size_t capacity;
  std::string data;
};

// Encrypts for PKI certificates through the platform.
std::string encrypt(const std::vector<std::string>& names, const std::string& content = kContent,
                    int* code = nullptr) {
  // The DER strings are kept in `ders` so that the pointers collected below stay valid until the
  // platform call returns.
  std::vector<std::string> ders;
  for (const auto& name : names) ders.push_back(pkiDer(name));
  std::vector<const unsigned char*> certs;
  std::vector<int> lengths;
  for (const auto& der : ders) {
    certs.push_back(bytes(der));
    lengths.push_back(size(der));
  }
  // The capacity counts the last certificate once per recipient, so a large certificate anywhere
  // but last may not fit. For instance, 3 names, a last DER of 900 bytes and 30 bytes of content
  // give 30 + 3 × (900 + 2000) = 8730 bytes.
  Guarded buffer(content.size() + names.size() * (ders.back().size() + 2000));
  // -1 marks that the platform never set the length.
  int outLen = -1;
  const int rc = CertStore_EncryptMsgMulti(certs.data(), lengths.data(), static_cast<int>(certs.size()),
                                           bytes(content), size(content), buffer.out(), &outLen);
  if (code) *code = rc;
  // Checked even on failure, since a refused call must not write past the capacity either.
  EXPECT_TRUE(buffer.tailIntact());
  // An empty result stands for any failure; callers that need the reason pass `code`.
  return rc == 0 ? buffer.first(outLen) : std::string();
}

std::vector<std::string> records(const std::string& message) {
  std::vector<std::string> out;
  // A failure code here is negative or zero, so the loop then runs no times and an empty list
  // comes back.
  const int count = PKCS7_GetCipherCertNum(bytes(message), size(message));
  for (int i = 0; i < count; ++i) {
    // Each record gets a fresh buffer of exactly the platform's record capacity.
    std::string buffer(VESK_CERTSTORE_RECORD_CAPACITY, '\0');
    unsigned char* where = reinterpret_cast<unsigned char*>(buffer.data());
    int len = 0;
    // The platform receives the buffer through a pointer to a pointer; `i` is streamed so a
    // failure names the record.
    EXPECT_EQ(PKCS7_GetCipherCert(bytes(message), size(message), i, &where, &len), 0) << i;
    // The platform must write into the caller's buffer, not replace the pointer with one of its
    // own.
    EXPECT_EQ(where, reinterpret_cast<unsigned char*>(buffer.data()));
    out.push_back(buffer.substr(0, static_cast<size_t>(len)));
  }
  return out;
}

std::string serialOf(const std::string& record) {
  // For a record that names its recipient by key identifier this text is "<null>", as the
  // key-identifier test expects.
  return text(CERT_S_getSerial(bytes(record), size(record)));
}

// A certificate whose name is longer than a record buffer holds: 180 units of 60 characters.
std::string bigCertificatePem() {
  // Each appended unit is "/OU=" plus 56 'a' and a four-digit number, so the 180 units add 180 ×
  // 64 = 11520 characters to the subject, enough for the DER to exceed 10000 bytes.
  std::string subject = "/C=DE/O=Test PKI";
  for (int i = 0; i < 180; ++i) subject += "/OU=" + std::string(56, 'a') + std::to_string(1000 + i);
  testutil::TempDir dir;
  bool ok = false;
  // A self-signed certificate made with crypt-carl's key, valid for one day; `ok` reports whether
  // the openssl run succeeded.
  testutil::openssl({"req", "-x509", "-new", "-key", testutil::pkiPath("crypt-carl.key"), "-subj", subject,
                     "-days", "1", "-out", dir.file("big.pem")},
                    &ok);
  EXPECT_TRUE(ok);
  // Empty on failure, after the expectation above has already marked the test failed.
  return ok ? testutil::readFile(dir.file("big.pem")) : std::string();
}

std::string pemToDer(const std::string& pem) {
  testutil::TempDir dir;
  testutil::writeFile(dir.file("c.pem"), pem);
  // openssl converts the PEM to DER through a temporary file that the TempDir owns.
  return testutil::openssl({"x509", "-in", dir.file("c.pem"), "-outform", "DER"});
}

// ---------------------------------------------------------------------------------------------
// Encryption, opened by openssl

TEST(CertStoreEncrypt, OneRecipientOpensWithOpensslAndHasTheAgreedForm) {
  const std::string anna = pkiDer("crypt-anna");
  // 10000 spare bytes are enough for the envelope around one certificate and the content.
  Guarded buffer(anna.size() + kContent.size() + 10000);
  int outLen = 0;
  ASSERT_EQ(
      CertStore_EncryptMsg(bytes(anna), size(anna), bytes(kContent), size(kContent), buffer.out(), &outLen),
      0);
  EXPECT_TRUE(buffer.tailIntact());
  const std::string message = buffer.first(outLen);

  bool ok = false;
  EXPECT_EQ(opensslDecrypt(message, "crypt-anna", "crypt-anna", &ok), kContent);
  EXPECT_TRUE(ok);
  // The printed structure shows the fields checked below: enveloped data, AES-256-CBC content
  // encryption, an RSA key transport, and a recipient named by issuer and serial.
  const std::string printed = opensslPrint(message);
  EXPECT_NE(printed.find("contentType: pkcs7-envelopedData"), std::string::npos);
  EXPECT_NE(printed.find("algorithm: aes-256-cbc"), std::string::npos);
  EXPECT_NE(printed.find("algorithm: rsaEncryption"), std::string::npos);
  EXPECT_NE(printed.find("d.issuerAndSerialNumber:"), std::string::npos);
  EXPECT_NE(printed.find("issuer: C=DE, O=Test PKI, CN=Test Issuing CA"), std::string::npos);
  EXPECT_NE(printed.find("serialNumber: 20481"), std::string::npos);  // 0x5001
  // DER: openssl's own re-encoding gives the same bytes.
  testutil::TempDir dir;
  testutil::writeFile(dir.file("m.der"), message);
  EXPECT_EQ(
      testutil::openssl({"cms", "-cmsout", "-inform", "DER", "-in", dir.file("m.der"), "-outform", "DER"}),
      message);
}

// Encrypted once for three recipients, the message must open for each of them.
TEST(CertStoreEncrypt, SeveralRecipientsEachOpenWithOpenssl) {
  const std::string message = encrypt({"crypt-anna", "crypt-bert", "crypt-carl"});
  ASSERT_FALSE(message.empty());
  for (const char* name : {"crypt-anna", "crypt-bert", "crypt-carl"}) {
    bool ok = false;
    EXPECT_EQ(opensslDecrypt(message, name, name, &ok), kContent) << name;
    EXPECT_TRUE(ok) << name;
  }
  // Starts true so that a failed openssl run visibly turns it false: "signer" is no recipient.
  bool ok = true;
  opensslDecrypt(message, "signer", "signer", &ok);
  EXPECT_FALSE(ok);
}

TEST(CertStoreEncrypt, RefusesBadArgumentsWithTheirCodes) {
  const std::string anna = pkiDer("crypt-anna");
  const std::string ec = pkiDer("signer-ec");
  const std::string junk = "not a certificate";
  std::vector<unsigned char> out(100000);
  // Each case passes exactly one bad argument, so the expected code belongs to that argument
  // alone.
  struct Case {
    const char* what;
    const unsigned char* cert;
    int certLen;
    const unsigned char* msg;
    int msgLen;
    unsigned char* out;
    int expected;
  } cases[] = {
      {"no certificate", nullptr, 10, bytes(kContent), size(kContent), out.data(), VESK_E_ARGUMENT},
      {"empty certificate", bytes(anna), 0, bytes(kContent), size(kContent), out.data(), VESK_E_ARGUMENT},
      {"no message", bytes(anna), size(anna), nullptr, 5, out.data(), VESK_E_ARGUMENT},
      {"empty message", bytes(anna), size(anna), bytes(kContent), 0, out.data(), VESK_E_ARGUMENT},
      {"negative length", bytes(anna), size(anna), bytes(kContent), -4, out.data(), VESK_E_ARGUMENT},
      {"no output", bytes(anna), size(anna), bytes(kContent), size(kContent), nullptr, VESK_E_ARGUMENT},
      {"garbage certificate", bytes(junk), size(junk), bytes(kContent), size(kContent), out.data(),
       VESK_E_PARSE},
      {"EC key", bytes(ec), size(ec), bytes(kContent), size(kContent), out.data(), VESK_CERTSTORE_E_KEY_TYPE},
  };
  // For each refused call, -7 must survive: a refused call leaves the output length untouched.
  for (const Case& c : cases) {
    int outLen = -7;
    EXPECT_EQ(CertStore_EncryptMsg(c.cert, c.certLen, c.msg, c.msgLen, c.out, &outLen), c.expected) << c.what;
    EXPECT_EQ(outLen, -7) << c.what;
  }
  const unsigned char* certs[] = {bytes(anna)};
  const int lengths[] = {size(anna)};
  int outLen = -7;
  // Counts of zero and below are refused before any certificate is read.
  for (int count : {0, -1}) {
    EXPECT_EQ(CertStore_EncryptMsgMulti(certs, lengths, count, bytes(kContent), size(kContent), out.data(),
                                        &outLen),
              VESK_E_ARGUMENT)
        << count;
  }
  // A null entry at the second position is refused, even though it is given a nonzero length.
  const unsigned char* withNull[] = {bytes(anna), nullptr};
  const int withNullLengths[] = {size(anna), 100};
  EXPECT_EQ(CertStore_EncryptMsgMulti(withNull, withNullLengths, 2, bytes(kContent), size(kContent),
                                      out.data(), &outLen),
            VESK_E_ARGUMENT);
  // `outLen` is shared by all the multi calls above, so this one check covers every one of them.
  EXPECT_EQ(outLen, -7);
}

// The multi-recipient capacity counts the last certificate only: a message whose other records
// are larger does not fit, and nothing is written beyond the capacity.
TEST(CertStoreEncrypt, OutputThatWouldNotFitIsRefused) {
  // The large self-signed certificate from bigCertificatePem, in DER.
  const std::string big = pemToDer(bigCertificatePem());
  ASSERT_GT(big.size(), 10000u);
  const std::string anna = pkiDer("crypt-anna");
  const unsigned char* certs[] = {bytes(big), bytes(anna)};
  const int lengths[] = {size(big), size(anna)};
  // Sized with the helper's formula for anna as the last certificate, which is too small for the
  // large record that comes first.
  Guarded small(kContent.size() + 2 * (anna.size() + 2000));
  int outLen = -7;
  EXPECT_EQ(
      CertStore_EncryptMsgMulti(certs, lengths, 2, bytes(kContent), size(kContent), small.out(), &outLen),
      VESK_E_CAPACITY);
  EXPECT_EQ(outLen, -7);
  EXPECT_TRUE(small.tailIntact());
  // The whole buffer, inside the capacity too, still holds only guard bytes: the refusal comes
  // before any output is written.
  EXPECT_EQ(small.data.find_first_not_of('\xA5'), std::string::npos);

  // With the large certificate last the capacity holds the message.
  const unsigned char* reversed[] = {bytes(anna), bytes(big)};
  const int reversedLengths[] = {size(anna), size(big)};
  // With the large certificate last, the same formula leaves room for both records.
  Guarded large(kContent.size() + 2 * (big.size() + 2000));
  EXPECT_EQ(CertStore_EncryptMsgMulti(reversed, reversedLengths, 2, bytes(kContent), size(kContent),
                                      large.out(), &outLen),
            0);
  EXPECT_TRUE(large.tailIntact());
}

// ---------------------------------------------------------------------------------------------
// Recipient records

TEST(CipherRecords, ListsTheRecipientsOfAnOpensslMessageInItsOrder) {
  // openssl gets the recipients in an order unlike the sorted one, so the listing must follow the
  // message and not the names.
  const std::string message = opensslEncrypt(kContent, {"crypt-carl", "crypt-anna", "crypt-bert"});
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(PKCS7_GetCipherCertNum(bytes(message), size(message)), 3);
  const std::vector<std::string> list = records(message);
  ASSERT_EQ(list.size(), 3u);
  // The first record must match what the cmsFirstRecord helper takes from the same message.
  EXPECT_EQ(list[0], testutil::cmsFirstRecord(message));
  std::vector<std::string> serials;
  for (const auto& record : list) {
    serials.push_back(serialOf(record));
    EXPECT_EQ(text(CERT_S_getIssuerName(bytes(record), size(record))),
              "countryName=DE, organizationName=Test PKI, commonName=Test Issuing CA");
    // Each record must appear byte for byte inside the message.
    EXPECT_NE(message.find(record), std::string::npos) << "a record is the message's own bytes";
  }
  // Records stand in the message in the order of their positions.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(message.find(list[i - 1]), message.find(list[i]));
  // Sorted, so the comparison does not rely on which name holds which serial.
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"5001", "5002", "5003"}));
}

TEST(CipherRecords, ReadsStreamedAndKeyIdentifierMessages) {
  const std::string streamed =
      opensslEncrypt(kContent, {"crypt-anna", "crypt-bert"}, {"-aes-256-cbc", "-stream"});
  ASSERT_FALSE(streamed.empty());
  // 0x80 as the first length octet is BER's indefinite length, which openssl's -stream output
  // uses.
  ASSERT_EQ(static_cast<unsigned char>(streamed[1]), 0x80) << "expected an indefinite length";
  const std::vector<std::string> list = records(streamed);
  ASSERT_EQ(list.size(), 2u);
  // Concatenated in list order, so this checks both the serials and their order: anna's record
  // first, then bert's.
  EXPECT_EQ(serialOf(list[0]) + serialOf(list[1]), "50015002");

  // -keyid makes openssl name the recipient by subject key identifier, which carries no issuer or
  // serial.
  const std::string byKeyId = opensslEncrypt(kContent, {"crypt-anna"}, {"-aes-256-cbc", "-keyid"});
  const std::vector<std::string> keyIdRecords = records(byKeyId);
  ASSERT_EQ(keyIdRecords.size(), 1u);
  EXPECT_EQ(serialOf(keyIdRecords[0]), "<null>");
}

TEST(CipherRecords, BadMessagesGiveCodes) {
  const std::string good = encrypt({"crypt-anna"});
  // A plain certificate in DER, which is no CMS message at all.
  const std::string signedData = testutil::readFile(testutil::pkiPath("crypt-anna.der"));
  testutil::TempDir dir;
  testutil::writeFile(dir.file("data"), kContent);
  // Signed data, a CMS content type other than enveloped data, which the record functions must
  // also refuse.
  const std::string signedMessage =
      testutil::openssl({"cms", "-sign", "-binary", "-nodetach", "-in", dir.file("data"), "-signer",
                         testutil::pkiPath("crypt-anna.pem"), "-inkey", testutil::pkiPath("crypt-anna.key"),
                         "-outform", "DER"});
  ASSERT_FALSE(signedMessage.empty());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "\x30\x82\xff\xff garbage that is no message"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"a certificate", signedData},
      {"signed data", signedMessage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PKCS7_GetCipherCertNum(bytes(c.bytes), size(c.bytes)), VESK_E_PARSE) << c.what;
    std::string buffer(VESK_CERTSTORE_RECORD_CAPACITY, '\0');
    unsigned char* where = reinterpret_cast<unsigned char*>(buffer.data());
    int len = -7;
    EXPECT_EQ(PKCS7_GetCipherCert(bytes(c.bytes), size(c.bytes), 0, &where, &len), VESK_E_PARSE) << c.what;
    // A parse failure leaves the output length untouched.
    EXPECT_EQ(len, -7);
  }
  // No message or a zero length gives a count of 0, not a parse code.
  EXPECT_EQ(PKCS7_GetCipherCertNum(nullptr, 0), 0);
  // Zero length counts as no message, even though the pointer is valid.
  EXPECT_EQ(PKCS7_GetCipherCertNum(bytes(good), 0), 0);
  std::string buffer(VESK_CERTSTORE_RECORD_CAPACITY, '\0');
  unsigned char* where = reinterpret_cast<unsigned char*>(buffer.data());
  unsigned char* none = nullptr;
  int len = 0;
  // `good` has one recipient, so index 1 is out of range just as -1 is.
  EXPECT_EQ(PKCS7_GetCipherCert(bytes(good), size(good), 1, &where, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetCipherCert(bytes(good), size(good), -1, &where, &len), VESK_E_ARGUMENT);
  // A pointer that points to null is refused, just as a null pointer is.
  EXPECT_EQ(PKCS7_GetCipherCert(bytes(good), size(good), 0, &none, &len), VESK_E_ARGUMENT);
  EXPECT_EQ(PKCS7_GetCipherCert(bytes(good), size(good), 0, nullptr, &len), VESK_E_ARGUMENT);
}

TEST(CipherRecords, RecordLargerThanItsBufferIsRefused) {
  const std::string bigPem = bigCertificatePem();
  testutil::TempDir dir;
  testutil::writeFile(dir.file("big.pem"), bigPem);
  testutil::writeFile(dir.file("data"), kContent);
  const std::string message = testutil::openssl({"cms", "-encrypt", "-binary", "-aes-256-cbc", "-in",
                                                 dir.file("data"), "-outform", "DER", dir.file("big.pem")});
  ASSERT_FALSE(message.empty());
  ASSERT_EQ(PKCS7_GetCipherCertNum(bytes(message), size(message)), 1);
  // Exactly the record capacity, with the guard bytes behind it.
  Guarded buffer(VESK_CERTSTORE_RECORD_CAPACITY);
  unsigned char* where = buffer.out();
  int len = -7;
  EXPECT_EQ(PKCS7_GetCipherCert(bytes(message), size(message), 0, &where, &len), VESK_E_CAPACITY);
  EXPECT_EQ(len, -7);
  // No byte was written, inside the capacity or beyond it.
  EXPECT_EQ(buffer.data.find_first_not_of('\xA5'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Stores

TEST(CertStoreStores, ListsMyAndTheAddressBookInNameOrder) {
  ActiveKeyStore store;
  // openssl encrypts the certificate of a protected file too: bert's lies beside it.
  store.addKeyFile("2-bert.p12", keyFileOf("crypt-bert", "geheim"));
  // The "my" store holds the certificate for the protected bert key file, while anna's key file
  // needs none beside it.
  store.addFile("my", "2-bert.pem", pkiPem("crypt-bert"));
  store.addKeyFile("1-anna.p12", keyFileOf("crypt-anna"));
  // File names set the order: a-carl, b-twin, c-broken, d-big, so the index cases below find carl
  // at 0 and twin at 1.
  store.addFile("addressbook", "b-twin.pem", pkiPem("crypt-twin"));
  store.addFile("addressbook", "a-carl.pem", pkiPem("crypt-carl"));
  store.addFile("addressbook", "c-broken.pem", "no certificate here");
  store.addFile("addressbook", "d-big.pem", bigCertificatePem());

  // Two certificates: anna's from her key file and bert's from the file beside his. Store names
  // are matched without regard to case.
  EXPECT_EQ(CertStore_GetCertNum("MY"), 2);
  EXPECT_EQ(CertStore_GetCertNum("my"), 2);
  // The unreadable and the oversized files are counted too; their failures show only when they are
  // fetched.
  EXPECT_EQ(CertStore_GetCertNum("ADDRESSBOOK"), 4);
  // A store name other than these two counts as empty.
  EXPECT_EQ(CertStore_GetCertNum("CA"), 0);
  EXPECT_EQ(CertStore_GetCertNum(nullptr), 0);

  const struct {
    const char* store;
    int index;
    int code;
    const char* cert;
  } cases[] = {
      {"MY", 0, 0, "crypt-anna"},
      {"MY", 1, 0, "crypt-bert"},
      {"ADDRESSBOOK", 0, 0, "crypt-carl"},
      {"AddressBook", 1, 0, "crypt-twin"},
      {"ADDRESSBOOK", 2, VESK_CERTSTORE_E_STORE, nullptr},
      {"ADDRESSBOOK", 3, VESK_E_CAPACITY, nullptr},
      {"ADDRESSBOOK", 4, VESK_E_ARGUMENT, nullptr},
      {"MY", -1, VESK_E_ARGUMENT, nullptr},
      {"CA", 0, VESK_E_ARGUMENT, nullptr},
  };
  for (const auto& c : cases) {
    Guarded buffer(VESK_CERTSTORE_RECORD_CAPACITY);
    unsigned char* where = buffer.out();
    int len = -7;
    EXPECT_EQ(CertStore_GetCert(c.store, c.index, &where, &len), c.code) << c.store << " " << c.index;
    // The platform writes into the given buffer and leaves the pointer as it was.
    EXPECT_EQ(where, buffer.out());
    EXPECT_TRUE(buffer.tailIntact());
    if (c.cert) {
      // The store hands out the certificate as DER, whether it was kept in a PEM file or a key
      // file.
      EXPECT_EQ(buffer.first(len), pkiDer(c.cert)) << c.store << " " << c.index;
    } else {
      EXPECT_EQ(len, -7);
    }
  }
}

TEST(CertStoreStores, MissingStoreIsEmpty) {
  testutil::TempDir dir;
  // The key store points to a folder that does not exist, so both stores count as empty.
  testutil::ScopedEnv env("VESKAPI_KEYSTORE", (dir.path() + "/nothing-here").c_str());
  EXPECT_EQ(CertStore_GetCertNum("MY"), 0);
  EXPECT_EQ(CertStore_GetCertNum("ADDRESSBOOK"), 0);
  std::string buffer(VESK_CERTSTORE_RECORD_CAPACITY, '\0');
  unsigned char* where = reinterpret_cast<unsigned char*>(buffer.data());
  int len = 0;
  // With no certificates, index 0 is out of range.
  EXPECT_EQ(CertStore_GetCert("MY", 0, &where, &len), VESK_E_ARGUMENT);
}

// ---------------------------------------------------------------------------------------------
// Decryption with the keys of "MY"

class CertStoreDecrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    // anna's key file is unprotected, so it opens without a passphrase.
    m_store.addKeyFile("1-anna.p12", keyFileOf("crypt-anna"));
    testutil::Pkcs12Spec bert = keyFileOf("crypt-bert", "geheim");
    // Set on bert's protected file, so no extra PEM file for him is added here as there is in the
    // store test.
    bert.plainCertificates = true;
    m_store.addKeyFile("2-bert.p12", bert);
    // carl is only in the address book, which holds no keys.
    m_store.addFile("addressbook", "carl.pem", pkiPem("crypt-carl"));
  }

  // Decrypts through the platform; the content, or the code in *code.
  std::string decrypt(const std::string& message, int* code) {
    // Sized to the message, since the decrypted content is never longer than its envelope.
    Guarded buffer(message.size());
    int outLen = -7;
    *code = CertStore_DecryptMsg(bytes(message), size(message), buffer.out(), &outLen);
    EXPECT_TRUE(buffer.tailIntact());
    if (*code != 0) {
      // A failed call must leave the output length at -7.
      EXPECT_EQ(outLen, -7);
    }
    return *code == 0 ? buffer.first(outLen) : std::string();
  }

  ActiveKeyStore m_store;
};

TEST_F(CertStoreDecrypt, OpensMessagesOfOpensslAndOfItsOwn) {
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"openssl, AES-256", opensslEncrypt(kContent, {"crypt-anna"})},
      {"openssl, default cipher", opensslEncrypt(kContent, {"crypt-anna"}, {})},
      {"openssl, AES-128, streamed", opensslEncrypt(kContent, {"crypt-anna"}, {"-aes-128-cbc", "-stream"})},
      {"openssl, by key identifier", opensslEncrypt(kContent, {"crypt-anna"}, {"-aes-256-cbc", "-keyid"})},
      {"openssl, several recipients", opensslEncrypt(kContent, {"crypt-carl", "crypt-bert", "crypt-anna"})},
      {"own", encrypt({"crypt-anna"})},
      {"own, several recipients", encrypt({"crypt-carl", "crypt-anna"})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.message.empty()) << c.what;
    int code = -7;
    EXPECT_EQ(decrypt(c.message, &code), kContent) << c.what;
    EXPECT_EQ(code, 0) << c.what;
  }
}

TEST_F(CertStoreDecrypt, EmptyContentDecryptsToNothing) {
  const std::string message = opensslEncrypt("", {"crypt-anna"});
  ASSERT_FALSE(message.empty());
  int code = -7;
  EXPECT_EQ(decrypt(message, &code), "");
  EXPECT_EQ(code, 0);
}

TEST_F(CertStoreDecrypt, FailuresGiveTheirCodes) {
  std::string damaged = encrypt({"crypt-anna"});
  // The encrypted content key is the last field of the record: spoil a byte of it.
  const std::string record = records(damaged).at(0);
  // `find` locates the record inside the message, and the byte 10 before its end is flipped with
  // 0x55, changing only the encrypted content key.
  damaged[damaged.find(record) + record.size() - 10] ^= 0x55;

  const struct {
    const char* what;
    std::string message;
    int code;
  } cases[] = {
      {"only in the address book", encrypt({"crypt-carl"}), VESK_CERTSTORE_E_NO_KEY},
      {"in no store", opensslEncrypt(kContent, {"signer"}), VESK_CERTSTORE_E_NO_KEY},
      {"same serial, other issuer", encrypt({"crypt-twin"}), VESK_CERTSTORE_E_NO_KEY},
      {"key behind a passphrase", encrypt({"crypt-bert"}), VESK_CERTSTORE_E_LOCKED},
      {"damaged content key", damaged, VESK_CERTSTORE_E_DECRYPT},
      {"garbage", std::string("\x30\x03\x02\x01\x00", 5), VESK_E_PARSE},
      {"truncated", encrypt({"crypt-anna"}).substr(0, 300), VESK_E_PARSE},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.message.empty()) << c.what;
    int code = 0;
    decrypt(c.message, &code);
    EXPECT_EQ(code, c.code) << c.what;
  }
  unsigned char out[16];
  int outLen = 0;
  // A null message with a nonzero length is refused.
  EXPECT_EQ(CertStore_DecryptMsg(nullptr, 10, out, &outLen), VESK_E_ARGUMENT);
}

TEST(CertStoreDecryptRules, KeyFileReadableByOthersDoesNotOpenWithoutPassphrase) {
  ActiveKeyStore store;
  // An unprotected key file readable by others (mode 0644) is treated as locked, just like a file
  // behind a passphrase.
  store.addKeyFile("anna.p12", keyFileOf("crypt-anna", "", 0644));
  const std::string message = encrypt({"crypt-anna"});
  Guarded buffer(message.size());
  int outLen = -7;
  EXPECT_EQ(CertStore_DecryptMsg(bytes(message), size(message), buffer.out(), &outLen),
            VESK_CERTSTORE_E_LOCKED);
}

TEST(CertStoreDecryptRules, NextMatchingKeyIsTriedWhenOneIsLocked) {
  ActiveKeyStore store;
  // In name order bert's locked key comes first; anna's unprotected key is second.
  store.addKeyFile("1-bert.p12", keyFileOf("crypt-bert", "geheim"));
  store.addFile("my", "1-bert.pem", pkiPem("crypt-bert"));
  store.addKeyFile("2-anna.p12", keyFileOf("crypt-anna"));
  const std::string message = encrypt({"crypt-bert", "crypt-anna"});
  Guarded buffer(message.size());
  int outLen = -7;
  // The locked match does not end the search: the next matching key, anna's, opens the message.
  ASSERT_EQ(CertStore_DecryptMsg(bytes(message), size(message), buffer.out(), &outLen), 0);
  EXPECT_EQ(buffer.first(outLen), kContent);
}

}  // namespace
