#ifndef VESKAPI_CORE_XMLWRITER_H
#define VESKAPI_CORE_XMLWRITER_H

#include <veskapi/Export.h>
#include <veskapi/core/XMLPasswordCoder.h>

#include <wx/arrstr.h>
#include <wx/file.h>
#include <wx/string.h>

namespace veskapi::core {

// Builds an XML document one indented line at a time and writes it to a file.
//
// Element and comment texts pass through encodeValue; attribute values have `"`, `&` and `<`
// escaped (other characters unchanged); element names, attribute names, the version, the
// encoding name, the stylesheet reference and the lines given to addLine are written as given.
// Nothing checks that elements are closed or that names are valid. Characters that XML 1.0 cannot
// hold at all (most control characters) become "?" in texts and attribute values.
//
// The file is written in the character set named by the encoding ("ISO-8859-1" by default,
// "UTF-8" optionally), converted explicitly, never through the process locale.
class VESKAPI_EXPORT CXMLWriter {
 public:
  explicit CXMLWriter(wxString filename);
  ~CXMLWriter();

  // Empties the body, the pending attributes and text, the stack of open elements and the
  // stylesheet, and sets depth, indentation and comments back to their defaults. File name,
  // version, encoding and password key stay.
  void clear();
  void clearValue();
  void clearPropertys();

  wxString getFilename() const;
  void setFilename(wxString filename);
  // Replaces the body; depth and open elements stay as they are.
  void setXML(wxString xml);
  wxString getPropertys() const;
  wxString getValue() const;
  void setStrValue(wxString value);
  void setIntValue(int value);
  void setLongValue(int value);
  void setBoolValue(bool value);
  // The stored number: 0 (the default), negative numbers and 50 or more all indent by 4 blanks.
  int getIndentSize() const;
  void setIndentSize(int size);
  bool isAllowComments() const;
  void setAllowComments(bool allow);
  wxString getStylesheet() const;
  // The href of an xml-stylesheet instruction in the header; empty for none.
  void setStylesheet(wxString stylesheet);
  wxString getVersion() const;
  void setVersion(wxString version);
  wxString getFileEncoding() const;
  // The setter of the encoding name.
  void getFileEncoding(wxString encoding);

  wxString intToString(int value) const;
  wxString LongToString(int value) const;
  wxString boolToString(bool value) const;
  wxString getBlanks() const;
  // name="value", with `"`, `&` and `<` of the value written as references.
  wxString buildStrProperty(wxString name, wxString value) const;
  wxString buildIntProperty(wxString name, int value) const;
  wxString buildBoolProperty(wxString name, bool value) const;
  wxString buildOpenTag(wxString name, wxString attributes, bool empty) const;
  wxString buildCloseTag(wxString name) const;
  // A double hyphen, which a comment may not hold, is written as "- -".
  wxString buildCommentTag(wxString text) const;
  void pushOpenTag(wxString name);
  // The innermost open name, removed from the stack; empty when none is open.
  wxString pullOpenTag();

  bool isUTF8FileEncoding() const;
  bool isISO_8859_1FileEncoding() const;
  // Escape mode (`strip` false): & " ' < > become references; under "UTF-8" the German umlauts and
  // sharp s become numeric references; under "ISO-8859-1" every character above U+00FF becomes a
  // numeric reference, so that the file can hold it; a carriage return becomes "&#13;" under every
  // encoding, since a parser reads a raw one as a line feed. Strip mode: the five reserved
  // characters are removed and, under "UTF-8", the umlauts and sharp s are spelt out (Ae ... sz);
  // it writes no reference at all. In both modes, characters that XML 1.0 does not allow (control
  // characters other than tab, line feed and carriage return, U+FFFE, U+FFFF, lone surrogates)
  // become "?".
  wxString encodeValue(wxString value, bool strip) const;

  void addLine(wxString text);
  void addOpenTag(wxString name, wxString attributes);
  void addOpenTagVars(wxString name);
  void addPropTag(wxString name, wxString attributes, wxString value);
  void addStrTag(wxString name, wxString value);
  void addIntTag(wxString name, int value);
  void addLongTag(wxString name, int value);
  void addBoolTag(wxString name, bool value);
  void addTagVars(wxString name);
  // Closes the innermost open element: its name, or `name` when that is not empty.
  void addCloseTag(wxString name);
  void addCommentTag(wxString text);
  void addStrProperty(wxString name, wxString value);
  void addIntProperty(wxString name, int value);
  void addBoolProperty(wxString name, bool value);

  // A password element. Encoding 0 (or any number other than 1 and 2) writes the password as
  // plain element text. Encodings 1 ("base64") and 2 ("appkey") write the encoded text with the
  // attribute type="base64" or type="appkey"; see CXMLPasswordCoder for how little they hide.
  // With `raw` true and comments allowed, a non-empty password is followed by a comment and an
  // element "raw_<name>" that holds the password IN THE CLEAR: only for documents that are as
  // protected as the password itself.
  void addPasswdTag(wxString name, wxString password, int encoding, bool raw);
  // An element holding the Base64 text of `length` bytes; empty for a null buffer.
  void addB64Tag(wxString name, unsigned char* data, int length);
  void assignPasswordKey(wxString key);

  wxString getXMLHeader() const;
  wxString getXML() const;
  // Writes the document at the current position of an open file. The whole text is converted
  // first: when the encoding cannot hold a character (or is unknown), nothing is written and the
  // result is false.
  bool writeXMLFile(wxFile& file);
  // Replaces the file named by getFilename() with the document. The text is converted first and
  // written to a new file in the same directory, which then takes the target's place; on any
  // failure the result is false and an existing file is left as it was. A file that existed
  // keeps its permissions; a new one gets 0666 less the umask. An existing file that is no
  // regular file (a FIFO, a device, a socket, a folder) is not written: false at once.
  bool writeXMLFile();

 private:
  wxString filename;
  wxString xml;
  int depth;
  wxString propertys;
  wxString value;
  int indentSize;
  bool allowComments;
  wxArrayString openTags;
  wxString stylesheet;
  wxString version;
  wxString fileEncoding;
  CXMLPasswordCoder passwordCoder;
};

}  // namespace veskapi::core

#endif
