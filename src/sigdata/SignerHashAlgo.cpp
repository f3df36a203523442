/*
 * Holds one signer's index, hash algorithm id and OID text; only the id is read back here.
 */
#include <veskapi/core/SignerHashAlgo.h>

namespace veskapi::core {

CSignerHashAlgo::CSignerHashAlgo(int signerIndex, int hashAlgoId, wxString oid)
    : m_hashAlgoId(hashAlgoId), m_oid(oid), m_signerIndex(signerIndex) {}

CSignerHashAlgo::~CSignerHashAlgo() = default;

int CSignerHashAlgo::getHashAlgoID() const { return m_hashAlgoId; }

}  // namespace veskapi::core
