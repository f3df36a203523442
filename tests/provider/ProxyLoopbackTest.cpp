// The provider's proxy through the loopback peer acting as the proxy: revocation requests of both
// families carry the settings' login and user agent while the provider holds them, go direct once
// it is gone, and neither a forged header nor a password leaves the process where it must not.

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/ProxySettings.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/LogLines.h"
#include "support/RevocationPeer.h"
#include "support/RevocationStores.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testutil::RevocationPeer;
using testutil::revocationPeer;
using veskapi::core::CCertRaw;
using veskapi::core::CProxySettings;
using veskapi::core::CSignatureProvider;
using Requests = std::vector<RevocationPeer::Request>;

namespace {

using Stores = testutil::RevocationStores;

std::unique_ptr<CCertRaw> signer(const Stores& stores) {
  std::string der = revocationPeer().der("signer");
  auto cert =
      std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                 CCertRaw::CERT, -1, -1, wxEmptyString, true);
  cert->setSSLCaPath(wxString::FromUTF8(stores.caDir().c_str()));
  return cert;
}

CProxySettings peerAsProxy(const std::string& agent) {
  CProxySettings s;
  s.setActivated(true);
  s.setHost(wxS("127.0.0.1"));
  s.setPort(revocationPeer().port());
  s.setUsername(wxS("puser"));
  s.setPassword(wxS("s3cr3t-pw"));
  s.setUseragent(wxString::FromUTF8(agent.c_str()));
  return s;
}

// A CRL download of the plain family, as the verification steps run it with "use proxy" set.
int plainCrlDownload(CCertRaw& cert, const CSignatureProvider& provider) {
  wxDateTime when;
  return cert.CheckRevocation(veskapi::core::HTTP_CHECK, wxS("http://needs-auth.invalid/inter.crl"), &when,
                              wxEmptyString, wxEmptyString, wxEmptyString, 5000, provider.IsUseProxy());
}

// An OCSP request of the SSL family (the certificate's SSL flag, "use proxy" clear).
int sslOcspRequest(CCertRaw& cert) {
  wxDateTime when;
  return cert.CheckRevocation(veskapi::core::OCSP_CHECK, wxS("http://needs-auth.invalid/ocsp"), &when,
                              wxEmptyString, wxEmptyString, wxEmptyString, 5000, false);
}

class ProxyLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    revocationPeer();
    CCertRaw::setOcspRetryPause(20);
  }
  void TearDown() override { CCertRaw::setOcspRetryPause(1000); }
};

TEST_F(ProxyLoopback, BothFamiliesLogInAtTheProxyUntilTheProviderIsGone) {
  RevocationPeer& peer = revocationPeer();
  const Stores stores(false);
  std::unique_ptr<CCertRaw> cert = signer(stores);
  // proxy-login = "puser:s3cr3t-pw"
  const std::string proxyLogin = "Basic cHVzZXI6czNjcjN0LXB3";

  testutil::LogLines providerLog(CSignatureProvider::m_logger, log4cxx::Level::getDebug());
  testutil::LogLines settingsLog(CProxySettings::m_logger, log4cxx::Level::getDebug());
  testutil::LogLines certLog(CCertRaw::m_logger, log4cxx::Level::getDebug());
  {
    CSignatureProvider provider(wxS("client"));
    provider.SetUseProxy(true);
    CProxySettings settings = peerAsProxy("vesk-client/2.0");
    provider.SetProxySettings(&settings);

    const struct {
      const char* name;
      std::function<int()> request;
      std::string path;
    } families[] = {
        {"plain CRL", [&] { return plainCrlDownload(*cert, provider); },
         "http://needs-auth.invalid/inter.crl"},
        {"ssl OCSP", [&] { return sslOcspRequest(*cert); }, "http://needs-auth.invalid/ocsp"},
    };
    for (const auto& f : families) {
      peer.clearRequests();
      EXPECT_EQ(f.request(), 0) << f.name;
      const Requests seen = peer.requests();
      ASSERT_FALSE(seen.empty()) << f.name;
      EXPECT_EQ(seen.back().path, f.path) << f.name;
      EXPECT_EQ(seen.back().proxyAuth, proxyLogin) << f.name;
      EXPECT_EQ(seen.back().userAgent, "vesk-client/2.0") << f.name;
      EXPECT_FALSE(seen.back().hasAuth) << f.name << ": the proxy's login is no server login";
    }
  }
  // Without the provider both families go direct: nothing passes the proxy any more, and the
  // names that only the proxy knew cannot be reached. (The OCSP check falls back to the
  // certificate's distribution points, which the peer serves directly.)
  peer.clearRequests();
  plainCrlDownload(*cert, CSignatureProvider(wxS("other")));
  sslOcspRequest(*cert);
  wxDateTime when;
  EXPECT_EQ(cert->CheckRevocation(veskapi::core::OCSP_CHECK, wxString::FromUTF8(peer.url("/ocsp").c_str()),
                                  &when, wxEmptyString, wxEmptyString, wxEmptyString, 5000, false),
            0);
  const Requests direct = peer.requests();
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(direct.back().path, "/ocsp");
  for (const RevocationPeer::Request& r : direct) {
    EXPECT_EQ(r.path.rfind("/", 0), 0u) << "direct: " << r.path;
    EXPECT_FALSE(r.hasProxyAuth) << r.path;
    EXPECT_NE(r.userAgent, "vesk-client/2.0") << r.path;
  }

  size_t lines = 0;
  for (const testutil::LogLines* log : {&providerLog, &settingsLog, &certLog}) {
    for (const std::string& text : log->texts()) {
      ++lines;
      EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos) << text;
      EXPECT_EQ(text.find(proxyLogin.substr(6)), std::string::npos) << text;
    }
  }
  EXPECT_GT(lines, 10u) << "the debug capture saw the proxy's work";
}

TEST_F(ProxyLoopback, AUserAgentWithALineBreakNeverReachesThePeer) {
  RevocationPeer& peer = revocationPeer();
  const Stores stores(false);
  std::unique_ptr<CCertRaw> cert = signer(stores);
  CSignatureProvider provider(wxS("client"));
  CProxySettings settings = peerAsProxy("agent\r\nX-Forged: 1");
  peer.clearRequests();
  provider.SetProxySettings(&settings);

  // The SSL family refuses the push and fails its requests rather than go out without the proxy;
  // the plain family got an address only and borrows nothing from the refused slot. (Both OCSP
  // checks fall back to the distribution points, downloaded by the plain family.)
  provider.SetUseProxy(true);
  sslOcspRequest(*cert);
  wxDateTime when;
  cert->CheckRevocation(veskapi::core::OCSP_CHECK, wxString::FromUTF8(peer.url("/ocsp").c_str()), &when,
                        wxEmptyString, wxEmptyString, wxEmptyString, 5000, false);
  plainCrlDownload(*cert, provider);
  const Requests seen = peer.requests();
  EXPECT_FALSE(seen.empty());
  for (const RevocationPeer::Request& r : seen) {
    EXPECT_EQ(r.userAgent.find("agent"), std::string::npos) << r.path;
    EXPECT_FALSE(r.hasProxyAuth) << r.path;
    EXPECT_EQ(r.path.find("ocsp"), std::string::npos) << "no request of the SSL family: " << r.path;
  }

  // A valid push lifts the refusal.
  settings.setUseragent(wxS("agent"));
  provider.SetProxySettings(&settings);
  peer.clearRequests();
  EXPECT_EQ(sslOcspRequest(*cert), 0);
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_EQ(peer.requests().back().userAgent, "agent");
}

}  // namespace
