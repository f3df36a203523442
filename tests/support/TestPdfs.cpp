#include "support/TestPdfs.h"

#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <regex>

namespace testutil {

const std::string& pdfDir() {
  static const std::string dir = [] {
    ScopedEnv pki("PDF_PKI_DIR", pkiDir().c_str());
    return cachedScriptOutput("make-pdfs.sh", pkiDir());
  }();
  return dir;
}

std::string pdfPath(const std::string& name) { return pdfDir() + "/" + name; }

std::vector<std::array<int64_t, 4>> byteRangesOf(const std::string& pdf) {
  static const std::regex pattern(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
  std::vector<std::array<int64_t, 4>> ranges;
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), pattern), end; it != end; ++it)
    ranges.push_back(
        {std::stoll((*it)[1]), std::stoll((*it)[2]), std::stoll((*it)[3]), std::stoll((*it)[4])});
  return ranges;
}

std::string rangeBytes(const std::string& pdf, const std::array<int64_t, 4>& r) {
  return pdf.substr(static_cast<size_t>(r[0]), static_cast<size_t>(r[1])) +
         pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
}

}  // namespace testutil
