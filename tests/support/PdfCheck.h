#ifndef VESKAPI_TESTS_SUPPORT_PDFCHECK_H
#define VESKAPI_TESTS_SUPPORT_PDFCHECK_H

// Blank test PDFs made by qpdf, and signed PDFs judged by poppler's tools: pdfsig (with an NSS database that
// trusts the test PKI's root) and pdftoppm (a page rendered in grey).

#include <array>
#include <string>
#include <vector>

namespace testutil {

// A blank PDF of A4 pages (595 x 842 points) written by qpdf from a rough text, at `path`.
void writeBlankPdf(const std::string& path, int pages);

// pdfsig's report of a PDF, without OCSP; the database trusts root.pem of the cached PKI.
std::string pdfsigReport(const std::string& pdf);
// How often `what` occurs in `text`.
int occurrences(const std::string& text, const std::string& what);

// A page rendered by pdftoppm in 8-bit grey at 72 dpi, so one pixel is one point; row 0 is the
// top of the page. Empty (0 x 0) when pdftoppm fails.
struct GreyPage {
  int width = 0;
  int height = 0;
  std::string pixels;  // width * height bytes, 0 black .. 255 white
  int at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};
GreyPage renderPage(const std::string& pdf, int pageNumber);

// The dark pixels of a page (below 128) as a box in PDF user space with the origin at the lower
// left: {left, bottom, right, top}; all -1 when the page has none.
std::array<int, 4> inkBox(const GreyPage& page);

// The /Rect arrays of a PDF's bytes in the order they stand, read with a pattern.
std::vector<std::array<double, 4>> rectsOf(const std::string& pdfBytes);

}  // namespace testutil

#endif
