// The provider's core: defaults, sign modes and switches, language, status texts, the timestamp
// signer, the version through the real platform and the CA-store release at destruction.

#include <veskapi/Msg.h>
#include <veskapi/core/CertRaw.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationTypes.h>
#include <veskapi/core/XMLErrorCodeResolver.h>
#include <veskapi/myexception.h>

#include "provider/PlatformCalls.h"
#include "support/ChainPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using providertest::PlatformCallLog;
using testutil::B;
using testutil::U;
using veskapi::core::CCertRaw;
using veskapi::core::CSignatureProvider;
using veskapi::core::XMLErrorCodeResolver;

namespace {

// Restores the process-wide message language when a test ends.
class LanguageGuard {
 public:
  // Saves the process-wide language on construction and writes it back in the destructor, so a
  // language case cannot change the texts seen by later tests.
  LanguageGuard() : m_saved(I18N::CMsg::iLanguage) {}
  ~LanguageGuard() { I18N::CMsg::iLanguage = m_saved; }

 private:
  int m_saved;
};

// A new provider starts in mode 0 with both switches off, reader and slot -1, cert id 1 and a
// reserved size of 30720. Without a resolver, any code gives an empty text and severity 3.
TEST(ProviderCore, NewProviderRecordsTheDefaults) {
  PlatformCallLog calls;
  CSignatureProvider provider(wxS("client"));
  EXPECT_EQ(provider.GetSignCSPMode(), 0);
  EXPECT_EQ(provider.ComputeSignCSPMode(), 0);
  EXPECT_FALSE(provider.getSSLActive());
  EXPECT_FALSE(provider.getSSLSoftcertActive());
  EXPECT_TRUE(provider.SSLSupport());
  EXPECT_EQ(provider.getSSLReaderID(), -1);
  EXPECT_EQ(provider.getSSLSlotID(), -1);
  EXPECT_EQ(provider.getSSLCertID(), 1);
  EXPECT_EQ(provider.getSignHashAlgo(), 0);
  EXPECT_EQ(provider.GetDefReservedSignContentSize(), 30720u);
  for (const wxString& text :
       {provider.getSoftcertFile(), provider.getSoftcertKey(), provider.getSoftcertP12File(),
        provider.getSoftcertPassword(), provider.getCApath(), provider.getCAfile()})
    EXPECT_EQ(text, wxS(""));
  EXPECT_FALSE(provider.IsAddCertChainToSignature());
  EXPECT_FALSE(provider.IsAddDSSInformationToPDF());
  EXPECT_FALSE(provider.IsAddCACertDSSInformationToPDF());
  EXPECT_FALSE(provider.IsUseProxy());
  EXPECT_FALSE(provider.HasProxySettings());
  EXPECT_EQ(provider.GetTimeStampSignCert(), nullptr);
  EXPECT_EQ(provider.getRevocationList(), nullptr);
  EXPECT_EQ(provider.getErrorMessage(8002), wxS(""));
  EXPECT_EQ(provider.getErrorSeverity(8002), 3);
  // The log was opened before the provider, so this covers both its constructor and every getter
  // above.
  EXPECT_TRUE(calls.take().empty()) << "a new provider calls no signing library";
  EXPECT_STREQ(myex.what(), "My exception happened");
}

// stored is what the last mode setter or preset left; computed is what ComputeSignCSPMode derives
// from the two switches.
struct ModeCase {
  const char* name;
  std::function<bool(CSignatureProvider&)> act;
  int stored;    // GetSignCSPMode
  int computed;  // ComputeSignCSPMode
  bool ssl;
  bool softcert;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SignModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SignModes, StoredModeAndSwitches) {
  const ModeCase& c = GetParam();
  CSignatureProvider provider(wxS("client"));
  EXPECT_TRUE(c.act(provider));
  EXPECT_EQ(provider.GetSignCSPMode(), c.stored);
  EXPECT_EQ(provider.ComputeSignCSPMode(), c.computed);
  EXPECT_EQ(provider.getSSLActive(), c.ssl);
  EXPECT_EQ(provider.getSSLSoftcertActive(), c.softcert);
}

// Stored and computed can differ. Modes 7 and -3 are kept as given but compute as 1. The SSL
// switch alone computes 1 while storing 0, both switches compute 2, and the PKCS#12 switch without
// SSL computes 0. The Windows preset after mode 1 stores 0 and clears both switches.
const ModeCase kModeCases[] = {
    {"mode0", [](CSignatureProvider& p) { return p.SetSignCSPMode(2) && p.SetSignCSPMode(0); }, 0, 0, false,
     false},
    {"mode1", [](CSignatureProvider& p) { return p.SetSignCSPMode(2) && p.SetSignCSPMode(1); }, 1, 1, true,
     false},
    {"mode2", [](CSignatureProvider& p) { return p.SetSignCSPMode(2); }, 2, 2, true, true},
    {"mode7_acts_like_1", [](CSignatureProvider& p) { return p.SetSignCSPMode(7); }, 7, 1, true, false},
    {"negative_mode_acts_like_1", [](CSignatureProvider& p) { return p.SetSignCSPMode(-3); }, -3, 1, true,
     false},
    {"preset_windows",
     [](CSignatureProvider& p) { return p.SetSignCSPMode(1) && p.SetSignCSPMode_Windows_CSP(); }, 0, 0, false,
     false},
    {"preset_card", [](CSignatureProvider& p) { return p.SetSignCSPMode_TalvoreCSP(3, 4, 5); }, 1, 1, true,
     false},
    {"preset_pkcs12",
     [](CSignatureProvider& p) { return p.SetSignCSPMode_PKCS12File(wxS("a.p12"), wxS("pw")); }, 2, 2, true,
     true},
    {"ssl_switch_alone",
     [](CSignatureProvider& p) {
       p.setSSLActive(true);
       return true;
     },
     0, 1, true, false},
    {"both_switches_alone",
     [](CSignatureProvider& p) {
       p.setSSLActive(true);
       p.setSSLSoftcertActive(true);
       return true;
     },
     0, 2, true, true},
    {"pkcs12_switch_without_ssl",
     [](CSignatureProvider& p) {
       p.setSSLSoftcertActive(true);
       return true;
     },
     0, 0, false, true},
};

// The generator names each instance after the case; gtest requires those names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SignModes, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return std::string(info.param.name);
                         });

// Each preset changes only some fields. The card preset sets reader 3, slot 4 and cert 5. The
// PKCS#12 preset resets the reader to -1 but leaves slot 4. The Windows preset keeps the PKCS#12
// file, its password and cert id 5.
TEST(ProviderCore, PresetsStoreTheirSettingsAndLaterModesKeepThem) {
  CSignatureProvider provider(wxS("client"));
  ASSERT_TRUE(provider.SetSignCSPMode_TalvoreCSP(3, 4, 5));
  EXPECT_EQ(provider.getSSLReaderID(), 3);
  EXPECT_EQ(provider.getSSLSlotID(), 4);
  EXPECT_EQ(provider.getSSLCertID(), 5);
  ASSERT_TRUE(provider.SetSignCSPMode_PKCS12File(U("s\xC3\xBC.p12"), U("p\xC3\xA4ss")));
  EXPECT_EQ(provider.getSoftcertP12File(), U("s\xC3\xBC.p12"));
  EXPECT_EQ(provider.getSoftcertPassword(), U("p\xC3\xA4ss"));
  EXPECT_EQ(provider.getSSLReaderID(), -1);
  EXPECT_EQ(provider.getSSLSlotID(), 4);
  ASSERT_TRUE(provider.SetSignCSPMode_Windows_CSP());
  EXPECT_EQ(provider.getSoftcertP12File(), U("s\xC3\xBC.p12"));
  EXPECT_EQ(provider.getSoftcertPassword(), U("p\xC3\xA4ss"));
  EXPECT_EQ(provider.getSSLReaderID(), -1);
  EXPECT_EQ(provider.getSSLCertID(), 5);
}

struct LanguageCase {
  const char* name;
  const char* text;
  int before;
  int after;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class Languages : public ::testing::TestWithParam<LanguageCase> {};

// Each recognised case starts from a different language than it expects, so an unchanged value
// cannot pass by accident.
TEST_P(Languages, SetLanguageSelectsOnlyTheThreeCodes) {
  const LanguageGuard guard;
  I18N::CMsg::iLanguage = GetParam().before;
  CSignatureProvider::SetLanguage(U(GetParam().text));
  EXPECT_EQ(I18N::CMsg::iLanguage, GetParam().after);
}

// "de" gives 0, "EN" gives 1 and "sv" gives 2. "fr", the empty text and "de-DE" leave the language
// as it was.
const LanguageCase kLanguageCases[] = {
    {"de", "de", 1, 0},
    {"EN", "EN", 0, 1},
    {"sv", "sv", 0, 2},
    {"fr_unchanged", "fr", 2, 2},
    {"empty_unchanged", "", 1, 1},
    {"region_unchanged", "de-DE", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, Languages, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

// Keeps the text after the first colon and trims only trailing whitespace. "a:b:c " gives "b:c",
// and the leading space in " certificate expired" survives. A text without a colon comes back
// whole, untrimmed.
TEST(ProviderCore, ParseErrorCodeKeepsWhatFollowsTheFirstColon) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"E8002: certificate expired  \t", " certificate expired"},
      {"  no colon here  ", "  no colon here  "},
      {"a:b:c ", "b:c"},
      {":", ""},
      {"code:\r\n", ""},
      {"", ""},
  };
  CSignatureProvider provider(wxS("client"));
  for (const auto& c : cases) EXPECT_EQ(provider.parseErrorCode(U(c.text)), U(c.expected)) << c.text;
}

// The catalogue is written as ISO-8859-1; the provider must return its non-ASCII text re-encoded
// as UTF-8. INFO, WARNING and FATAL map to severities 1, 2 and 4. An unknown code falls back to
// entry 1, and detaching with nullptr restores the empty text and severity 3.
TEST(ProviderCore, StatusTextsComeFromTheAttachedResolver) {
  testutil::TempDir dir;
  const std::string file = dir.file("errorcodes.xml");
  testutil::writeFile(file,
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<errorcodes>"
                      "<error-description><id>1</id><severity>INFO</severity><full>unknown</full>"
                      "</error-description>"
                      "<error-description><id>8002</id><severity>WARNING</severity>"
                      "<full>Zertifikat ung\xFCltig</full></error-description>"
                      "<error-description><id>8003</id><severity>FATAL</severity><full>fatal</full>"
                      "</error-description></errorcodes>");
  XMLErrorCodeResolver resolver;
  ASSERT_TRUE(resolver.Initialize(wxString::FromUTF8(file.c_str())));

  CSignatureProvider provider(wxS("client"));
  EXPECT_TRUE(provider.AttachErrorCodeResolver(&resolver));
  EXPECT_EQ(provider.getErrorMessage(8002), U("Zertifikat ung\xC3\xBCltig"));
  EXPECT_EQ(provider.getErrorSeverity(8002), 2);
  EXPECT_EQ(provider.getErrorMessage(8003), wxS("fatal"));
  EXPECT_EQ(provider.getErrorSeverity(8003), 4);
  EXPECT_EQ(provider.getErrorMessage(-77), wxS("unknown")) << "the catalogue's fallback text";
  EXPECT_EQ(provider.getErrorSeverity(-77), 1);
  EXPECT_TRUE(provider.AttachErrorCodeResolver(nullptr));
  EXPECT_EQ(provider.getErrorMessage(8002), wxS(""));
  EXPECT_EQ(provider.getErrorSeverity(8002), 3);
}

// The text is cut at the first NUL. If nothing precedes it, as in the two-character leadingNul,
// the argument comes back unchanged, NUL included. Non-ASCII text and the empty text pass through
// as they are.
TEST(ProviderCore, DecodeFromUTF8CutsAtTheFirstNul) {
  CSignatureProvider provider(wxS("client"));
  const wxString withNul(L"ab\0cd", 5);
  const wxString leadingNul(L"\0x", 2);
  EXPECT_EQ(provider.DecodeFromUTF8(withNul), wxS("ab"));
  EXPECT_EQ(provider.DecodeFromUTF8(leadingNul), leadingNul) << "nothing left: the argument unchanged";
  EXPECT_EQ(provider.DecodeFromUTF8(U("Gr\xC3\xBC\xC3\x9F"
                                      "e \xE2\x82\xAC")),
            U("Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC"));
  EXPECT_EQ(provider.DecodeFromUTF8(wxS("")), wxS(""));
}

// The provider keeps its own copy: the held pointer differs from the argument but has the same
// SHA-1. Handing the held copy back in must copy before freeing, and nullptr clears it.
TEST(ProviderCore, TimestampSignerIsAnOwnCopyAndMaySetItself) {
  std::string der = testutil::chainDer("leaf1");
  CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  CSignatureProvider provider(wxS("client"));
  provider.SetTimeStampSignCert(&cert);
  CCertRaw* held = provider.GetTimeStampSignCert();
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, &cert);
  EXPECT_EQ(held->getHashSHA1(), cert.getHashSHA1());
  // The held certificate handed back in: copied before it is released (AddressSanitizer watches).
  provider.SetTimeStampSignCert(provider.GetTimeStampSignCert());
  ASSERT_NE(provider.GetTimeStampSignCert(), nullptr);
  EXPECT_EQ(provider.GetTimeStampSignCert()->getHashSHA1(), cert.getHashSHA1());
  provider.SetTimeStampSignCert(nullptr);
  EXPECT_EQ(provider.GetTimeStampSignCert(), nullptr);
}

TEST(ProviderCore, VersionComesFromThePlatformAndNamesItsOpenSsl) {
  std::string openssl;
  ASSERT_EQ(testutil::run({"openssl", "version"}, &openssl), 0);
  // "OpenSSL 3.0.x <date> (Library: OpenSSL 3.0.x <date>)": the library the platform runs on.
  const size_t mark = openssl.find("(Library: ");
  // The offset 10 skips the ten characters of "(Library: ", and the length runs to the closing
  // bracket. Without that marker, the first output line is used whole.
  const std::string library = mark == std::string::npos
                                  ? openssl.substr(0, openssl.find('\n'))
                                  : openssl.substr(mark + 10, openssl.find(')', mark) - mark - 10);
  const std::string version = B(CSignatureProvider::getVersion());
  EXPECT_NE(version.find(library), std::string::npos) << version << " / " << library;
  // The version must begin with "vesk platform ", stay within 149 characters and contain only
  // printable ASCII from 0x20 to 0x7E.
  EXPECT_EQ(version.rfind("vesk platform ", 0), 0u) << version;
  EXPECT_LE(version.size(), 149u);
  for (unsigned char c : version) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << version;
}

// sslCleanUpCAStore runs once at destruction whenever the SSL switch is on, whether set by mode 1,
// by mode 2 or directly. Setting mode 0 afterwards turns it off again, so none runs.
TEST(ProviderCore, DestructionReleasesTheCaStoreOnlyWithTheSslSwitchSet) {
  const struct {
    const char* name;
    std::function<void(CSignatureProvider&)> configure;
    size_t releases;
  } cases[] = {
      {"new provider", [](CSignatureProvider&) {}, 0},
      {"card mode", [](CSignatureProvider& p) { p.SetSignCSPMode(1); }, 1},
      {"pkcs12 mode", [](CSignatureProvider& p) { p.SetSignCSPMode(2); }, 1},
      {"ssl switch alone", [](CSignatureProvider& p) { p.setSSLActive(true); }, 1},
      {"card mode, then mode 0", [](CSignatureProvider& p) { p.SetSignCSPMode(1), p.SetSignCSPMode(0); }, 0},
  };
  for (const auto& c : cases) {
    // A fresh log per case, with the provider destroyed in the inner scope before take(), counts
    // only that provider's calls.
    PlatformCallLog calls;
    {
      CSignatureProvider provider(wxS("client"));
      c.configure(provider);
    }
    const std::vector<std::string> made = calls.take();
    EXPECT_EQ(std::count(made.begin(), made.end(), "sslCleanUpCAStore()"), static_cast<long>(c.releases))
        << c.name;
  }
}

// Two providers share the process; one is destroyed, releasing the CA store. A chain check on a
// certificate held outside both must still succeed afterwards and still find two chain entries.
TEST(ProviderCore, AnotherProvidersChecksOutliveTheCaStoreRelease) {
  testutil::TempDir dir;
  const std::string folder = dir.file("ca");
  std::filesystem::create_directories(folder);
  testutil::fillTrustFolder(folder, {"root-a", "inter-a"});
  std::string der = testutil::chainDer("leaf2");
  CCertRaw leaf(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  leaf.setSSLActive(true);
  leaf.setSSLCaPath(wxString::FromUTF8(folder.c_str()));
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  // tm_mon counts from zero and timegm reads the fields as UTC; wxDateTime takes milliseconds,
  // hence the factor 1000.
  const wxDateTime checkTime(wxLongLong(static_cast<wxLongLong_t>(timegm(&tm))) * 1000);

  CSignatureProvider staying(wxS("staying"));
  staying.SetSignCSPMode(1);
  {
    CSignatureProvider leaving(wxS("leaving"));
    leaving.SetSignCSPMode(1);
    ASSERT_EQ(leaf.CheckChain(veskapi::core::SHELL_MODEL, checkTime), 0);
  }
  EXPECT_EQ(leaf.CheckChain(veskapi::core::SHELL_MODEL, checkTime), 0);
  EXPECT_EQ(leaf.GetChainSize(), 2);
}

}  // namespace
