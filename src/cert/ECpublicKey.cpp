#include <veskapi/core/ECpublicKey.h>

#include "foundation/Log.h"

_eccurves::~_eccurves() = default;

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CECpublicKey::m_logger, "CECpublicKey");

// Built after the logger and so destroyed before it, last row first.
_eccurves CECpublicKey::curveTab[4] = {
    {1, wxS("1.2.840.10045.3.1.1"), wxS("prime192v1"), {}},
    {2, wxS("1.2.840.10045.3.1.2"), wxS("prime192v2"), {}},
    {3, wxS("1.2.840.10045.3.1.3"), wxS("prime192v3"), {}},
    {0, wxString(), wxString(), {}},
};

CECpublicKey::CECpublicKey() = default;

CECpublicKey::~CECpublicKey() = default;

}  // namespace veskapi::core
