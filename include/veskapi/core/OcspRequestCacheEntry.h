#ifndef VESKAPI_CORE_OCSPREQUESTCACHEENTRY_H
#define VESKAPI_CORE_OCSPREQUESTCACHEENTRY_H

#include <veskapi/Export.h>

#include <wx/datetime.h>
#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One stored OCSP request: the public key and responder URL it was made for, when it was made,
// whether it may be used, and the DER request. Each holder owns its own copy.
class VESKAPI_EXPORT COcspRequestCacheEntry : public wxObject {
 public:
  // Keeps a copy of `length` bytes when `bytes` is not NULL and `length` is above 0 (and fits an
  // int); otherwise the entry has no request bytes.
  COcspRequestCacheEntry(wxString publicKey, wxString url, wxDateTime timestamp, unsigned char* bytes,
                         long length, bool enabled);
  // A copy of `other`; NULL gives an empty, disabled entry stamped with the current time.
  explicit COcspRequestCacheEntry(COcspRequestCacheEntry* other);
  COcspRequestCacheEntry(const COcspRequestCacheEntry& other);
  COcspRequestCacheEntry& operator=(const COcspRequestCacheEntry& other);
  virtual ~COcspRequestCacheEntry();

  wxString getPublickey() const;
  wxString getUrl() const;
  bool isEnabled() const;
  wxDateTime getTimestamp() const;
  // The request bytes (borrowed, NULL when none) and their number.
  unsigned char* getOR_bytes() const;
  int getOR_length() const;

 private:
  void copyBytes(const unsigned char* bytes, long length);

  wxString m_publicKey;
  wxString m_url;
  bool m_enabled = false;
  wxDateTime m_timestamp;
  int m_length = 0;
  unsigned char* m_bytes = nullptr;
};

}  // namespace veskapi::core

#endif
