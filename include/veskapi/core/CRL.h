#ifndef VESKAPI_CORE_CRL_H
#define VESKAPI_CORE_CRL_H

#include <veskapi/Export.h>

#include <wx/object.h>

namespace veskapi::core {

// A copy of one DER-encoded certificate revocation list. Each record owns its own bytes.
class VESKAPI_EXPORT CCRL : public wxObject {
 public:
  // Copies `size` bytes of `blob`. A NULL `blob` gives an empty record whatever the size.
  CCRL(unsigned char* blob, unsigned int size);
  // A copy of `other`'s bytes; NULL gives an empty record.
  explicit CCRL(CCRL* other);
  CCRL(const CCRL& other);
  CCRL& operator=(const CCRL& other);
  virtual ~CCRL();

  // The bytes (borrowed, valid while the record lives; NULL exactly when the size is 0).
  unsigned char* getBlob() const;
  unsigned int getSize() const;

 private:
  void assign(const unsigned char* blob, unsigned int size);

  unsigned char* m_blob = nullptr;
  unsigned int m_size = 0;
};

}  // namespace veskapi::core

#endif
