#include <veskapi/core/VerificationError.h>

#include <veskapi/Msg.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using testutil::U;
using veskapi::core::CVerificationError;

namespace {

constexpr int C(unsigned v) { return static_cast<int>(v); }

class VerificationErrorTest : public ::testing::Test {
 protected:
  void TearDown() override { I18N::CMsg::iLanguage = 0; }
};

TEST_F(VerificationErrorTest, ValidVerdicts) {
  I18N::CMsg::iLanguage = 0;
  EXPECT_EQ(CVerificationError::GetErrorString(0, 0, false, false), U("Unterschrift ist gültig"));
  EXPECT_EQ(CVerificationError::GetErrorString(0, 0, false, true), U("Zertifikat ist gültig"));
  EXPECT_EQ(CVerificationError::GetErrorString(0, 0, true, false), U("De-Mail ist formell gültig"));
  EXPECT_EQ(CVerificationError::GetErrorString(0, 0, true, true), U("De-Mail ist formell gültig"));
}

struct TextCase {
  int code;
  bool deMail;
  bool cert;
  const char* english;
};

TEST_F(VerificationErrorTest, EnglishTextsInListOrder) {
  I18N::CMsg::iLanguage = 1;
  const TextCase cases[] = {
      {C(0x80040000), false, false,
       "Signature is valid, The signatory certificate was revoked after it was signed"},
      {C(0x80080000), false, false, "Signature is valid, OCSP server URL does not exist"},
      {C(0x40000100), true, false, "De-Mail is formally valid, De-Mail contains invalid line breaks"},
      {C(0x80000003), false, false, "invalid integrity, Invalid certificate"},
      {C(0x80000820), false, false,
       "Unknown status of the OCSP server, The name of the signer does not match the certificate"},
      {C(0x80040001), false, false, "invalid integrity"},
      {C(0xC0000001), false, false, "Unsupported De-Mail version, invalid integrity"},
      {C(0xC0000001), true, false, "Unsupported De-Mail version"},
      {C(0x80000010), false, false, ""},
      {C(0x80000100), false, false, ""},
      {5, false, false, ""},
      {8003, false, false, ""},
      {C(0x40002001), false, false, "File is not a De-Mail, Unsupported De-Mail version"},
      {C(0x80001000), false, false, "De-Mail signature was not checked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CVerificationError::GetErrorString(c.code, 0, c.deMail, c.cert), U(c.english))
        << std::hex << c.code;
  }
  EXPECT_EQ(CVerificationError::GetDeMailErrorString(C(0x40000100), 0),
            U("De-Mail is formally valid, De-Mail contains invalid line breaks"));
  EXPECT_EQ(CVerificationError::GetCertErrorString(0, 0), U("Certificate is valid"));
}

TEST_F(VerificationErrorTest, Pkcs7FaultListsMostFindings) {
  I18N::CMsg::iLanguage = 1;
  auto joined = [](std::initializer_list<unsigned> ids) {
    wxString s;
    for (unsigned id : ids) {
      if (!s.IsEmpty()) s << wxS(", ");
      s << I18N::CMsg::GetRessString(id);
    }
    return s;
  };
  const auto deMailIds = {72u, 60u, 62u, 64u, 65u, 66u, 67u, 68u, 69u, 70u, 71u, 73u, 74u};
  EXPECT_EQ(CVerificationError::GetErrorString(-22, 0, true, false), joined(deMailIds));
  EXPECT_EQ(CVerificationError::GetErrorString(-22, 0, false, false),
            joined({72u, 60u, 62u, 64u, 65u, 66u, 67u, 68u, 69u, 70u, 71u, 73u, 74u, 16u,
                    18u, 22u, 24u, 25u, 27u, 26u, 20u, 28u, 29u, 30u, 31u, 39u, 82u, 21u}));
}

TEST_F(VerificationErrorTest, Predicates) {
  EXPECT_TRUE(CVerificationError::IscertTimeWrong(0x1F42));
  EXPECT_TRUE(CVerificationError::IscertTimeWrong(-22));
  EXPECT_TRUE(CVerificationError::IscertTimeWrong(C(0x80000040)));
  EXPECT_FALSE(CVerificationError::IscertTimeWrong(C(0x80000001)));
  EXPECT_FALSE(CVerificationError::IsWaring(C(0x80040001)));
  EXPECT_TRUE(CVerificationError::IsWaring(C(0x80040000)));
  EXPECT_TRUE(CVerificationError::IsWaring(C(0x40000100)));
  EXPECT_FALSE(CVerificationError::IsWaring(0));
  EXPECT_TRUE(CVerificationError::IsDeMailError(C(0x80000001)));
  EXPECT_FALSE(CVerificationError::IsDeMailError(0));
  EXPECT_FALSE(CVerificationError::IsDeMailError(C(0x40000100)));

  struct P {
    bool (*fn)(int);
    unsigned mask;
  };
  const P predicates[] = {
      {CVerificationError::IsintegrityWrong, 0x80000001},
      {CVerificationError::IscertCheckFailed, 0x80000002},
      {CVerificationError::IscrlCheckFailed, 0x80000004},
      {CVerificationError::IscertChainFailed, 0x80000008},
      {CVerificationError::IsserverConnFailed, 0x80000010},
      {CVerificationError::IscertSubjectWrong, 0x80000020},
      {CVerificationError::IscrlUnreadable, 0x80000080},
      {CVerificationError::IscrlExpired, 0x80000100},
      {CVerificationError::IsocspCommError, 0x80000200},
      {CVerificationError::IsocspWrongResponse, 0x80000400},
      {CVerificationError::IsocspError, 0x80000800},
      {CVerificationError::IscertSignatWrong, 0x80002000},
      {CVerificationError::IssignNotInTime, 0x80004000},
      {CVerificationError::IssignNotInCATime, 0x80008000},
      {CVerificationError::IscaCertNotFound, 0x80010000},
      {CVerificationError::IscrlMismatchError, 0x80020000},
      {CVerificationError::IsrevokedAfterSign, 0x80040000},
      {CVerificationError::IsnoOCSPUrl, 0x80080000},
  };
  for (const auto& p : predicates) {
    EXPECT_TRUE(p.fn(C(p.mask))) << std::hex << p.mask;
    EXPECT_TRUE(p.fn(C(p.mask | 0x1))) << std::hex << p.mask;
    // The family bit alone, or the finding's bit without the family bit, is not the finding.
    EXPECT_FALSE(p.fn(C(0x80000000))) << std::hex << p.mask;
    EXPECT_FALSE(p.fn(C(p.mask & 0x7FFFFFFF))) << std::hex << p.mask;
  }
}

}  // namespace
