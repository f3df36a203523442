// What the platform reads of PDF documents beside what qpdf reads of them: the trailer's /Root,
// /Size, /Info, /Encrypt and /ID, and the numbers of the objects each takes as in use.
//
// usage: vesk_pdf_view FILE...
// For each file, a block:
//   file <path>
//   ours <code>                      VESK_OK (0) when the platform read it, else its refusal
//   qpdf read|failed [warnings] [rebuilt]
//                                    whether qpdf read it, whether it reported damage, and whether
//                                    it rebuilt the cross-reference table by scanning the file
//   differ <what>: ours <x>, qpdf <y>   once per disagreement, when both read it
// The platform's objects include the object streams it read (PoDoFo drops them once read) and
// the encryption dictionary (PoDoFo keeps it apart); an /Info that PoDoFo made up is not one.

#include "pdf/PdfSource.h"

// The fuzz seeds among the documents reach PoDoFo's known leaks on damaged encrypted data, which
// the sanitizer build's suppressions find only in whole stacks.
#include "WholeStacks.h"

#include <vesk/pdf.h>

#include <podofo/podofo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

const char* const kKeys[] = {"Root", "Size", "Info", "Encrypt", "ID"};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// One text for a value, whichever library read it.
std::string textOf(const PoDoFo::PdfObject* o) {
  if (!o) return "-";
  std::ostringstream out;
  if (o->IsNull()) {
    out << "null";
  } else if (o->IsBool()) {
    out << (o->GetBool() ? "true" : "false");
  } else if (o->IsNumber()) {
    out << o->GetNumber();
  } else if (o->IsReal()) {
    out << o->GetReal();
  } else if (o->IsName()) {
    out << "/" << o->GetName().GetName();
  } else if (o->IsString() || o->IsHexString()) {
    const PoDoFo::PdfString& s = o->GetString();
    out << hex(std::string(s.GetString(), static_cast<size_t>(s.GetLength())));
  } else if (o->IsReference()) {
    out << o->GetReference().ObjectNumber() << " " << o->GetReference().GenerationNumber() << " R";
  } else if (o->IsArray()) {
    out << "[";
    for (const PoDoFo::PdfObject& e : o->GetArray()) out << " " << textOf(&e);
    out << " ]";
  } else if (o->IsDictionary()) {
    std::map<std::string, std::string> sorted;
    for (const auto& [key, value] : o->GetDictionary().GetKeys()) sorted["/" + key.GetName()] = textOf(value);
    out << "<<";
    for (const auto& [key, value] : sorted) out << " " << key << " " << value;
    out << " >>";
  } else {
    out << "?";
  }
  return out.str();
}

std::string textOf(QPDFObjectHandle o) {
  std::ostringstream out;
  if (o.isIndirect()) {
    out << o.getObjectID() << " " << o.getGeneration() << " R";
  } else if (o.isNull()) {
    out << "null";
  } else if (o.isBool()) {
    out << (o.getBoolValue() ? "true" : "false");
  } else if (o.isInteger()) {
    out << o.getIntValue();
  } else if (o.isReal()) {
    out << o.getNumericValue();
  } else if (o.isName()) {
    out << o.getName();
  } else if (o.isString()) {
    out << hex(o.getStringValue());
  } else if (o.isArray()) {
    out << "[";
    for (int i = 0; i < o.getArrayNItems(); ++i) out << " " << textOf(o.getArrayItem(i));
    out << " ]";
  } else if (o.isDictionary()) {
    out << "<<";
    for (const auto& [key, value] : o.getDictAsMap()) out << " " << key << " " << textOf(value);
    out << " >>";
  } else {
    out << "?";
  }
  return out.str();
}

struct View {
  std::map<std::string, std::string> trailer;
  std::set<int> objects;
};

int ours(const std::string& path, View* view) {
  std::unique_ptr<vesk::pdf::PdfSource> source;
  if (const int code = vesk::pdf::PdfSource::open(path, vesk::pdf::PdfPurpose::Read, &source)) return code;
  PoDoFo::PdfMemDocument& doc = source->doc();
  const PoDoFo::PdfDictionary& trailer = doc.GetTrailer()->GetDictionary();
  for (const char* key : kKeys)
    view->trailer[key] =
        std::string(key) == "Info" && !source->infoIsOwn() ? "-" : textOf(trailer.GetKey(key));
  for (const PoDoFo::PdfObject* o : doc.GetObjects()) view->objects.insert(o->Reference().ObjectNumber());
  const PoDoFo::PdfObject* info = trailer.GetKey("Info");
  if (!source->infoIsOwn() && info && info->IsReference())
    view->objects.erase(info->GetReference().ObjectNumber());
  const PoDoFo::PdfObject* encrypt = trailer.GetKey("Encrypt");
  if (encrypt && encrypt->IsReference()) view->objects.insert(encrypt->GetReference().ObjectNumber());
  return VESK_OK;
}

// qpdf's view; false when it cannot read the file. `damaged`: it reported damage while reading;
// `rebuilt`: it read no cross-reference data but scanned the file for objects and trailers.
bool theirs(const std::string& path, View* view, std::set<int>* objectStreams, bool* damaged, bool* rebuilt) {
  QPDF q;
  q.setSuppressWarnings(true);
  try {
    q.processFile(path.c_str());
    QPDFObjectHandle trailer = q.getTrailer();
    for (const char* key : kKeys) {
      const std::string name = std::string("/") + key;
      view->trailer[key] = trailer.hasKey(name) ? textOf(trailer.getKey(name)) : "-";
    }
    for (const auto& [og, entry] : q.getXRefTable()) {
      if (entry.getType() == 0) continue;
      view->objects.insert(og.getObj());
      if (entry.getType() == 2) objectStreams->insert(entry.getObjStreamNumber());
    }
  } catch (const std::exception&) {
    *damaged = true;
    return false;
  }
  *damaged = q.anyWarnings();
  for (const QPDFExc& warning : q.getWarnings())
    if (std::string(warning.what()).find("reconstruct cross-reference table") != std::string::npos)
      *rebuilt = true;
  return true;
}

std::string listOf(const std::set<int>& numbers) {
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : " ") + std::to_string(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  PoDoFo::PdfError::EnableLogging(false);
  PoDoFo::PdfError::EnableDebug(false);
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    View mine, qpdf;
    std::set<int> objectStreams;
    bool damaged = false, rebuilt = false;
    const int code = ours(path, &mine);
    const bool read = theirs(path, &qpdf, &objectStreams, &damaged, &rebuilt);
    std::printf("file %s\nours %d\nqpdf %s%s%s\n", path.c_str(), code, read ? "read" : "failed",
                damaged ? " warnings" : "", rebuilt ? " rebuilt" : "");
    if (code != VESK_OK || !read) continue;
    for (const char* key : kKeys)
      if (mine.trailer[key] != qpdf.trailer[key])
        std::printf("differ /%s: ours %s, qpdf %s\n", key, mine.trailer[key].c_str(),
                    qpdf.trailer[key].c_str());
    // PoDoFo drops an object stream once it has read the objects in it.
    std::set<int> onlyOurs, onlyTheirs;
    for (int n : mine.objects)
      if (!qpdf.objects.count(n)) onlyOurs.insert(n);
    for (int n : qpdf.objects)
      if (!mine.objects.count(n) && !objectStreams.count(n)) onlyTheirs.insert(n);
    if (!onlyOurs.empty() || !onlyTheirs.empty())
      std::printf("differ objects: ours only %s, qpdf only %s\n", listOf(onlyOurs).c_str(),
                  listOf(onlyTheirs).c_str());
  }
  return 0;
}
