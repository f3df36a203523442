// What the platform reads of every kind of PDF the tests use, beside what qpdf reads of it
// (tests/tools/PdfView.cpp): the trailer's /Root, /Size, /Info, /Encrypt and /ID, the objects in
// use with their generations, and the content of each object. Where both read a document's
// cross-reference data they agree on all of it. Two things are no disagreement: an object both find
// damaged (nested beyond both bounds), and an older section's entry that qpdf keeps for a number a
// newer section lists at a higher generation (qpdf keys its table by number and generation). Where
// the platform refuses a document, or cannot read one of its objects (and so reads a key that names
// it as absent where qpdf shows the reference), or where the two read an object qpdf reports
// damaged apart, qpdf reports the document damaged (while reading its structure or that object, or
// under --check, which reads every object and decodes every stream). A document qpdf cannot read at
// all has nothing to agree with, nor has one whose table qpdf rebuilds by scanning the file for
// objects (it found no "startxref" in the last 1,024 bytes): its trailer is then the first it
// meets, that of the oldest revision, where the platform (and pdfsig) take the newest section's
// before the trailing bytes.

#include "support/TestPdfs.h"
#include "support/TestUtil.h"
#include "support/TestUtilityFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using testutil::TempDir;

namespace {

struct Reading {
  std::string file;
  int ours = 0;
  bool qpdfRead = false;
  bool qpdfWarned = false;
  bool qpdfRebuilt = false;
  std::vector<std::string> mapDifferences;  // PoDoFo's objects against the resolved table
  std::vector<std::string> differences;
  std::vector<std::string> differencesInDamage;  // in an object qpdf reports damaged
  std::vector<std::string> unreadable;           // objects only the platform found damaged
  int compared = -1;                             // objects compared; -1 when the tool compared none
  int bothDamaged = 0;
  int olderGenerations = 0;
};

std::vector<Reading> readings(const std::vector<std::string>& files) {
  std::vector<std::string> argv{VESKAPI_PDF_VIEW};
  argv.insert(argv.end(), files.begin(), files.end());
  std::string out;
  EXPECT_EQ(testutil::run(argv, &out), 0) << out;
  std::vector<Reading> all;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("file ", 0) == 0) {
      all.emplace_back();
      all.back().file = line.substr(5);
    } else if (all.empty()) {
      ADD_FAILURE() << "unexpected: " << line;
    } else if (line.rfind("ours ", 0) == 0) {
      all.back().ours = std::stoi(line.substr(5));
    } else if (line.rfind("qpdf older generation ", 0) == 0) {
      ++all.back().olderGenerations;
    } else if (line.rfind("qpdf ", 0) == 0) {
      all.back().qpdfRead = line.rfind("qpdf read", 0) == 0;
      all.back().qpdfWarned = line.find("warnings") != std::string::npos;
      all.back().qpdfRebuilt = line.find("rebuilt") != std::string::npos;
    } else if (line.rfind("unreadable ", 0) == 0 && line.find(", qpdf damaged too: ") != std::string::npos) {
      ++all.back().bothDamaged;
    } else if (line.rfind("unreadable ", 0) == 0) {
      all.back().unreadable.push_back(line);
    } else if (line.rfind("differ map: ", 0) == 0) {
      all.back().mapDifferences.push_back(line);
    } else if ((line.rfind("differ ", 0) == 0 || line.rfind("only ", 0) == 0) &&
               line.find(" (qpdf damaged: ") != std::string::npos) {
      all.back().differencesInDamage.push_back(line);
    } else if (line.rfind("differ ", 0) == 0 || line.rfind("only ", 0) == 0) {
      all.back().differences.push_back(line);
    } else if (line.rfind("objects compared ", 0) == 0) {
      all.back().compared = std::stoi(line.substr(17));
    }
  }
  EXPECT_EQ(all.size(), files.size());
  return all;
}

std::vector<std::string> pdfsIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  return files;
}

// The documents of the test PKI's signers (pdfsig, podofosign, openssl over byte ranges).
std::vector<std::string> signedDocuments(const TempDir&) {
  std::vector<std::string> files;
  for (const std::string& f : pdfsIn(testutil::pdfDir()))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pdf") == 0) files.push_back(f);
  return files;
}

// Updates of another writer over a signed document: cross-reference streams after tables, the word
// "trailer" in a late string, a new catalog, with and without padding; and documents of unusual
// structure (tests/pki/xref-pdf.py), among them a catalog written again at a new generation, an
// /Info whose number a newer section frees and an entry whose offset misses its object.
std::vector<std::string> laterUpdates(const TempDir&) {
  std::vector<std::string> files;
  const auto keep = [&files](const std::string& f, const std::string& what) {
    EXPECT_FALSE(f.empty()) << what;
    if (!f.empty()) files.push_back(f);
  };
  for (const testutil::UpdateCase& c : testutil::kUpdateCases) keep(testutil::keptUpdatedPdf(c), c.name);
  // An object stream that nothing names, nesting beyond both the platform's bound and qpdf's.
  keep(testutil::keptUpdatedPdf({"nested", "podofo.pdf", {"--short", "--nest", "dict", "1000"}, 1, true}),
       "nested");
  for (const char* kind : {"long-trailer", "no-info", "high-number", "huge-size", "prev-beyond", "garbage",
                           "cut", "new-generation", "freed", "bad-offset"})
    keep(testutil::keptXrefPdf(kind), kind);
  return files;
}

// The documents of tests/pki/xref-cases.py: hybrid sections, object streams, loops, long chains,
// wide fields, reused numbers and generations. Those nested beyond the platform's own bound are
// the nesting placements' to judge.
std::vector<std::string> xrefCases(const TempDir&) {
  std::vector<std::string> files;
  for (const testutil::XrefCase& c : testutil::kXrefCases) {
    if (c.beyondOwnBounds) continue;
    const std::string f = testutil::keptXrefCase(c);
    EXPECT_FALSE(f.empty()) << c.name;
    if (!f.empty()) files.push_back(f);
  }
  return files;
}

// Every placement of a nested object, at 100 levels (the deepest read) and at 1,000.
std::vector<std::string> nestedPlacements(const TempDir&) {
  std::vector<std::string> files;
  for (const char* where : testutil::kNestPlaces) {
    for (int depth : {100, 1000}) {
      const std::string f =
          testutil::keptNestedPdf(testutil::pdfPath(testutil::nestInputName(where)), where, "dict", depth);
      EXPECT_FALSE(f.empty()) << where;
      if (!f.empty()) files.push_back(f);
    }
  }
  return files;
}

// The fuzz targets' seeds: hostile documents that once crashed, stalled or leaked. The seeds of
// the platform's own limits on object streams (objects that overlap, megabytes of zeros) are left
// out: qpdf reads them, slowly (seconds and hundreds of megabytes each under --check), and finds
// nothing damaged; the platform refuses them by design (PdfBoundsTest). Nesting is bounded alike:
// the seeds nest beyond qpdf's own bound (500 levels), not only beyond the platform's (128).
std::vector<std::string> fuzzSeeds(const TempDir&) {
  std::vector<std::string> files;
  for (const char* target : {"pdf_signatures", "pdf_utilities", "pdf_write_roads"}) {
    for (const std::string& seed : pdfsIn(std::string(VESKAPI_SOURCE_DIR) + "/fuzz/corpus/" + target)) {
      const std::string name = std::filesystem::path(seed).filename().string();
      if (name.rfind("bounds-objstm-zeros", 0) != 0 && name.rfind("bounds-overlap", 0) != 0)
        files.push_back(seed);
    }
  }
  return files;
}

// Damaged page, annotation, form and name trees in an update (tests/pki/tree-pdf.py), and the
// utilities' text document. The decompression bombs (tests/pki/bomb-pdf.py) are left out: qpdf
// decodes them for minutes, and the platform refuses them by design (PdfBoundsTest).
std::vector<std::string> treesAndOthers(const TempDir&) {
  std::vector<std::string> files;
  for (const char* shape : testutil::kTreeShapes) {
    const std::string f = testutil::keptTreePdf(testutil::pdfPath("podofo.pdf"), shape);
    EXPECT_FALSE(f.empty()) << shape;
    if (!f.empty()) files.push_back(f);
  }
  files.push_back(testutil::utilityPath("text.pdf"));
  return files;
}

struct Fixtures {
  const char* name;
  std::function<std::vector<std::string>(const TempDir&)> files;
};

void PrintTo(const Fixtures& f, std::ostream* out) { *out << f.name; }

class PeerView : public ::testing::TestWithParam<Fixtures> {};

TEST_P(PeerView, AgreesWithQpdfOrIsDamagedToIt) {
  // What the two read does not depend on the build: the normal build compares them. Under the
  // sanitizers the same documents are read by the fuzz targets' seeds and the tests that made them.
  if (testutil::kAddressSanitizer) GTEST_SKIP() << "compared in the normal build";
  TempDir dir;
  const std::vector<std::string> files = GetParam().files(dir);
  ASSERT_FALSE(files.empty());
  int read = 0, compared = 0, damaged = 0, older = 0;
  for (const Reading& r : readings(files)) {
    SCOPED_TRACE(r.file);
    // Whatever qpdf makes of it, a document the platform reads is exactly its resolved table.
    EXPECT_TRUE(r.mapDifferences.empty()) << ::testing::PrintToString(r.mapDifferences);
    if (r.ours == 0 && r.qpdfRead && !r.qpdfRebuilt) {
      ++read;
      EXPECT_GT(r.compared, 0);
      compared += std::max(r.compared, 0);
      damaged += r.bothDamaged;
      older += r.olderGenerations;
      // A key that names an object the platform cannot read reads as absent to it; qpdf shows the
      // reference.
      const bool unreadableObjects = !r.unreadable.empty() || r.bothDamaged > 0;
      if (!unreadableObjects) {
        EXPECT_TRUE(r.differences.empty()) << ::testing::PrintToString(r.differences);
      }
      if (unreadableObjects || !r.differencesInDamage.empty()) {
        EXPECT_FALSE(testutil::qpdfCheck(r.file))
            << ::testing::PrintToString(r.unreadable) << ::testing::PrintToString(r.differences)
            << ::testing::PrintToString(r.differencesInDamage) << ", qpdf finds nothing damaged";
      }
    } else if (r.ours != 0 && r.qpdfRead && !r.qpdfWarned) {
      // qpdf reads objects only when they are used; --check reads them all.
      EXPECT_FALSE(testutil::qpdfCheck(r.file)) << "refused (" << r.ours << "), qpdf finds nothing damaged";
    }
  }
  std::printf(
      "%s: %zu documents, %d of whose cross-reference data both read; %d objects compared, %d of them "
      "damaged to both, and %d entries of older sections that qpdf keeps\n",
      GetParam().name, files.size(), read, compared, damaged, older);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PeerView,
    ::testing::Values(Fixtures{"signed", signedDocuments}, Fixtures{"updates", laterUpdates},
                      Fixtures{"xref_cases", xrefCases}, Fixtures{"nested", nestedPlacements},
                      Fixtures{"trees", treesAndOthers}, Fixtures{"fuzz_seeds", fuzzSeeds}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
