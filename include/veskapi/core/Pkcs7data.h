#ifndef VESKAPI_CORE_PKCS7DATA_H
#define VESKAPI_CORE_PKCS7DATA_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/string.h>

namespace veskapi::core {

// A signature file that may carry its signed content inside (an enveloping signature, usually
// NAME.p7m). Read whole in the constructor; read-only afterwards. A file that cannot be read, or
// that is no enveloping PKCS#7, gives an object that is not enveloped and holds no content.
class VESKAPI_EXPORT CPkcs7data {
 public:
  explicit CPkcs7data(wxString path);
  virtual ~CPkcs7data();

  CPkcs7data(const CPkcs7data&) = delete;
  CPkcs7data& operator=(const CPkcs7data&) = delete;

  // The read; run once by the constructor.
  void Init();

  bool isEnveloped() const;
  // The name of the file the content came from: the signature file's name without its directory
  // and its last extension (contract.pdf.p7m gives contract.pdf; .p7m stays .p7m).
  wxString getOriginalFilename() const;
  // A new copy of the content (the caller frees it with delete[]) and its length in `size`; NULL
  // without content, and `size` is not touched.
  unsigned char* getData(unsigned long& size);
  // Writes the content to `path` (created or truncated); true when all of it was written. False
  // without content, and then no file is touched.
  bool writeData(wxString path);

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_path;
  wxString m_originalFilename;
  unsigned char* m_file = nullptr;
  unsigned int m_fileSize = 0;
  unsigned char* m_data = nullptr;
  unsigned int m_dataSize = 0;
  bool m_enveloped = false;
};

}  // namespace veskapi::core

#endif
