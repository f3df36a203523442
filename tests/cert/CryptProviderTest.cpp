// Message encryption over the key stores: a directory key store made in the test with PKCS#12
// files of the openssl tool, messages made here and opened by openssl cms, and the reverse.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/CryptProvider.h>

#include "support/TestCms.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;
using testutil::ActiveKeyStore;
using testutil::B;
using testutil::keyFileOf;
using testutil::opensslDecrypt;
using testutil::opensslEncrypt;
using testutil::pkiPem;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CCryptProvider;

namespace {

// Codes of the platform's store family (vesk/certstore.h), which the provider passes on.
constexpr int kParse = -2;
constexpr int kNoKey = -42;
constexpr int kLocked = -43;
constexpr int kStoreEntry = -45;

const std::string kIssuingCa = "countryName=DE, organizationName=Test PKI, commonName=Test Issuing CA";
// The s suffix keeps every byte after the embedded NUL, so lengths and round trips also cover
// bytes that a C string would cut off.
const std::string kContent = "Angebot f\xc3\xbcr Anna\r\n\0\x01\x02\xfe\xff Ende"s;

// setMessage and setEncryptedMessage take a non-const pointer, so callers pass a writable
// std::string rather than a literal or a const string.
unsigned char* data(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
// Narrowed to unsigned int because that is the length type the provider's setters take.
unsigned int length(const std::string& s) { return static_cast<unsigned int>(s.size()); }

// Copies the provider's plain buffer by its length, so embedded NULs survive the comparison. A
// null buffer becomes an empty string, so tests that must tell null from empty check getMessage()
// directly.
std::string message(const CCryptProvider& provider) {
  return provider.getMessage()
             ? std::string(reinterpret_cast<const char*>(provider.getMessage()), provider.getMessageLen())
             : std::string();
}

// The same copy for the encrypted buffer. A null buffer gives an empty string, which tests compare
// against a sealed message to see that nothing was dropped.
std::string encrypted(const CCryptProvider& provider) {
  return provider.getEncryptedMessage()
             ? std::string(reinterpret_cast<const char*>(provider.getEncryptedMessage()),
                           provider.getEncryptedMessageLen())
             : std::string();
}

std::string commonName(const CCertRaw* cert) {
  return cert ? B(cert->getSubject(wxS("commonName"))) : "<none>";
}

// "MY": anna (no passphrase), bert (behind one). "ADDRESSBOOK": carl, anna's twin (same serial,
// other issuer), the signer of the PKI, and a file that holds no certificate.
class CryptProviderTest : public ::testing::Test {
 protected:
  // The numeric and letter prefixes fix the file name order that the loading test expects. Bert
  // appears both as a key file and as a PEM in "my", yet the loading test counts five
  // certificates, so the two files give one entry.
  void SetUp() override {
    m_store.addKeyFile("1-anna.p12", keyFileOf("crypt-anna"));
    m_store.addKeyFile("2-bert.p12", keyFileOf("crypt-bert", "geheim"));
    m_store.addFile("my", "2-bert.pem", pkiPem("crypt-bert"));
    m_store.addFile("addressbook", "a-carl.pem", pkiPem("crypt-carl"));
    m_store.addFile("addressbook", "b-twin.pem", pkiPem("crypt-twin"));
    m_store.addFile("addressbook", "c-signer.pem", pkiPem("signer"));
    m_store.addFile("addressbook", "d-broken.pem", "no certificate");
  }

  // Indexes into the provider's list, in the order the loading test asserts: MY first, then the
  // address book in file name order, with the broken file skipped.
  enum { kAnna, kBert, kCarl, kTwin, kSigner };

  // A member so that the files stay in place for the whole test. Each provider made in a test
  // reads them when it is constructed.
  ActiveKeyStore m_store;
};

// With nothing loaded, index 0 is out of range and gives -200, the same code as a bad index in
// RefusedCallsChangeNothing. Decryption gives -204 because no recipient records exist.
TEST(CryptProviderEmpty, EmptyStoresGiveNoCertificates) {
  ActiveKeyStore store;
  CCryptProvider provider(wxS("unused"));
  EXPECT_EQ(provider.getCertNum(), 0);
  EXPECT_EQ(provider.getCert(0), nullptr);
  EXPECT_EQ(provider.getCert(wxS("5001")), nullptr);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  EXPECT_EQ(provider.EncryptMessage(0), -200);
  EXPECT_EQ(provider.DecryptMessage(), -204);
}

TEST_F(CryptProviderTest, LoadsMyThenTheAddressBookInNameOrder) {
  CCryptProvider provider(wxEmptyString);
  ASSERT_EQ(provider.getCertNum(), 5);
  const char* names[] = {"Anna Krypt", "Bert Krypt", "Carl Krypt", "Anna Twin", "Max M\xc3\xbcller"};
  for (int i = 0; i < 5; ++i) {
    const CCertRaw* cert = provider.getCert(i);
    ASSERT_NE(cert, nullptr) << i;
    EXPECT_EQ(commonName(cert), names[i]) << i;
    EXPECT_EQ(cert->getCerttype(), CCertRaw::CERT);
    // Certificates read from the key stores carry no crypto API or reader id, which are -1, and
    // are not marked active.
    EXPECT_EQ(cert->getCryptoApiID(), -1);
    EXPECT_EQ(cert->getSSLReaderID(), -1);
    EXPECT_FALSE(cert->getSSLActive());
  }
  EXPECT_EQ(provider.getCert(5), nullptr);
  EXPECT_EQ(provider.getCert(-1), nullptr);
  // Serial numbers compare ignoring case; of two certificates with one serial the first wins.
  EXPECT_EQ(provider.getCert(wxS("5001")), provider.getCert(kAnna));
  EXPECT_EQ(provider.getCert(wxS("a1b2c3d4e5f60718")), provider.getCert(kSigner));
  EXPECT_EQ(provider.getCert(wxS("5009")), nullptr);

  // A client's second load appends again; the entry that holds no certificate is skipped, and
  // being read last, its code is the result.
  EXPECT_EQ(provider.GetCryptCerts(wxEmptyString), kStoreEntry);
  // 10 is the five from the constructor plus five more: a second load duplicates the list rather
  // than replacing it.
  EXPECT_EQ(provider.getCertNum(), 10);
  // Index 5 is the first entry of the appended batch, which again starts with anna.
  EXPECT_EQ(commonName(provider.getCert(5)), "Anna Krypt");
  // With the name "MY" the call returns 0 yet appends nothing, as the unchanged count shows.
  EXPECT_EQ(provider.GetCryptCerts(wxS("MY")), 0);
  EXPECT_EQ(provider.getCertNum(), 10);
  provider.removeCerts();
  EXPECT_EQ(provider.getCertNum(), 0);
}

TEST_F(CryptProviderTest, EncryptionNeedsAPlainMessage) {
  CCryptProvider provider(wxEmptyString);
  // -201 is returned by both overloads until a plain message has been accepted.
  EXPECT_EQ(provider.EncryptMessage(kAnna), -201);
  std::string content = kContent;
  // A zero length or a null pointer is refused with -1 and leaves no message set.
  EXPECT_EQ(provider.setMessage(data(content), 0), -1);
  EXPECT_EQ(provider.setMessage(nullptr, 5), -1);
  EXPECT_EQ(provider.EncryptMessage(kAnna), -201);
  int indexes[] = {kAnna};
  EXPECT_EQ(provider.EncryptMessage(indexes, 1), -201);
  EXPECT_EQ(provider.getEncryptedMessage(), nullptr);
}

TEST_F(CryptProviderTest, RoundTripForOneRecipient) {
  CCryptProvider provider(wxEmptyString);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  content[0] = 'X';  // the provider keeps its own copy
  // Encrypting keeps the plain message and fills one recipient record per recipient, of type
  // CIPHER, with serial and issuer.
  ASSERT_EQ(provider.EncryptMessage(kAnna), 0);
  EXPECT_EQ(message(provider), kContent) << "the plain message stays";
  const std::string sealed = encrypted(provider);
  ASSERT_FALSE(sealed.empty());

  ASSERT_EQ(provider.getCipherCertNum(), 1);
  const CCertRaw* record = provider.getCipherCert(0);
  EXPECT_EQ(record->getCerttype(), CCertRaw::CIPHER);
  EXPECT_EQ(B(record->getSerialNum()), "5001");
  EXPECT_EQ(B(record->getIssuer()), kIssuingCa);
  EXPECT_EQ(provider.getCipherCert(wxS("5001")), record);
  EXPECT_EQ(provider.getCipherCert(1), nullptr);

  bool ok = false;
  // Decryption by openssl cms with anna's certificate and key shows that the output is a standard
  // CMS message.
  EXPECT_EQ(opensslDecrypt(sealed, "crypt-anna", "crypt-anna", &ok), kContent);
  EXPECT_TRUE(ok);

  // A copy is needed because sealed is const and setEncryptedMessage wants a writable pointer.
  std::string copy = sealed;
  ASSERT_EQ(provider.setEncryptedMessage(data(copy), length(copy)), 0);
  // Accepting an encrypted message drops the plain one.
  EXPECT_EQ(provider.getMessage(), nullptr);
  ASSERT_EQ(provider.DecryptMessage(), 0);
  EXPECT_EQ(message(provider), kContent);
  // A successful decryption consumes the encrypted buffer, so its pointer is null and its length 0
  // afterwards.
  EXPECT_EQ(provider.getEncryptedMessage(), nullptr);
  EXPECT_EQ(provider.getEncryptedMessageLen(), 0u);
  EXPECT_EQ(provider.getCipherCertNum(), 1) << "the recipient records stay";
}

TEST_F(CryptProviderTest, RoundTripForSeveralRecipients) {
  CCryptProvider provider(wxEmptyString);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  int indexes[] = {kCarl, kAnna, kBert};
  ASSERT_EQ(provider.EncryptMessage(indexes, 3), 0);
  const std::string sealed = encrypted(provider);
  // The order of the records is not asserted, so the serials are compared as a set.
  std::set<std::string> serials;
  for (int i = 0; i < provider.getCipherCertNum(); ++i)
    serials.insert(B(provider.getCipherCert(i)->getSerialNum()));
  EXPECT_EQ(serials, (std::set<std::string>{"5001", "5002", "5003"}));
  for (const char* name : {"crypt-anna", "crypt-bert", "crypt-carl"}) {
    bool ok = false;
    EXPECT_EQ(opensslDecrypt(sealed, name, name, &ok), kContent) << name;
    EXPECT_TRUE(ok) << name;
  }
  // anna's key opens it, whatever the order of the records.
  std::string copy = sealed;
  ASSERT_EQ(provider.setEncryptedMessage(data(copy), length(copy)), 0);
  ASSERT_EQ(provider.DecryptMessage(), 0);
  EXPECT_EQ(message(provider), kContent);
}

TEST_F(CryptProviderTest, OpensMessagesMadeByOpenssl) {
  // Three runs: AES-256, AES-128 with streamed output, and openssl's default cipher with no
  // option.
  const std::vector<std::vector<std::string>> options = {{"-aes-256-cbc"}, {"-aes-128-cbc", "-stream"}, {}};
  for (const auto& option : options) {
    std::string sealed = opensslEncrypt(kContent, {"crypt-carl", "crypt-anna"}, option);
    ASSERT_FALSE(sealed.empty());
    CCryptProvider provider(wxEmptyString);
    ASSERT_EQ(provider.setEncryptedMessage(data(sealed), length(sealed)), 0);
    // The records are read when the encrypted message is set, before any decryption, so both
    // recipients are listed here.
    EXPECT_EQ(provider.getCipherCertNum(), 2);
    // option.size() in the failure output tells which of the three runs failed.
    ASSERT_EQ(provider.DecryptMessage(), 0) << option.size();
    EXPECT_EQ(message(provider), kContent);
  }
}

TEST_F(CryptProviderTest, MessagesWeHoldNoUsableKeyFor) {
  const struct {
    const char* what;
    std::vector<std::string> recipients;
    int code;
  } cases[] = {
      {"a certificate of the address book", {"crypt-carl"}, kNoKey},
      {"a key behind a passphrase", {"crypt-bert"}, kLocked},
      // anna comes first with serial 5001; her issuer differs, so no attempt is made.
      {"same serial as anna, other issuer", {"crypt-twin"}, -204},
      {"a certificate in no store", {"expired"}, -204},
  };
  // Each case seals for one recipient. After the failure the sealed bytes stay, no plain message
  // appears, and the one record remains.
  for (const auto& c : cases) {
    // "expired" is a certificate of the PKI that none of the stores holds; like having no records
    // at all, it yields -204.
    std::string sealed = opensslEncrypt(kContent, c.recipients);
    ASSERT_FALSE(sealed.empty()) << c.what;
    CCryptProvider provider(wxEmptyString);
    ASSERT_EQ(provider.setEncryptedMessage(data(sealed), length(sealed)), 0) << c.what;
    EXPECT_EQ(provider.DecryptMessage(), c.code) << c.what;
    EXPECT_EQ(encrypted(provider), sealed) << c.what;
    EXPECT_EQ(provider.getMessage(), nullptr) << c.what;
    EXPECT_EQ(provider.getCipherCertNum(), 1) << c.what;
  }
}

TEST_F(CryptProviderTest, ListsTheRecipientRecordsOfAMessage) {
  std::string sealed = opensslEncrypt(kContent, {"crypt-bert", "crypt-carl", "expired"});
  CCryptProvider provider(wxEmptyString);
  ASSERT_EQ(provider.setEncryptedMessage(data(sealed), length(sealed)), 0);
  ASSERT_EQ(provider.getCipherCertNum(), 3);
  std::set<std::string> serials;
  for (int i = 0; i < 3; ++i) {
    const CCertRaw* record = provider.getCipherCert(i);
    serials.insert(B(record->getSerialNum()));
    EXPECT_EQ(B(record->getIssuer()), kIssuingCa);
    // Records read from a message carry only the issuer and serial: the subject is empty, the
    // start date is at the epoch, and the SHA-256 hash is still 64 hex digits.
    EXPECT_EQ(B(record->getSubject()), "");
    EXPECT_EQ(record->getValidFrom(), wxDateTime(wxLongLong(0)));
    EXPECT_EQ(record->getHashSHA256().length(), 64u);
  }
  EXPECT_EQ(serials, (std::set<std::string>{"3002", "5002", "5003"}));
  EXPECT_EQ(B(provider.getCipherCert(wxS("5003"))->getSerialNum()), "5003");
  // The first record's blob holds exactly the bytes of the first recipient entry in the message,
  // cut out by cmsFirstRecord.
  const std::string first(reinterpret_cast<const char*>(provider.getCipherCert(0)->getCertblob()),
                          static_cast<size_t>(provider.getCipherCert(0)->getCertsize()));
  EXPECT_EQ(first, testutil::cmsFirstRecord(sealed));
  // Reading them again replaces them.
  EXPECT_EQ(provider.processP7m(), 0);
  // Still 3 and not 6, because processP7m clears the list before it reads.
  EXPECT_EQ(provider.getCipherCertNum(), 3);
  provider.removeCipherCerts();
  EXPECT_EQ(provider.getCipherCertNum(), 0);
}

TEST_F(CryptProviderTest, GarbageAndTruncatedMessagesReportTheParsingCode) {
  CCryptProvider provider(wxEmptyString);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  // Encrypting leaves one record behind, so the zero count after each parse failure shows that a
  // failed read clears earlier records.
  ASSERT_EQ(provider.EncryptMessage(kAnna), 0);
  const std::string good = encrypted(provider);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "\x30\x80 this is not a message at all"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"a certificate", testutil::pkiDer("crypt-anna")},
  };
  for (const auto& c : cases) {
    // A copy, since the case's bytes are const.
    std::string bytes = c.bytes;
    EXPECT_EQ(provider.setEncryptedMessage(data(bytes), length(bytes)), kParse) << c.what;
    EXPECT_EQ(provider.getCipherCertNum(), 0) << c.what;
    EXPECT_EQ(encrypted(provider), c.bytes) << c.what << ": kept, as any accepted message";
    EXPECT_EQ(provider.getMessage(), nullptr) << c.what;
    // With no records left after the failed parse, decryption is not attempted.
    EXPECT_EQ(provider.DecryptMessage(), -204) << c.what;
  }
}

TEST_F(CryptProviderTest, RefusedCallsChangeNothing) {
  CCryptProvider provider(wxEmptyString);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  ASSERT_EQ(provider.EncryptMessage(kAnna), 0);
  const std::string sealed = encrypted(provider);

  // 99 is past the five loaded certificates.
  int indexes[] = {kAnna, 99};
  // A count of 0 or less is refused before anything is looked at or allocated.
  EXPECT_EQ(provider.EncryptMessage(indexes, 0), -200);
  EXPECT_EQ(provider.EncryptMessage(indexes, -1), -200);
  // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(provider.EncryptMessage(indexes, -2147483647 - 1), -200);
  EXPECT_EQ(provider.EncryptMessage(nullptr, 1), -200);
  // One bad index refuses the whole call, even though the first index is valid.
  EXPECT_EQ(provider.EncryptMessage(indexes, 2), -200);
  EXPECT_EQ(provider.EncryptMessage(99), -200);
  EXPECT_EQ(provider.EncryptMessage(-1), -200);
  // Null or zero-length encrypted input is refused with -1, unlike bad bytes, which are kept and
  // give kParse.
  EXPECT_EQ(provider.setEncryptedMessage(nullptr, 10), -1);
  EXPECT_EQ(provider.setEncryptedMessage(data(content), 0), -1);
  // After every refused call the earlier result, plain message and record are unchanged.
  EXPECT_EQ(encrypted(provider), sealed);
  EXPECT_EQ(message(provider), kContent);
  EXPECT_EQ(provider.getCipherCertNum(), 1);

  // An accepted plain message drops the encrypted one but not its records.
  std::string other = "other";
  ASSERT_EQ(provider.setMessage(data(other), length(other)), 0);
  EXPECT_EQ(provider.getEncryptedMessage(), nullptr);
  EXPECT_EQ(provider.getEncryptedMessageLen(), 0u);
  EXPECT_EQ(provider.getCipherCertNum(), 1);
}

TEST_F(CryptProviderTest, DecryptionWithoutRecipientsIsNotAttempted) {
  CCryptProvider provider(wxEmptyString);
  // Without any recipient records DecryptMessage returns -204, with or without a plain message,
  // and leaves the plain message as it was.
  EXPECT_EQ(provider.DecryptMessage(), -204);
  std::string content = kContent;
  ASSERT_EQ(provider.setMessage(data(content), length(content)), 0);
  EXPECT_EQ(provider.DecryptMessage(), -204);
  EXPECT_EQ(message(provider), kContent);
}

TEST_F(CryptProviderTest, DecryptedContentIsNotLogged) {
  testutil::TempDir dir;
  const std::string logFile = dir.file("all.log");
  log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
  // Saved so the root level can be restored and later tests are not flooded with output.
  const log4cxx::LevelPtr oldLevel = root->getLevel();
  auto appender = std::make_shared<log4cxx::FileAppender>(
      std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%c %m%n")), logFile, false);
  root->addAppender(appender);
  // Level All on the root lets every logger's lines, at any level, reach the file appender.
  root->setLevel(log4cxx::Level::getAll());

  const std::string secret = "Kontostand 4711 geheim";
  std::string sealed = opensslEncrypt(secret, {"crypt-anna"});
  {
    // Scoped so that the provider's destructor runs, and logs, while the capture is still
    // attached.
    CCryptProvider provider(wxEmptyString);
    ASSERT_EQ(provider.setEncryptedMessage(data(sealed), length(sealed)), 0);
    ASSERT_EQ(provider.DecryptMessage(), 0);
    EXPECT_EQ(message(provider), secret);
  }
  root->removeAppender(appender);
  root->setLevel(oldLevel);
  // Removed and closed before reading, so the file holds everything written.
  appender->close();
  const std::string log = testutil::readFile(logFile);
  // Proves the capture worked; without it, the absence check below would also pass on an empty
  // file.
  EXPECT_NE(log.find("CCertRaw"), std::string::npos) << "the capture saw the library's lines";
  EXPECT_EQ(log.find("4711"), std::string::npos);
}

}  // namespace
