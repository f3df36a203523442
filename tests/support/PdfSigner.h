#ifndef VESKAPI_TESTS_SUPPORT_PDFSIGNER_H
#define VESKAPI_TESTS_SUPPORT_PDFSIGNER_H

// The key store's signer (no password) with the chain up to the root, signing PDFs through the
// plain family's sign session.

#include <vesk/signing.h>

#include "support/TestCms.h"

#include <string>
#include <vector>

namespace testutil {

class PdfSigner {
 public:
  PdfSigner();
  ~PdfSigner();
  PdfSigner(const PdfSigner&) = delete;
  PdfSigner& operator=(const PdfSigner&) = delete;

  // An invisible signature of `in` written to `out`: the code of SignPDFDocument2008.
  int sign(const std::string& in, const std::string& out) const;

 private:
  ActiveKeyStore m_store;
  std::vector<std::string> m_chainDer;
  std::vector<vesk_chain_entry> m_chain;
  void* m_session = nullptr;
};

}  // namespace testutil

#endif
