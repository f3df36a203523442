#ifndef VESKAPI_CORE_SIGNSESSION_H
#define VESKAPI_CORE_SIGNSESSION_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/datetime.h>
#include <wx/list.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace veskapi::detail {
struct SessionFailure;
}

namespace veskapi::core {

class CCertRaw;

// One certificate of a session's chain as the document-signing calls of the platform take it:
// the DER bytes (borrowed from the certificate held in the session's chain list, valid while
// the session keeps its chain) and their length.
struct CertificateChainEntry {
  const unsigned char* data;
  std::uint32_t length;
};
static_assert(sizeof(CertificateChainEntry) == 16, "the platform reads 16-byte chain entries");

// A signer certificate bound to an open session of the signing platform, so that the PIN is
// entered once for several signatures, with the certificate chain that document signing hands to
// the platform. Created by CSignatureProvider::OpenSignSession(Silent), ended by
// CSignatureProvider::CloseSignSession (which deletes it).
//
// The session owns its handle, chain list and entry array: it cannot be copied. The signer
// certificate stays the caller's and must outlive the session.
class VESKAPI_EXPORT CSignSession {
 public:
  CSignSession();
  ~CSignSession();
  CSignSession(const CSignSession&) = delete;
  CSignSession& operator=(const CSignSession&) = delete;

  // Records the session: certificate, handle, start time now, count 0. With `addChain` and a
  // handle, builds the chain (with a CA directory `caPath`: on an SSL-family copy of the
  // certificate that uses that directory, in every sign mode); when it cannot be built, the
  // session is closed at once and hasErrorOnBuildCertificateChain() is true.
  void openSession(CCertRaw* cert, uint32_t* handle, bool addChain, wxString caPath);
  // (Re)builds the chain of `cert` up to and including its trust anchor, nearest issuer first;
  // true when one was found. An SSL-family certificate without a CA path of its own takes
  // `caPath`; without an existing CA directory there is no chain.
  bool buildChertPath(CCertRaw* cert, wxString caPath);
  // Release the platform session (plain or SSL family) and the chain; the platform's code, 0
  // (plain) or -1 (SSL) when no session was open. closeSession passes an SSL-family
  // certificate's session to closeSessionSSL.
  int closeSession();
  int closeSessionSSL();
  void clearCertificateChain();
  void incSignatureCount();

  uint32_t* getSessionHandle() const;
  bool isSessionOpen() const;
  CCertRaw* getCertificate() const;
  int getSignatureCount() const;
  wxDateTime getStartedAt() const;
  // The owned chain list itself (NULL without a chain) and its entries, in the same order.
  wxList* getCertificateChain() const;
  CertificateChainEntry* getCertificateChainList() const;
  int getCertificateChainListSize() const;
  bool hasErrorOnBuildCertificateChain() const;
  // A new vector of new copies of the chain certificates; the caller deletes the vector and the
  // copies. Empty, never NULL, without a chain.
  std::vector<CCertRaw*>* getCertificateChainVector();
  // Does nothing: no output is written and the length is left as it is.
  void Deflate(unsigned char* in, unsigned int inLen, unsigned char* out, unsigned int* outLen);

  static log4cxx::LoggerPtr m_logger;

 private:
  friend struct detail::SessionFailure;

  int m_signatureCount = 0;
  wxDateTime m_startedAt;
  CCertRaw* m_certificate = nullptr;
  uint32_t* m_sessionHandle = nullptr;
  wxList* m_pCertificateChain = nullptr;
  CertificateChainEntry* m_certificateChainList = nullptr;
  int m_certificateChainListSize = 0;
  bool m_errorOnBuildCertificateChain = false;
  // Why the provider's opening left the session without a handle; "" when it opened. The
  // signing calls that get the session name it when they fail, on whatever thread they run.
  wxString m_openFailure;
};

}  // namespace veskapi::core

#endif
