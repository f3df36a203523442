#ifndef VESKAPI_CORE_INPUTDESCRIPTOR_H
#define VESKAPI_CORE_INPUTDESCRIPTOR_H

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

// The input of one verification run: the file that is checked, an optional detached signature file
// belonging to it, and the names under which the report shows both. The paths are fixed when the
// descriptor is built; the display names default to the paths and may be replaced at any time.
//
// The descriptor only holds names: it never touches a file. Checks and results borrow it and read
// the display names again at every report, so it must outlive every result built from it.
class VESKAPI_EXPORT CInputDescriptor {
 public:
  // Names nothing: all four texts empty.
  CInputDescriptor();
  explicit CInputDescriptor(wxString filename);
  CInputDescriptor(wxString filename, wxString signame);
  ~CInputDescriptor();

  wxString getFilename();
  wxString getSigname();
  wxString getDisplayname();
  wxString getDisplaySigname();
  void setDisplayName(wxString name);
  void setDisplaySigname(wxString name);

 private:
  wxString m_filename;
  wxString m_signame;
  wxString m_displayname;
  wxString m_displaySigname;
};

}  // namespace veskapi::core

#endif
