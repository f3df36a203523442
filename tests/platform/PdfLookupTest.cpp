// PoDoFo's own code finds the objects of a document through a lookup the platform defines for the
// whole process (platform/src/pdf/ObjectLookup.cpp), so that an object is made when a lookup first
// names it. A process that loads PoDoFo's library before the platform's keeps PoDoFo's lookup;
// there the platform makes every object when it opens a document. Both read and sign every
// document alike: the signed fixtures and the cross-reference cases whose objects stand in object
// streams, in several generations, or in no section a chain of /Prev reaches.

#include "support/TestPdfs.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The driver's lines, those of the documents it signed without the lengths of the signatures'
// values and containers: the key and certificate it makes at start (ECDSA) make them differ by a
// few bytes from run to run.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("signed signature ", 0) == 0) line = line.substr(0, line.find(" CONTENTS="));
    out.push_back(line);
  }
  return out;
}

TEST(PdfLookup, EitherLookupReadsAndSignsAlike) {
  std::vector<std::string> files;
  for (const char* name :
       {"podofo.pdf", "pdfsig1.pdf", "cades.pdf", "doc-ts.pdf", "appended.pdf", "flipped.pdf"})
    files.push_back(testutil::pdfPath(name));
  for (const testutil::XrefCase& c : testutil::kXrefCases) {
    const std::string name = c.name;
    if (name == "hybrid_all_free_streams" || name == "reuse_stale_tables" ||
        name == "acroform_generation_streams" || name == "objstm_in_itself_tables" ||
        name == "prev_self_update_tables")
      files.push_back(testutil::keptXrefCase(c));
  }
  std::vector<std::string> platformFirst{VESKAPI_PDF_DRIVE}, podofoFirst{VESKAPI_PDF_DRIVE_PODOFO_FIRST};
  platformFirst.insert(platformFirst.end(), files.begin(), files.end());
  podofoFirst.insert(podofoFirst.end(), files.begin(), files.end());
  std::string platformOut, podofoOut;
  ASSERT_EQ(testutil::run(platformFirst, &platformOut), 0) << platformOut;
  ASSERT_EQ(testutil::run(podofoFirst, &podofoOut), 0) << podofoOut;
  std::vector<std::string> a = lines(platformOut), b = lines(podofoOut);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.front(), "lookup libveskpdf.so.2");
  EXPECT_EQ(b.front(), "lookup libpodofo.so.0.9.8");
  a.erase(a.begin());
  b.erase(b.begin());
  EXPECT_EQ(a, b);
  // The documents were read and signed, not merely refused alike.
  EXPECT_NE(platformOut.find("signed signatures 2"), std::string::npos) << platformOut;
}

}  // namespace
