#ifndef VESKAPI_CORE_SIGNATUREFORMFIELD_H
#define VESKAPI_CORE_SIGNATUREFORMFIELD_H

#include <veskapi/Export.h>
#include <veskapi/core/SignatureFormFieldElement.h>

#include <wx/list.h>
#include <wx/object.h>

namespace veskapi::core {

// The layout of a visible signature: an optional background, an optional signature element (only
// its presence matters: without one the signature is made invisible) and an ordered list of
// further elements. The layout holds copies of everything it is given; the caller keeps its
// objects. Pointers handed out stay the layout's and die when the layout replaces or destroys
// them. Copies of a layout are deep.
class VESKAPI_EXPORT CSignatureFormField : public wxObject {
 public:
  CSignatureFormField() = default;
  CSignatureFormField(const CSignatureFormField& other);
  CSignatureFormField& operator=(const CSignatureFormField& other);
  virtual ~CSignatureFormField();

  // Replace the held element by a copy of `element`; NULL changes nothing.
  void setBackground(CSignatureFormFieldElement* element);
  void setSignature(CSignatureFormFieldElement* element);
  // Appends a copy of `element`; false (and nothing appended) for NULL.
  bool addElement(CSignatureFormFieldElement* element);

  CSignatureFormFieldElement* getBackground() const { return m_background; }
  CSignatureFormFieldElement* getSignature() const { return m_signature; }
  // The listed elements; background and signature element are not counted.
  int getElementCount() const;
  // NULL outside 0 .. count-1.
  CSignatureFormFieldElement* getElement(int index) const;

  // Iteration: `cursor` is -1 once no element follows.
  //   int cursor; for (auto* e = getFirstElement(&cursor); e; e = getNextElement(&cursor)) ...
  // getFirstElement accepts a NULL cursor; getNextElement returns NULL for it.
  CSignatureFormFieldElement* getFirstElement(int* cursor) const;
  CSignatureFormFieldElement* getNextElement(int* cursor) const;

 private:
  void release();
  void copyFrom(const CSignatureFormField& other);

  wxList m_elements;  // of CSignatureFormFieldElement*, owned
  CSignatureFormFieldElement* m_background = nullptr;
  CSignatureFormFieldElement* m_signature = nullptr;
};

}  // namespace veskapi::core

#endif
