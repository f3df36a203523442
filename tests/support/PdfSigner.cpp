/*
 * Builds a signer for tests. It adds signer.p12 to a key store, loads the inter and root DER,
 * builds chain entries that point into those strings, and opens a sign session. sign signs a PDF
 * with fixed reason, place, name and time.
 */
#include "support/PdfSigner.h"

#include <vesk/signsession.h>

#include "support/TestPki.h"

namespace testutil {

PdfSigner::PdfSigner() {
  m_store.addKeyFile("signer.p12", keyFileOf("signer"));
  for (const char* name : {"inter", "root"}) m_chainDer.push_back(pkiDer(name));
  for (const std::string& d : m_chainDer)
    m_chain.push_back({reinterpret_cast<const unsigned char*>(d.data()), static_cast<uint32_t>(d.size()), 0});
  m_session = OpenSignSession(0);
}

PdfSigner::~PdfSigner() {
  if (m_session) CloseSignSession(m_session);
}

int PdfSigner::sign(const std::string& in, const std::string& out) const {
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return SignPDFDocument2008(in.c_str(), out.c_str(), 0, "Freigabe", "Berlin", "Erika",
                             "D:20260101120000+01'00'", m_session, 1, m_chain.data(),
                             static_cast<int>(m_chain.size()), token, &tokenLen, 0);
}

}  // namespace testutil
