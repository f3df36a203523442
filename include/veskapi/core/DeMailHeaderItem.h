#ifndef VESKAPI_CORE_DEMAILHEADERITEM_H
#define VESKAPI_CORE_DEMAILHEADERITEM_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One reported message header of a De-Mail: its name as delivered (case kept) and its value.
class VESKAPI_EXPORT CDeMailHeaderItem : public wxObject {
 public:
  CDeMailHeaderItem(wxString key, wxString value);
  // A copy of both texts; NULL gives two empty texts.
  explicit CDeMailHeaderItem(CDeMailHeaderItem* other);
  virtual ~CDeMailHeaderItem();

  wxString getKey() const;
  wxString getValue() const;

 private:
  wxString m_key;
  wxString m_value;
};

}  // namespace veskapi::core

#endif
