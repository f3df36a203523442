#ifndef VESKAPI_TESTS_SUPPORT_TESTUTILITYFILES_H
#define VESKAPI_TESTS_SUPPORT_TESTUTILITYFILES_H

// Inputs of the PDF and file utilities from tests/pki/make-utility-files.sh (signature files by
// openssl, images by netpbm and tiffcp, text PDFs by python and qpdf), made once over the test
// PKI and kept in the build tree.

#include <string>
#include <vector>

namespace testutil {

// The folder holding the files; aborts the test program when the script fails.
const std::string& utilityDir();
// A file of that folder ("enveloping.p7m", "rgb.png", "text.pdf", ...).
std::string utilityPath(const std::string& name);

// A word box of `pdftotext -bbox`, turned into the lower-left corner, width and height in PDF
// user space.
struct WordBox {
  int page;
  std::string word;
  double x, y, width, height;
};
// The words of a PDF as pdftotext sees them, page by page.
std::vector<WordBox> pdftotextWords(const std::string& pdf);

}  // namespace testutil

#endif
