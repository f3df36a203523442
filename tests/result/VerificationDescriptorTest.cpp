#include <veskapi/core/OcspURLTable.h>
#include <veskapi/core/ReportSettings.h>
#include <veskapi/core/VerificationDescriptor.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <wx/list.h>

#include <climits>
#include <memory>
#include <vector>

using testutil::U;
using veskapi::core::COcspURLTable;
using veskapi::core::CReportSettings;
using veskapi::core::CVerificationDescriptor;

namespace {

TEST(VerificationDescriptor, Defaults) {
  CVerificationDescriptor d;
  EXPECT_FALSE(d.isSSLActive());
  EXPECT_EQ(d.getSslCaPath(), wxString());
  EXPECT_EQ(d.getSslCaFile(), wxString());
  EXPECT_EQ(d.getVerificationObject(), 15);
  EXPECT_EQ(d.getVerificationMethod(), 1);
  // The shell model unless the client chooses, never an undefined value.
  EXPECT_EQ(d.getVerificationModel(), 0);
  EXPECT_EQ(d.getURL(), wxString());
  EXPECT_EQ(d.getOcspUrlCount(), 0);
  EXPECT_EQ(d.getAuthUser(), wxString());
  EXPECT_EQ(d.getAuthPassword(), wxString());
  EXPECT_EQ(d.getAuthDomain(), wxString());
  EXPECT_EQ(d.getTimeOut(), 15000u);
  EXPECT_FALSE(d.isOcspCacheEnabled());
  EXPECT_EQ(d.getOcspCacheValidity(), 300);
  EXPECT_FALSE(d.IsZarnProxyEnabled());
  EXPECT_EQ(d.getZarnProxyAddr(), wxString());
  EXPECT_EQ(d.getZarnProxyPort(), 0);
  EXPECT_EQ(d.getItemsCount(), 0);
  EXPECT_EQ(d.getCurrItemIdx(), 0);
  EXPECT_FALSE(d.isCheckOnlyLastSignature());
  EXPECT_EQ(d.getReportSettings(), nullptr);
  EXPECT_EQ(d.getVerificationStepsCount(), 4);
  EXPECT_EQ(d.getVerificationStepsStart(), 0);
  EXPECT_FALSE(d.isCRLCheck());
}

TEST(VerificationDescriptor, SettersStoreUnchanged) {
  CVerificationDescriptor d;
  CReportSettings settings;
  d.setSSLActive(true);
  d.setSslCaPath(U(" /etc/ca "));
  d.setSslCaFile(U("ca.pem"));
  d.setVerificationObject(0x7F);
  d.setVerificationMethod(-3);
  d.setVerificationModel(7);
  d.setURL(U("http://crl.example/\xC3\xA4.crl"));
  d.setAuthUser(U("user"));
  d.setAuthPassword(U("p\xC3\xA4ss word"));
  d.setAuthDomain(U("DOM"));
  d.setTimeOut(0);
  d.setOcspCacheEnabled(true);
  d.setOcspCacheValidity(-1);
  d.setZarnProxyEnabled(true);
  d.setZarnProxyAddr(U("proxy"));
  d.setZarnProxyPort(3128);
  d.setCheckOnlyLastSignature(true);
  d.setReportSettings(&settings);
  EXPECT_TRUE(d.isSSLActive());
  EXPECT_EQ(d.getSslCaPath(), U(" /etc/ca "));
  EXPECT_EQ(d.getSslCaFile(), U("ca.pem"));
  EXPECT_EQ(d.getVerificationObject(), 0x7F);
  EXPECT_EQ(d.getVerificationMethod(), -3);
  EXPECT_EQ(d.getVerificationModel(), 7);
  EXPECT_EQ(d.getURL(), U("http://crl.example/\xC3\xA4.crl"));
  EXPECT_EQ(d.getAuthUser(), U("user"));
  EXPECT_EQ(d.getAuthPassword(), U("p\xC3\xA4ss word"));
  EXPECT_EQ(d.getAuthDomain(), U("DOM"));
  EXPECT_EQ(d.getTimeOut(), 0u);
  EXPECT_TRUE(d.isOcspCacheEnabled());
  EXPECT_EQ(d.getOcspCacheValidity(), -1);
  EXPECT_TRUE(d.IsZarnProxyEnabled());
  EXPECT_EQ(d.getZarnProxyAddr(), U("proxy"));
  EXPECT_EQ(d.getZarnProxyPort(), 3128);
  EXPECT_TRUE(d.isCheckOnlyLastSignature());
  EXPECT_EQ(d.getReportSettings(), &settings);
}

TEST(VerificationDescriptor, HasVerificationObjectNeedsEveryBitOfTheMask) {
  CVerificationDescriptor d;
  EXPECT_TRUE(d.hasVerificationObject(0));
  EXPECT_FALSE(d.hasVerificationObject(0x10));
  EXPECT_TRUE(d.hasVerificationObject(0x05));
  EXPECT_FALSE(d.hasVerificationObject(0x11));
  d.setVerificationObject(0x30);
  EXPECT_TRUE(d.hasVerificationObject(0x20));
  EXPECT_TRUE(d.isCRLCheck());
}

TEST(VerificationDescriptor, Presets) {
  struct Case {
    bool ocsp;
    bool on;
    int steps;
    int method;
  };
  // Both presets keep the signer-name step (0x02) in both values.
  const Case cases[] = {
      {false, true, 31, 2},
      {false, false, 15, 1},
      {true, true, 31, 8},
      {true, false, 15, 1},
  };
  for (const Case& c : cases) {
    CVerificationDescriptor d;
    d.setVerificationObject(0);
    d.setVerificationMethod(99);
    if (c.ocsp) {
      d.setOCSPCheck(c.on);
    } else {
      d.setCRLCheck(c.on);
    }
    SCOPED_TRACE(::testing::Message() << (c.ocsp ? "setOCSPCheck(" : "setCRLCheck(") << c.on << ")");
    EXPECT_EQ(d.getVerificationObject(), c.steps);
    EXPECT_EQ(d.getVerificationMethod(), c.method);
    EXPECT_EQ(d.isCRLCheck(), c.on);
    EXPECT_TRUE(d.hasVerificationObject(0x02));
  }
}

TEST(VerificationDescriptor, IsCRLCheckFollowsTheRevocationBitOnly) {
  CVerificationDescriptor d;
  d.setVerificationMethod(8);
  d.setVerificationObject(0x10);
  EXPECT_TRUE(d.isCRLCheck());
  d.setVerificationMethod(0);
  EXPECT_TRUE(d.isCRLCheck());
  d.setVerificationObject(0x0F);
  d.setVerificationMethod(2);
  EXPECT_FALSE(d.isCRLCheck());
}

TEST(VerificationDescriptor, StepArithmetic) {
  struct Case {
    int steps;
    int items;
    int index;
    int count;
    int start;
  };
  const Case cases[] = {
      {0x1F, 3, 2, 15, 10},
      {15, 3, 0, 12, 0},
      {15, -1, 2, 4, 0},
      {15, 0, 2, 4, 0},
      {0x20, 0, 0, 0, 0},
      {0x20, 4, 3, 0, 0},
      {0x7FFFFFFF, 1, 1, 5, 5},
      {-1, 2, 1, 10, 5},
      {0x1F, 3, -2, 15, 0},
      // An index beyond the count is not checked.
      {0x01, 2, 5, 2, 5},
      // Counts that cannot be represented saturate instead of overflowing.
      {0x1F, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    CVerificationDescriptor d;
    d.setVerificationObject(c.steps);
    d.setItemsCount(c.items);
    d.setCurrItemIdx(c.index);
    SCOPED_TRACE(::testing::Message()
                 << "steps " << c.steps << ", items " << c.items << ", index " << c.index);
    EXPECT_EQ(d.getVerificationStepsCount(), c.count);
    EXPECT_EQ(d.getVerificationStepsStart(), c.start);
    EXPECT_EQ(d.getItemsCount(), c.items);
    EXPECT_EQ(d.getCurrItemIdx(), c.index);
  }
}

// Rows the client owns, as a list to hand over.
class Rows {
 public:
  Rows& add(const char* issuer, const char* url, const char* serial, bool enabled) {
    m_rows.push_back(std::make_unique<COcspURLTable>(U(issuer), U(url), U(serial), enabled));
    m_list.Append(m_rows.back().get());
    return *this;
  }
  Rows& addNull() {
    m_list.Append(static_cast<wxObject*>(nullptr));
    return *this;
  }
  wxList* list() { return &m_list; }

 private:
  std::vector<std::unique_ptr<COcspURLTable>> m_rows;
  wxList m_list;
};

TEST(VerificationDescriptor, LookupByIssuer) {
  struct Case {
    const char* issuer;
    const char* url;
  };
  Rows rows;
  rows.add("SIGN CA", "http://a", "", false)
      .add("sign ca", "http://b", "", true)
      .add("Empty CA", "", "", true)
      .add("Empty CA", "http://c", "", true)
      .add("Only Disabled", "http://d", "", false)
      .add("Sign CA 2", "http://e", "7", true)
      .addNull();
  CVerificationDescriptor d;
  d.setOcspUrl(rows.list());
  EXPECT_EQ(d.getOcspUrlCount(), 7);
  const Case cases[] = {
      {"Sign CA", "http://b"},  // the disabled row before it is passed over
      {"SIGN ca", "http://b"},  // case does not matter
      {"Empty CA", ""},         // the first match ends the search, also with an empty URL
      {"Only Disabled", ""},    // disabled rows are never returned
      {"Sign CA ", ""},         // whole text, no trimming
      {"Sign", ""},             // no partial match
      {"sign ca 2", "http://e"},
      {"", ""},  // the null element became an empty, disabled row
      {"\xC3\x9C"
       "ber CA",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.issuer);
    EXPECT_EQ(d.findOcspUrl(U(c.issuer)), U(c.url));
  }
}

TEST(VerificationDescriptor, LookupByIssuerAndSerial) {
  struct Case {
    const char* issuer;
    const char* serial;
    const char* url;
  };
  Rows rows;
  rows.add("CA", "http://off", "0A1B", false)
      .add("CA", "http://one", "0a1b", true)
      .add("CA", "http://two", "FF", true)
      .add("Other", "http://three", "0A1B", true);
  CVerificationDescriptor d;
  d.setOcspUrl(rows.list());
  const Case cases[] = {
      {"ca", "0A1B", "http://one"},      {"CA", "ff", "http://two"}, {"CA", "EE", ""},
      {"other", "0a1b", "http://three"}, {"Other", "FF", ""},        {"CA", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.issuer << " / " << c.serial);
    EXPECT_EQ(d.findOcspUrl(U(c.issuer), U(c.serial)), U(c.url));
  }
}

TEST(VerificationDescriptor, RowsAreAppendedAsCopiesAndNeverRemoved) {
  Rows rows;
  rows.add("A", "http://a", "", true).add("B", "http://b", "", false);
  CVerificationDescriptor d;
  d.setOcspUrl(nullptr);
  EXPECT_EQ(d.getOcspUrlCount(), 0);
  d.setOcspUrl(rows.list());
  d.setOcspUrl(rows.list());
  EXPECT_EQ(d.getOcspUrlCount(), 4);
  // The descriptor holds copies: replacing the client's row changes nothing in it.
  *static_cast<COcspURLTable*>(rows.list()->GetFirst()->GetData()) =
      COcspURLTable(U("A"), U("http://x"), U(""), true);
  EXPECT_EQ(d.findOcspUrl(U("a")), U("http://a"));
}

TEST(VerificationDescriptor, DeletingItLeavesTheClientsObjectsAlone) {
  Rows rows;
  rows.add("A", "http://a", "1", true);
  CReportSettings settings;
  settings.setDateFormat(U("%Y"));
  {
    CVerificationDescriptor d;
    d.setOcspUrl(rows.list());
    d.setReportSettings(&settings);
  }
  ASSERT_EQ(rows.list()->GetCount(), 1u);
  const auto* row = static_cast<COcspURLTable*>(rows.list()->GetFirst()->GetData());
  EXPECT_EQ(row->getUrl(), U("http://a"));
  EXPECT_EQ(settings.getDateFormat(), U("%Y"));
}

TEST(OcspURLTable, ConstructionCopyAndAssignment) {
  COcspURLTable row(U("Issuer \xC3\xA4"), U("http://o"), U("01"), true);
  EXPECT_EQ(row.getIssuer(), U("Issuer \xC3\xA4"));
  EXPECT_EQ(row.getUrl(), U("http://o"));
  EXPECT_EQ(row.getSerial(), U("01"));
  EXPECT_TRUE(row.isEnabled());

  COcspURLTable copy(&row);
  EXPECT_EQ(copy.getIssuer(), row.getIssuer());
  EXPECT_EQ(copy.getUrl(), row.getUrl());
  EXPECT_EQ(copy.getSerial(), row.getSerial());
  EXPECT_TRUE(copy.isEnabled());

  COcspURLTable empty(static_cast<COcspURLTable*>(nullptr));
  EXPECT_EQ(empty.getIssuer(), wxString());
  EXPECT_EQ(empty.getUrl(), wxString());
  EXPECT_EQ(empty.getSerial(), wxString());
  EXPECT_FALSE(empty.isEnabled());

  empty = row;
  EXPECT_EQ(empty.getUrl(), U("http://o"));
  EXPECT_TRUE(empty.isEnabled());
  row = COcspURLTable(U(""), U(""), U(""), false);
  EXPECT_EQ(empty.getIssuer(), U("Issuer \xC3\xA4"));
}

}  // namespace
