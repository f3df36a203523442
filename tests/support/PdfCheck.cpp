/*
 * Builds and inspects PDFs with outside tools. qpdf turns a hand-written skeleton into a blank
 * PDF. pdfsig reports on signatures against a one-time NSS database. pdftoppm renders a page to
 * 8-bit grey PGM, which renderPage parses and inkBox measures. Occurrence counting and the /Rect
 * pattern work on text directly.
 */
#include "support/PdfCheck.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace testutil {

void writeBlankPdf(const std::string& path, int pages) {
  std::string kids, objects;
  for (int i = 0; i < pages; ++i) {
    // Object 1 is the catalog and object 2 the page tree, so pages take 3 onward. With two pages
    // the ids are 3 and 4, and /Size is 5.
    const int id = 3 + i;
    kids += std::to_string(id) + " 0 R ";
    objects += std::to_string(id) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n";
  }
  const std::string rough = path + ".rough";
  writeFile(rough,
            "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [" +
                kids + "] /Count " + std::to_string(pages) + " >> endobj\n" + objects +
                "trailer << /Root 1 0 R /Size " + std::to_string(3 + pages) + " >>\n%%EOF\n");
  // qpdf rebuilds the cross-reference table; its warnings about the rough input say only that.
  if (run({"qpdf", "--no-warn", "--warning-exit-0", rough, path}) != 0) writeFile(path, "");
}

std::string pdfsigReport(const std::string& pdf) {
  // The database is made once per process, and its root entry gets trust flags "CT,C,C".
  static const TempDir dir;  // removed when the program ends
  static const std::string db = [] {
    const std::string d = "sql:" + dir.path();
    run({"certutil", "-N", "-d", d, "--empty-password"});
    run({"certutil", "-A", "-d", d, "-n", "root", "-t", "CT,C,C", "-i", pkiPath("root.pem")});
    return d;
  }();
  std::string out;
  run({"pdfsig", "-nssdir", db, "-no-ocsp", pdf}, &out);
  return out;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

GreyPage renderPage(const std::string& pdf, int pageNumber) {
  TempDir dir;
  const std::string page = std::to_string(pageNumber);
  GreyPage out;
  if (run({"pdftoppm", "-r", "72", "-gray", "-f", page, "-l", page, "-singlefile", pdf, dir.file("page")}) !=
          0 ||
      !fileExists(dir.file("page.pgm")))
    return out;
  const std::string pgm = readFile(dir.file("page.pgm"));
  std::istringstream header(pgm);
  std::string magic;
  int maxValue = 0;
  header >> magic >> out.width >> out.height >> maxValue;
  // tellg stands just after the max value, and one byte more skips the single white-space byte
  // that ends the header.
  const auto start = static_cast<size_t>(header.tellg()) + 1;  // one white-space byte ends the header
  const size_t size = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  // Any header other than binary 8-bit grey, or too few pixel bytes, gives an empty page.
  if (magic != "P5" || maxValue != 255 || pgm.size() < start + size) return GreyPage{};
  out.pixels = pgm.substr(start, size);
  return out;
}

std::array<int, 4> inkBox(const GreyPage& page) {
  // The bounds start inverted, so the first dark pixel sets all four.
  int left = page.width, right = -1, top = page.height, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.at(x, y) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return {-1, -1, -1, -1};
  // Rows count down from the top, while PDF y counts up. With height 842, a dark pixel in row 0
  // gives a top of 841.
  return {left, page.height - 1 - bottom, right, page.height - 1 - top};
}

std::vector<std::array<double, 4>> rectsOf(const std::string& pdfBytes) {
  static const std::regex rect(R"(/Rect\s*\[\s*([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s*\])");
  std::vector<std::array<double, 4>> out;
  for (std::sregex_iterator it(pdfBytes.begin(), pdfBytes.end(), rect), end; it != end; ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return out;
}

}  // namespace testutil
