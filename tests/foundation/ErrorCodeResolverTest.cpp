#include <veskapi/core/ErrorCode.h>
#include <veskapi/core/IErrorCodeResolver.h>
#include <veskapi/core/XMLErrorCodeResolver.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using testutil::U;
using veskapi::core::CErrorCode;
using veskapi::core::IErrorCodeResolver;
using veskapi::core::XMLErrorCodeResolver;

namespace {

struct Lookup {
  int code;
  const char* text;  // UTF-8
  int severity;
};

void expectLookups(const IErrorCodeResolver& resolver, std::initializer_list<Lookup> lookups) {
  for (const auto& l : lookups) {
    EXPECT_EQ(resolver.getMessage(l.code), U(l.text)) << l.code;
    EXPECT_EQ(resolver.getSeverity(l.code), l.severity) << l.code;
  }
}

TEST(ErrorCode, DefaultsAndArgumentOrder) {
  const CErrorCode fresh;
  EXPECT_EQ(fresh.GetId(), -1);
  EXPECT_EQ(fresh.GetSeverity(), 1);
  EXPECT_EQ(fresh.GetErrcode(), wxS(""));
  EXPECT_EQ(fresh.GetMsg(), wxS(""));

  CErrorCode entry(5, wxS("S"), wxS("T"), 9);
  EXPECT_EQ(entry.GetId(), 5);
  EXPECT_EQ(entry.GetErrcode(), wxS("S"));
  EXPECT_EQ(entry.GetMsg(), wxS("T"));
  EXPECT_EQ(entry.GetSeverity(), 9);
  entry.SetId(-7);
  entry.SetSeverity(0);
  entry.SetErrcode(wxS("S2"));
  entry.SetMsg(
      U("Pr\xC3\xBC"
        "fung"));
  EXPECT_EQ(entry.GetId(), -7);
  EXPECT_EQ(entry.GetSeverity(), 0);
  EXPECT_EQ(entry.GetErrcode(), wxS("S2"));
  EXPECT_EQ(entry.GetMsg(), U("Pr\xC3\xBC"
                              "fung"));
}

TEST(XMLErrorCodeResolver, EmptyResolver) {
  XMLErrorCodeResolver resolver;
  expectLookups(resolver, {{5, "", 1}, {1, "", 1}, {-1, "", 1}});
  EXPECT_EQ(resolver.getLanguage(), wxS(""));
}

TEST(XMLErrorCodeResolver, CodeOneIsTheFallbackTextButNotTheFallbackSeverity) {
  XMLErrorCodeResolver resolver;
  resolver.addErrorCode(new CErrorCode(1, wxS("S1"), wxS("T1"), 3));
  resolver.addErrorCode(new CErrorCode(7, wxS("S7"),
                                       U("Pr\xC3\xBC"
                                         "fung fehlgeschlagen"),
                                       2));
  resolver.addErrorCode(new CErrorCode(4, wxS("S4"), wxS(""), 4));
  resolver.addErrorCode(new CErrorCode(5, wxS("SA"), wxS("A"), 2));
  resolver.addErrorCode(new CErrorCode(5, wxS("SB"), wxS("B"), 4));
  resolver.addErrorCode(new CErrorCode(6, wxS("S6"), wxS("T6"), 9));
  resolver.addErrorCode(new CErrorCode);
  resolver.addErrorCode(nullptr);  // ignored
  expectLookups(resolver, {
                              {7,
                               "Pr\xC3\xBC"
                               "fung fehlgeschlagen",
                               2},
                              {9, "T1", 1},  // no entry
                              {1, "T1", 3},
                              {4, "T1", 4},  // empty text: code 1's, but its own severity
                              {5, "A", 2},   // the entry added first is in force
                              {6, "T6", 9},  // any severity is kept
                              {-1, "T1", 1},
                              {8002, "T1", 1},
                          });
  // The short text is never given.
  EXPECT_NE(resolver.getMessage(7), wxS("S7"));
}

TEST(XMLErrorCodeResolver, WithoutCodeOneThereIsNoFallbackText) {
  XMLErrorCodeResolver resolver;
  resolver.addErrorCode(new CErrorCode(7, wxS(""), wxS("T7"), 2));
  resolver.addErrorCode(new CErrorCode(1, wxS("S1"), wxS(""), 3));
  expectLookups(resolver, {{7, "T7", 2}, {9, "", 1}, {1, "", 3}});
}

TEST(XMLErrorCodeResolver, LanguageIsOnlyStored) {
  XMLErrorCodeResolver resolver;
  resolver.addErrorCode(new CErrorCode(1, wxS(""), wxS("Allgemeiner Fehler"), 3));
  resolver.setLanguage(wxS("en"));
  EXPECT_EQ(resolver.getLanguage(), wxS("en"));
  expectLookups(resolver, {{1, "Allgemeiner Fehler", 3}, {2, "Allgemeiner Fehler", 1}});
}

// The fallback asks for code 1's text through the interface, so a subclass can supply it.
class WithGeneralText : public XMLErrorCodeResolver {
 public:
  wxString getMessage(int code) const override {
    return code == 1 ? wxString(wxS("general")) : XMLErrorCodeResolver::getMessage(code);
  }
};

TEST(XMLErrorCodeResolver, FallbackGoesThroughTheInterface) {
  WithGeneralText resolver;
  resolver.addErrorCode(new CErrorCode(3, wxS(""), wxS("three"), 2));
  const IErrorCodeResolver& asInterface = resolver;
  expectLookups(asInterface, {{3, "three", 2}, {4, "general", 1}, {1, "general", 1}});
}

}  // namespace
