#ifndef VESKAPI_TESTS_SUPPORT_PDFSIGNER_H
#define VESKAPI_TESTS_SUPPORT_PDFSIGNER_H

// The key store's signer (no password) with the chain up to the root and a sign session of the
// plain family on it: signs PDFs itself, and hands session and chain to the other signing calls.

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

  void* session() const { return m_session; }
  const vesk_chain_entry* chain() const { return m_chain.data(); }
  int chainSize() const { return static_cast<int>(m_chain.size()); }

 private:
  ActiveKeyStore m_store;
  std::vector<std::string> m_chainDer;
  std::vector<vesk_chain_entry> m_chain;
  void* m_session = nullptr;
};

}  // namespace testutil

#endif
