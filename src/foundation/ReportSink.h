#ifndef VESKAPI_FOUNDATION_REPORTSINK_H
#define VESKAPI_FOUNDATION_REPORTSINK_H

// A report element is written once, as calls on a ReportSink; the sink makes of them either the
// text form (TextLines: tab-indented lines in a string) or the writer form (WriterSink: calls on a
// client's CXMLWriter).
//
// The writer escapes every text itself (CXMLWriter::encodeValue, by its file encoding) and writes
// an empty value as "<name/>". The text form grew its escaping element by element and keeps it:
// each call names how the text form escapes its value, and the writer form ignores that. Where the
// two forms differ beyond escaping (an element only one of them has, a value formatted otherwise),
// the element asks isText() and says why.
//
// Whatever the escape, every value of the text form is then made fit for its declaration,
// ISO-8859-1 and XML 1.0, in one place (appendValue): a character beyond ISO-8859-1 becomes a
// numeric character reference, a carriage return "&#13;" (a parser reads a raw one as a line
// feed), and a character that XML cannot hold "?", as the writer form writes it. So a value from a
// document, a certificate or a message can never make the report ill-formed.
//
// Element and attribute names are written as given and must outlive the element they name
// (literals, in practice).

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::detail {

// How the text form escapes a value, before appendValue makes it fit for the declaration.
enum class TextEscape {
  // As given: fixed words, numbers, and text escaped before (dates formatted for the text form).
  None,
  // & < > " ' as entity references (CCertRaw::ConvertToISO).
  Entities,
  // XMLTools::replaceSpecialChars: those five, and the German umlauts and sharp s as character
  // references.
  Special,
  // XMLTools::convertToXMLString: every character beyond ISO-8859-1 as a blank and the text ended
  // at U+0000, then Special.
  Narrowed,
};

class VESKAPI_EXPORT ReportSink {
 public:
  virtual ~ReportSink() = default;

  // True for the text form, for the places where the forms differ by more than escaping.
  virtual bool isText() const = 0;

  virtual void open(const wxChar* name) = 0;
  // An open tag with one attribute. The text form writes the attribute value as given, the writer
  // escapes it.
  virtual void open(const wxChar* name, const wxChar* attribute, const wxString& value) = 0;
  // Closes the innermost open element.
  virtual void close() = 0;

  // "<name>text</name>". For an empty text the text form writes exactly that, the writer "<name/>".
  virtual void value(const wxChar* name, wxString text, TextEscape escape) = 0;
  // "<name/>" in both forms when the text (in the text form: the escaped text) is empty, else as
  // value().
  virtual void valueOrEmpty(const wxChar* name, wxString text, TextEscape escape) = 0;
  // A leaf with one attribute, as value() and open() write them.
  virtual void value(const wxChar* name, const wxChar* attribute, const wxString& attributeValue,
                     wxString text, TextEscape escape) = 0;
  // "true" or "false".
  virtual void flag(const wxChar* name, bool on) = 0;
  // The signed decimal number.
  virtual void number(const wxChar* name, int n) = 0;
  // "<!-- sentence -->", the sentence as given in the text form; the writer form writes it only when
  // its comments are allowed.
  virtual void comment(const wxString& sentence) = 0;
  // An element that holds nothing: "<name/>" in the text form, an open and a close tag in the
  // writer form.
  virtual void emptyParent(const wxChar* name) = 0;

  // The text form places a few elements by a depth of their own rather than by nesting (see
  // TextDepth). Returns the depth before; the writer form nests by its open elements alone and
  // returns 0.
  virtual int setTextDepth(int depth) = 0;
};

// The text form's depth set for a scope and set back at its end.
class TextDepth {
 public:
  TextDepth(ReportSink& sink, int depth) : m_sink(sink), m_before(sink.setTextDepth(depth)) {}
  ~TextDepth() { m_sink.setTextDepth(m_before); }
  TextDepth(const TextDepth&) = delete;
  TextDepth& operator=(const TextDepth&) = delete;

 private:
  ReportSink& m_sink;
  int m_before;
};

}  // namespace veskapi::detail

#endif
