#ifndef VESKAPI_CORE_ECPUBLICKEY_H
#define VESKAPI_CORE_ECPUBLICKEY_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/object.h>
#include <wx/string.h>

// One row of the named-curve table of veskapi::core::CECpublicKey: the curve's id, its OID
// (dotted), its name and six further texts, which every row of the table leaves empty.
struct VESKAPI_EXPORT _eccurves {
  int id;
  wxString oid;
  wxString name;
  wxString further[6];

  ~_eccurves();
};

namespace veskapi::core {

// Holder of an elliptic-curve public key for client programs: six texts, empty after
// construction, with no operations of their own. Nothing inside the library uses it.
class VESKAPI_EXPORT CECpublicKey : public wxObject {
 public:
  CECpublicKey();
  virtual ~CECpublicKey();

  // The three 192-bit prime curves of ANSI X9.62 (ids 1 to 3), then a row with id 0 and empty
  // texts that ends the table. Built when the library is loaded and never changed.
  static _eccurves curveTab[4];

  static log4cxx::LoggerPtr m_logger;

 private:
  wxString m_texts[6];
};

}  // namespace veskapi::core

#endif
