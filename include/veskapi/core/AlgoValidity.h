#ifndef VESKAPI_CORE_ALGOVALIDITY_H
#define VESKAPI_CORE_ALGOVALIDITY_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// The texts of one Validity element of a catalogue entry, as the catalogue file reader collects
// them before it turns the entry into descriptors. The reader writes the fields directly.
class VESKAPI_EXPORT CAlgoValidity : public wxObject {
 public:
  CAlgoValidity() = default;
  virtual ~CAlgoValidity();

  wxString m_type;
  wxString m_model;
  wxString m_end;
};

}  // namespace veskapi::core

#endif
