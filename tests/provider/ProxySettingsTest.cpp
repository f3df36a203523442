// Proxy settings and the provider's pushes into the signing libraries, recorded in front of the
// platform.

#include <veskapi/core/ProxySettings.h>
#include <veskapi/core/SignatureProvider.h>

#include "provider/PlatformCalls.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using providertest::PlatformCallLog;
using testutil::U;
using veskapi::core::CProxySettings;
using veskapi::core::CSignatureProvider;
using Calls = std::vector<std::string>;

namespace {

// Every field gets a value that differs from the defaults (port 3128, type as given, a login and a
// user agent), so a copy, a reset or a push shows up in each field; `activated` set to false lets
// a test hold settings that must not reach the platform.
CProxySettings settings(int type, bool activated = true) {
  CProxySettings s;
  s.setActivated(activated);
  s.setHost(wxS("proxy.example"));
  s.setPort(3128);
  s.setUsername(wxS("puser"));
  s.setPassword(wxS("ppass"));
  s.setProxyType(type);
  s.setUseragent(wxS("agent/1"));
  return s;
}

// Compares the two objects field by field through the getters, because the tests need equal values
// and not the same object.
void expectSameValues(const CProxySettings& a, const CProxySettings& b) {
  EXPECT_EQ(a.isActivated(), b.isActivated());
  EXPECT_EQ(a.getHost(), b.getHost());
  EXPECT_EQ(a.getPort(), b.getPort());
  EXPECT_EQ(a.getUsername(), b.getUsername());
  EXPECT_EQ(a.getPassword(), b.getPassword());
  EXPECT_EQ(a.getProxyType(), b.getProxyType());
  EXPECT_EQ(a.getUseragent(), b.getUseragent());
}

TEST(ProxySettings, DefaultsAndNullCopy) {
  const CProxySettings fresh;
  CProxySettings fromNull(nullptr);
  expectSameValues(fresh, fromNull);
  EXPECT_FALSE(fresh.isActivated());
  EXPECT_EQ(fresh.getHost(), wxS(""));
  EXPECT_EQ(fresh.getPort(), 0);
  EXPECT_EQ(fresh.getProxyType(), 0);
  EXPECT_EQ(fresh.getUrl(), wxS(":0"));
  EXPECT_EQ(fresh.getHttpUrl(), wxS("http://:0"));
  EXPECT_TRUE(fresh.supportsUsernamePassword());
  EXPECT_TRUE(fresh.supportsUserAgent());
  CProxySettings full = settings(2);
  // The test expects no system proxy to be read in the environment where it runs.
  EXPECT_FALSE(full.readDefaultWindowsProxySettings());
  full.init();
  expectSameValues(full, fresh);
}

// Rows 7 and -1 show that any type other than 1 and 2 encodes as "BOTH" and counts for both
// families, while getProxyType still returns the number exactly as it was set.
TEST(ProxySettings, TypeTexts) {
  const struct {
    int type;
    const char* encoded;
    bool forWindows;
    bool forOpenSSL;
  } types[] = {{0, "BOTH", true, true},
               {1, "OPENSSL", false, true},
               {2, "WINDOWS", true, false},
               {7, "BOTH", true, true},
               {-1, "BOTH", true, true}};
  for (const auto& t : types) {
    CProxySettings s;
    s.setProxyType(t.type);
    EXPECT_EQ(CProxySettings::encodeProxyType(t.type), wxString(t.encoded)) << t.type;
    EXPECT_EQ(s.getProxyTypeEncoded(), wxString(t.encoded)) << t.type;
    EXPECT_EQ(s.getProxyType(), t.type) << "stored as given";
    EXPECT_EQ(s.isForWindows(), t.forWindows) << t.type;
    EXPECT_EQ(s.isForOpenSSL(), t.forOpenSSL) << t.type;
  }
  // Decoding ignores case but not whitespace: "OPENSSL " with a trailing space, an empty text,
  // "HTTP" and the digit "1" all decode to 0.
  const struct {
    const char* text;
    int type;
  } decoded[] = {{"openssl", 1}, {"OpenSSL", 1}, {"WINDOWS", 2},  {"windows", 2}, {"both", 0},
                 {"", 0},        {"HTTP", 0},    {"OPENSSL ", 0}, {"1", 0}};
  for (const auto& d : decoded) {
    EXPECT_EQ(CProxySettings::decodeProxyType(wxString(d.text)), d.type) << d.text;
    CProxySettings s;
    s.setProxyType(5);
    // Starting from type 5 shows that setProxyTypeDecoded overwrites the type even where the text
    // decodes to the fallback 0.
    s.setProxyTypeDecoded(wxString(d.text));
    EXPECT_EQ(s.getProxyType(), d.type) << d.text;
  }
}

TEST(ProxySettings, UrlsFromHostAndPort) {
  CProxySettings s;
  s.setHost(U("pr\xC3\xB6xy.example"));
  s.setPort(-8);
  EXPECT_EQ(s.getUrl(), U("pr\xC3\xB6xy.example:-8"));
  EXPECT_EQ(s.getHttpUrl(), U("http://pr\xC3\xB6xy.example:-8"));
}

// `pushes` and `withdrawals` hold the platform calls, in order, that the provider records while
// setting the proxy and while being destroyed.
struct PushCase {
  const char* name;
  int type;
  Calls pushes;
  Calls withdrawals;
};

// Lets gtest print the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class ProxyPushes : public ::testing::TestWithParam<PushCase> {};

TEST_P(ProxyPushes, TypeChoosesTheFamilies) {
  const PushCase& c = GetParam();
  PlatformCallLog calls;
  {
    CSignatureProvider provider(wxS("client"));
    CProxySettings s = settings(c.type);
    provider.SetProxySettings(&s);
    EXPECT_EQ(calls.take(), c.pushes);
    EXPECT_TRUE(provider.IsProxyActivated());
  }
  EXPECT_EQ(calls.take(), c.withdrawals) << "the destructor withdraws";
}

// The plain family receives only the HTTP URL; the SSL family receives the flag 1, host:port, the
// login and the user agent.
const char* const kPlainPush = "SetProxy(http://proxy.example:3128)";
const char* const kSslPush = "SetProxySSL(1,proxy.example:3128,puser,ppass,agent/1)";

// Types 0 and 7 push plain then SSL and withdraw in that same order; type 1 reaches only the SSL
// family and type 2 only the plain one.
const PushCase kPushCases[] = {
    {"both", 0, {kPlainPush, kSslPush}, {"ResetProxy()", "ResetProxySSL()"}},
    {"openssl", 1, {kSslPush}, {"ResetProxySSL()"}},
    {"windows", 2, {kPlainPush}, {"ResetProxy()"}},
    {"other_type_is_both", 7, {kPlainPush, kSslPush}, {"ResetProxy()", "ResetProxySSL()"}},
};

// Each case name becomes the test's suffix, for example ".../openssl".
INSTANTIATE_TEST_SUITE_P(Types, ProxyPushes, ::testing::ValuesIn(kPushCases),
                         [](const ::testing::TestParamInfo<PushCase>& info) {
                           return std::string(info.param.name);
                         });

// Settings that are held but not activated can still be read back, yet neither SetProxySettings,
// AssignProxySettings, ResetProxySettings nor the destructor makes any platform call.
TEST(ProviderProxy, NothingIsPushedWhileNotActivated) {
  PlatformCallLog calls;
  {
    CSignatureProvider provider(wxS("client"));
    CProxySettings s = settings(0, false);
    provider.SetProxySettings(&s);
    EXPECT_TRUE(provider.HasProxySettings());
    EXPECT_FALSE(provider.IsProxyActivated());
    EXPECT_EQ(provider.GetProxyHost(), wxS("proxy.example"));
    provider.AssignProxySettings();
    provider.ResetProxySettings();
  }
  EXPECT_EQ(calls.take(), Calls{});
}

TEST(ProviderProxy, NullSettingsWithdrawTheHeldOnesAndPushNothing) {
  CSignatureProvider provider(wxS("client"));
  CProxySettings s = settings(2);
  provider.SetProxySettings(&s);
  // The log starts after the first push, so the only call it holds is the withdrawal of type 2's
  // plain family; after that, every getter returns its empty value.
  PlatformCallLog calls;
  provider.SetProxySettings(nullptr);
  EXPECT_EQ(calls.take(), Calls{"ResetProxy()"});
  EXPECT_FALSE(provider.HasProxySettings());
  EXPECT_EQ(provider.GetProxySettings(), nullptr);
  EXPECT_EQ(provider.CloneProxySettings(), nullptr);
  EXPECT_FALSE(provider.IsProxyActivated());
  EXPECT_EQ(provider.GetProxyPort(), 0);
  EXPECT_FALSE(provider.IsProxyForOpenSSL());
  EXPECT_FALSE(provider.IsProxyForWindows());
  EXPECT_EQ(provider.GetProxyHost(), wxS(""));
}

// With `first` of type 1 and `second` of type 2, the SSL family is withdrawn before the plain
// family gets the new host.
TEST(ProviderProxy, ReplacingSettingsWithdrawsTheOldFamiliesFirst) {
  CSignatureProvider provider(wxS("client"));
  CProxySettings first = settings(1);
  provider.SetProxySettings(&first);
  PlatformCallLog calls;
  CProxySettings second = settings(2);
  second.setHost(wxS("other.example"));
  provider.SetProxySettings(&second);
  EXPECT_EQ(calls.take(), (Calls{"ResetProxySSL()", "SetProxy(http://other.example:3128)"}));
  // The withdrawal follows the held object as it stands when it is withdrawn.
  provider.GetProxySettings()->setProxyType(0);
  // With the held type changed to 0 after the push, both families are withdrawn even though only
  // the plain one was pushed.
  provider.ResetProxySettings();
  EXPECT_EQ(calls.take(), (Calls{"ResetProxy()", "ResetProxySSL()"}));
}

// Handing back the pointer the provider already holds still gives a withdraw followed by a push of
// the same type, and the held values survive intact.
TEST(ProviderProxy, SettingTheHeldSettingsAgainCopiesThemFirst) {
  CSignatureProvider provider(wxS("client"));
  CProxySettings s = settings(1);
  provider.SetProxySettings(&s);
  PlatformCallLog calls;
  // The held object handed back in: AddressSanitizer watches the copy.
  provider.SetProxySettings(provider.GetProxySettings());
  EXPECT_EQ(calls.take(), (Calls{"ResetProxySSL()", kSslPush}));
  ASSERT_TRUE(provider.HasProxySettings());
  expectSameValues(*provider.GetProxySettings(), s);
}

TEST(ProviderProxy, CopiesAreIndependent) {
  CProxySettings s = settings(1);
  CSignatureProvider provider(wxS("client"));
  provider.SetProxySettings(&s);
  // Changing the caller's object after the set leaves the provider's host unchanged.
  s.setHost(wxS("changed.example"));
  EXPECT_EQ(provider.GetProxyHost(), wxS("proxy.example")) << "the provider holds its own copy";
  // The clone is a second object the caller owns; changing its port or password leaves the held
  // settings and their type-1 family flags untouched.
  std::unique_ptr<CProxySettings> clone(provider.CloneProxySettings());
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.get(), provider.GetProxySettings());
  expectSameValues(*clone, *provider.GetProxySettings());
  clone->setPort(1);
  clone->setPassword(wxS("other"));
  EXPECT_EQ(provider.GetProxyPort(), 3128);
  EXPECT_EQ(provider.GetProxySettings()->getPassword(), wxS("ppass"));
  EXPECT_TRUE(provider.IsProxyForOpenSSL());
  EXPECT_FALSE(provider.IsProxyForWindows());
}

// Switching "use proxy" on or off makes no platform call; it only changes what IsUseProxy returns.
TEST(ProviderProxy, UseProxySwitchIsStoredOnly) {
  PlatformCallLog calls;
  CSignatureProvider provider(wxS("client"));
  provider.SetUseProxy(true);
  EXPECT_TRUE(provider.IsUseProxy());
  provider.SetUseProxy(false);
  EXPECT_FALSE(provider.IsUseProxy());
  EXPECT_EQ(calls.take(), Calls{});
}

}  // namespace
