#ifndef VESKAPI_TESTS_TOOLS_QPDFREADING_H
#define VESKAPI_TESTS_TOOLS_QPDFREADING_H

// A PDF document as qpdf's library reads it: the trailer, the objects its cross-reference table
// holds, each object's text (CanonicalText.h), and whether it reported damage.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <vector>

namespace pdfview {

class QpdfReading {
 public:
  QpdfReading();
  // Whether qpdf read the file at all.
  bool open(const std::string& path);
  // Whether it reported damage while reading the cross-reference data, trailer and table.
  bool damaged() const { return m_damaged; }
  // Whether it found no usable cross-reference data and scanned the file for objects instead.
  bool rebuilt() const { return m_rebuilt; }

  std::string trailerText(const char* key) const { return m_trailer.at(key); }
  // Number -> generations of the table's entries in use. qpdf keys its table by number and
  // generation: an older section's entry for a number that a newer section lists at another
  // generation stays in it.
  const std::map<int, std::vector<int>>& objects() const { return m_objects; }
  // Reads every object of the table, each on its own, so that a warning is told of the object
  // whose reading gave it (an object's text reads the objects its dictionaries refer to).
  void readAll();
  // The object's text; false when qpdf fails outright.
  bool text(int number, int generation, std::string* out);
  // The first warning qpdf gave while reading the object or its stream's data, "" when none: it
  // reads a damaged object as null.
  std::string damage(int number, int generation) const;

 private:
  // Keeps the warnings given since the last call as the object's.
  void noteWarnings(QPDFObjGen object);

  std::string valueText(QPDFObjectHandle value, int depth);
  std::string contentText(QPDFObjectHandle object, int depth);
  std::string dictionaryText(QPDFObjectHandle dictionary, bool isStream, int depth);

  QPDF m_qpdf;
  bool m_damaged = false;
  bool m_rebuilt = false;
  std::map<std::string, std::string> m_trailer;
  std::map<int, std::vector<int>> m_objects;
  std::map<QPDFObjGen, std::string> m_damage;
};

}  // namespace pdfview

#endif
