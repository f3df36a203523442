#ifndef VESKAPI_CORE_SIGNATUREFORMFIELDELEMENT_H
#define VESKAPI_CORE_SIGNATUREFORMFIELDELEMENT_H

#include <veskapi/Export.h>

#include <wx/object.h>
#include <wx/string.h>

// What an element's content stands for: literal text (0) or one of the keywords. 8 and 9 are
// never given.
typedef int FormFieldContentId;

namespace veskapi::core {

constexpr FormFieldContentId FFC_TEXT = 0;
constexpr FormFieldContentId FFC_CERT_DN = 1;           // "CERT:DN", the signer's common name
constexpr FormFieldContentId FFC_CERT_SERIAL = 2;       // "CERT:SERIAL"
constexpr FormFieldContentId FFC_CERT_ISSUER = 3;       // "CERT:ISSUER", the issuer's common name
constexpr FormFieldContentId FFC_CERT_ORG = 4;          // "CERT:ORG"
constexpr FormFieldContentId FFC_CERT_OU = 5;           // "CERT:OU"
constexpr FormFieldContentId FFC_CERT_EMAIL = 6;        // "CERT:EMAIL"
constexpr FormFieldContentId FFC_CERT_FINGERPRINT = 7;  // "CERT:FINGERPRINT", SHA-1 of the DER
constexpr FormFieldContentId FFC_SIG_DATE = 10;         // "SIG:DATE", local time
constexpr FormFieldContentId FFC_SIG_REASON = 11;       // "SIG:REASON"
constexpr FormFieldContentId FFC_SIG_LOCATION = 12;     // "SIG:LOCATION"
constexpr FormFieldContentId FFC_SIG_DATETZ = 13;       // "SIG:DATETZ", local time and zone label
constexpr FormFieldContentId FFC_SIG_DATEUTC = 14;      // "SIG:DATEUTC", UTC and offset label

// One box of a visible signature: its place and size on the page, its text style and its content,
// which is literal text or a keyword that the signing operations replace by a certificate field or
// a signing datum. Positions, sizes and the style codes are the PDF library's and are stored
// unchecked.
class VESKAPI_EXPORT CSignatureFormFieldElement : public wxObject {
 public:
  CSignatureFormFieldElement() = default;
  CSignatureFormFieldElement(const CSignatureFormFieldElement&) = default;
  CSignatureFormFieldElement& operator=(const CSignatureFormFieldElement&) = default;
  virtual ~CSignatureFormFieldElement() = default;

  // Appended to the AcroForm field name when the layout becomes form fields.
  wxString getFieldId() const { return m_fieldId; }
  void setFieldId(wxString id) { m_fieldId = id; }
  wxString getContent() const { return m_content; }
  void setContent(wxString content) { m_content = content; }
  int getXPosition() const { return m_xPosition; }
  void setXPosition(int x) { m_xPosition = x; }
  int getYPosition() const { return m_yPosition; }
  void setYPosition(int y) { m_yPosition = y; }
  int getWidth() const { return m_width; }
  void setWidth(int width) { m_width = width; }
  int getHeight() const { return m_height; }
  void setHeight(int height) { m_height = height; }
  int getTextPos() const { return m_textPos; }
  void setTextPos(int pos) { m_textPos = pos; }
  int getTextSize() const { return m_textSize; }
  void setTextSize(int size) { m_textSize = size; }
  int getFontName() const { return m_fontName; }
  void setFontName(int font) { m_fontName = font; }
  int getFontStyle() const { return m_fontStyle; }
  void setFontStyle(int style) { m_fontStyle = style; }
  // Kept for the client; nothing draws it.
  int getBorder() const { return m_border; }
  void setBorder(int border) { m_border = border; }
  // Date pattern of the date keywords (wxDateTime::Format plus "%1d" ... "%1S" without leading
  // zeros); empty means the active language's date-time pattern followed by a zone label.
  wxString getFormatStr() const { return m_formatStr; }
  void setFormatStr(wxString format) { m_formatStr = format; }
  // Hours added to the signing time shown by the date keywords (|hours| in (0.01, 24) only).
  double getTimeOffset() const { return m_timeOffset; }
  void setTimeOffset(double hours) { m_timeOffset = hours; }

  // The keyword id of the whole content, letter case ignored; 0 for anything else (no trimming:
  // "CERT:DN " is literal text).
  FormFieldContentId getContentId() const;

 private:
  wxString m_fieldId;
  wxString m_content;
  int m_xPosition = 0;
  int m_yPosition = 0;
  int m_width = 0;
  int m_height = 0;
  int m_textPos = 0;
  int m_textSize = 8;
  int m_fontName = 0;
  int m_fontStyle = 0;
  int m_border = 0;
  wxString m_formatStr;
  double m_timeOffset = 0.0;
};

}  // namespace veskapi::core

#endif
