#ifndef VESKAPI_CORE_SIGNERHASHALGO_H
#define VESKAPI_CORE_SIGNERHASHALGO_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// The digest algorithm of one signer of a PKCS#7 signature.
class VESKAPI_EXPORT CSignerHashAlgo : public wxObject {
 public:
  // (signer index, HashAlgorithmId 0 .. 6, the digest-algorithm OID text or empty)
  CSignerHashAlgo(int signerIndex, int hashAlgoId, wxString oid);
  virtual ~CSignerHashAlgo();

  int getHashAlgoID() const;

 private:
  int m_hashAlgoId;
  wxString m_oid;
  [[maybe_unused]] int m_signerIndex;  // kept with the record, read by no operation
};

}  // namespace veskapi::core

#endif
