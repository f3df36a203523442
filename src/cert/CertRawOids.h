#ifndef VESKAPI_CERT_CERTRAWOIDS_H
#define VESKAPI_CERT_CERTRAWOIDS_H

#include <veskapi/Export.h>

#include <wx/string.h>

#include <vector>

namespace veskapi::core::detail {

// The five OID texts that the certificate object's qualification and restriction checks compare
// with, in the order they are built: qcStatements, QC type eSign, QC type eSeal, restriction,
// QC SSCD statement. Exported for the tests only; clients never see the texts.
VESKAPI_EXPORT std::vector<wxString> certRawOidTexts();

}  // namespace veskapi::core::detail

#endif
