#ifndef VESKAPI_TIMESTAMP_ENTITIES_PKISTATUSINFO_H
#define VESKAPI_TIMESTAMP_ENTITIES_PKISTATUSINFO_H

#include <veskapi/Export.h>

#include <string>

namespace veskapi::timestamp::entities {

// A holder named after the PKIStatusInfo of a timestamp response. Nothing fills it.
class VESKAPI_EXPORT CPKIStatusInfo {
 public:
  CPKIStatusInfo();
  virtual ~CPKIStatusInfo();

 private:
  std::string m_text;
};

}  // namespace veskapi::timestamp::entities

#endif
