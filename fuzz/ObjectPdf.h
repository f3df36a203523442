#ifndef VESKAPI_FUZZ_OBJECTPDF_H
#define VESKAPI_FUZZ_OBJECTPDF_H

// A PDF of one revision written from its objects' texts: object n is objects[n - 1], object 1 the
// catalog, with a cross-reference table of every object. For seeds and tests that need a document
// of exactly the objects they name.

#include <cstdio>
#include <string>
#include <vector>

namespace veskfuzz {

inline std::string pdfOfObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace veskfuzz

#endif
