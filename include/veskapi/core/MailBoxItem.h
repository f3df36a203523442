#ifndef VESKAPI_CORE_MAILBOXITEM_H
#define VESKAPI_CORE_MAILBOXITEM_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

namespace veskapi::core {

// One De-Mail message inside a mailbox file: where it begins and ends in the file (as the De-Mail
// library lists it), the header text listed for it, and its place in the sorted mailbox (-1 until
// set).
class VESKAPI_EXPORT CMailBoxItem : public wxObject {
 public:
  CMailBoxItem(int begin, int end, wxString from);
  // Begin and end from a range text "begin:end" (as "100:200"). The text is cut at colons, colons
  // at its end ignored; only exactly two pieces are read, each as a decimal number (leading
  // blanks and a sign allowed, reading stops at the first other character, no digits give 0).
  // Any other number of pieces gives begin and end 0. A number outside the range of an int makes
  // the item invalid: begin and end -1.
  CMailBoxItem(wxString range, wxString from);
  // A copy of the four fields; NULL gives begin 0, end 0, an empty header and index -1.
  explicit CMailBoxItem(CMailBoxItem* other);
  virtual ~CMailBoxItem();

  wxString getFrom() const;
  int getPartBegin() const;
  int getPartEnd() const;
  int getIndex() const;
  void setIndex(int index);

 private:
  int m_begin = 0;
  int m_end = 0;
  wxString m_from;
  int m_index = -1;
};

}  // namespace veskapi::core

#endif
