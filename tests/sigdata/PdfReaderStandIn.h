#ifndef VESKAPI_TESTS_SIGDATA_PDFREADERSTANDIN_H
#define VESKAPI_TESTS_SIGDATA_PDFREADERSTANDIN_H

// The PDF reading functions of vesk/pdf.h, defined in this test program so that they take the
// place of the platform's for the records under test: a "document" is a path registered here with
// the signature contents and certificates it yields, bytes made by openssl. Each registration
// lives as long as its object.

#include <string>
#include <vector>

namespace testutil {

struct StandInSignature {
  std::string contents;  // what GetSignaturePKCS7 / GetSignaturePKCS1 hand out
  std::string cert;      // what GetSignaturePKCS1Cert hands out; empty: none
};

class StandInDocument {
 public:
  StandInDocument(std::string path, std::vector<StandInSignature> signatures);
  ~StandInDocument();
  StandInDocument(const StandInDocument&) = delete;
  StandInDocument& operator=(const StandInDocument&) = delete;

  // How often the functions were called for this document.
  int calls() const;

 private:
  std::string m_path;
};

}  // namespace testutil

#endif
