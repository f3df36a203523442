#ifndef VESKAPI_TIMESTAMP_ENTITIES_TIMESTAMPTOKEN_H
#define VESKAPI_TIMESTAMP_ENTITIES_TIMESTAMPTOKEN_H

#include <veskapi/Export.h>

#include <string>

namespace veskapi::timestamp::entities {

// A holder named after the TimeStampToken of a timestamp response. Nothing fills it.
class VESKAPI_EXPORT CTimeStampToken {
 public:
  CTimeStampToken();
  ~CTimeStampToken();

 private:
  std::string m_texts[5];
};

}  // namespace veskapi::timestamp::entities

#endif
