#ifndef VESKAPI_MYEXCEPTION_H
#define VESKAPI_MYEXCEPTION_H

#include <veskapi/Export.h>

#include <exception>

// An exception type of the exported interface that the library itself never throws or reads.
class VESKAPI_EXPORT myexception : public std::exception {
 public:
  // "My exception happened".
  const char* what() const noexcept override;
};

// Built when the library is loaded.
extern VESKAPI_EXPORT myexception myex;

#endif
