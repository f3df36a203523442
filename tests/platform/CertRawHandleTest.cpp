// The certificate object and OpenSSL certificate handles: it keeps a handle of its own, copies
// get theirs, and every handle is released (LeakSanitizer checks that at exit).

#include <vesk/x509handles.h>
#include <veskapi/core/CertRaw.h>

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

using veskapi::core::CCertRaw;

namespace {

TEST(CertRawHandle, OwnsItsOwnReference) {
  std::string der = testutil::pkiDer("signer");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* mine = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(mine, nullptr);
  auto cert =
      std::make_unique<CCertRaw>(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()),
                                 CCertRaw::CERT, 1, 2, wxS("token"), true, -1, mine);
  // The caller keeps and releases its own handle.
  X509_free(mine);
  X509* held = static_cast<X509*>(cert->getSSLx509Cert());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(X509_get_ext_count(held), cert->getExtensionNum());

  void* dup = cert->getSSLx509CertDup();
  ASSERT_NE(dup, nullptr);
  auto copy = std::make_unique<CCertRaw>(cert.get());
  cert.reset();
  ASSERT_NE(copy->getSSLx509Cert(), nullptr);
  EXPECT_EQ(X509_get_ext_count(static_cast<X509*>(copy->getSSLx509Cert())), copy->getExtensionNum());
  EXPECT_EQ(X509_get_ext_count(static_cast<X509*>(dup)), copy->getExtensionNum());
  FreeCertX509(dup);
  EXPECT_EQ(copy->getSSLReaderID(), 1);
  EXPECT_EQ(copy->getSSLSlotID(), 2);
  EXPECT_TRUE(copy->getSSLActive());
}

TEST(CertRawHandle, NoHandleNoDuplicate) {
  std::string der = testutil::pkiDer("signer-ec");
  CCertRaw cert(reinterpret_cast<unsigned char*>(der.data()), static_cast<long>(der.size()), CCertRaw::CERT);
  EXPECT_EQ(cert.getSSLx509Cert(), nullptr);
  EXPECT_EQ(cert.getSSLx509CertDup(), nullptr);
}

}  // namespace
