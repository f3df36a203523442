/*
 * Tests that a CInputDescriptor built from no path, one path or two paths reports them as its file
 * and signature names and copies them into the display names. The display names can then be
 * changed or cleared on their own, at any time, and the paths stay as they were built. Each test
 * checks all four names at once through expectNames.
 */
#include <veskapi/core/InputDescriptor.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using testutil::U;
using veskapi::core::CInputDescriptor;

namespace {

// The four names a test expects, in the order of the getters; an empty string means the getter
// must return an empty string.
struct Names {
  const char* filename;
  const char* signame;
  const char* displayname;
  const char* displaySigname;
};

// All four getters are compared each time, so a test also sees that the names it did not touch are
// unchanged.
void expectNames(CInputDescriptor& d, const Names& n) {
  EXPECT_EQ(d.getFilename(), U(n.filename));
  EXPECT_EQ(d.getSigname(), U(n.signame));
  EXPECT_EQ(d.getDisplayname(), U(n.displayname));
  EXPECT_EQ(d.getDisplaySigname(), U(n.displaySigname));
}

TEST(InputDescriptor, DefaultNamesNothing) {
  CInputDescriptor d;
  expectNames(d, {"", "", "", ""});
}

TEST(InputDescriptor, OnePathIsAlsoTheDisplayName) {
  // The path holds a non-ASCII character in UTF-8, so the display name must keep it exactly as
  // given through U.
  CInputDescriptor d(U("/data/Vertrag M\xC3\xBCller.pdf"));
  expectNames(d, {"/data/Vertrag M\xC3\xBCller.pdf", "", "/data/Vertrag M\xC3\xBCller.pdf", ""});
}

TEST(InputDescriptor, TwoPathsAreAlsoTheDisplayNames) {
  CInputDescriptor d(U("doc.bin"), U("doc.p7s"));
  expectNames(d, {"doc.bin", "doc.p7s", "doc.bin", "doc.p7s"});
}

TEST(InputDescriptor, DisplayNamesChangeAloneAndAnyTime) {
  CInputDescriptor d(U("doc.bin"), U("doc.p7s"));
  d.setDisplayName(U("Rechnung"));
  expectNames(d, {"doc.bin", "doc.p7s", "Rechnung", "doc.p7s"});
  d.setDisplaySigname(U("Signatur"));
  expectNames(d, {"doc.bin", "doc.p7s", "Rechnung", "Signatur"});
  // Empty strings clear both display names, and the file and signature names still come back as
  // built.
  d.setDisplaySigname(wxString());
  d.setDisplayName(wxString());
  expectNames(d, {"doc.bin", "doc.p7s", "", ""});
}

// Changing the returned string must leave the descriptor's names as they were.
TEST(InputDescriptor, GettersHandOutCopies) {
  CInputDescriptor d(U("doc.bin"));
  wxString name = d.getDisplayname();
  name += U("-changed");
  EXPECT_EQ(d.getDisplayname(), U("doc.bin"));
  EXPECT_EQ(d.getFilename(), U("doc.bin"));
}

}  // namespace
