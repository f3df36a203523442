#include "QpdfReading.h"

#include "BlockDigest.h"
#include "CanonicalText.h"
#include "DigestPipeline.h"

#include <qpdf/QPDFExc.hh>

#include <exception>

namespace pdfview {

namespace {

const char* const kTrailerKeys[] = {"Root", "Size", "Info", "Encrypt", "ID"};

bool reconstructed(const std::vector<QPDFExc>& warnings) {
  for (const QPDFExc& warning : warnings)
    if (std::string(warning.what()).find("reconstruct cross-reference table") != std::string::npos)
      return true;
  return false;
}

}  // namespace

QpdfReading::QpdfReading() { m_qpdf.setSuppressWarnings(true); }

bool QpdfReading::open(const std::string& path) {
  try {
    m_qpdf.processFile(path.c_str());
    QPDFObjectHandle trailer = m_qpdf.getTrailer();
    for (const char* key : kTrailerKeys) {
      const std::string name = std::string("/") + key;
      m_trailer[key] = trailer.hasKey(name) ? valueText(trailer.getKey(name), 0) : "-";
    }
    for (const auto& [og, entry] : m_qpdf.getXRefTable())
      if (entry.getType() != 0) m_objects[og.getObj()].push_back(og.getGen());
  } catch (const std::exception&) {
    m_damaged = true;
    return false;
  }
  m_damaged = m_qpdf.anyWarnings();
  m_rebuilt = reconstructed(m_qpdf.getWarnings());
  // From here on, an object that is not where its entry says reads as null (with a warning)
  // rather than making qpdf scan the file for a table of its own.
  m_qpdf.setAttemptRecovery(false);
  return true;
}

void QpdfReading::readAll() {
  for (const auto& [number, generations] : m_objects) {
    for (int generation : generations) {
      try {
        m_qpdf.getObject(number, generation).getTypeCode();
      } catch (const std::exception& e) {
        m_damage.emplace(QPDFObjGen(number, generation), e.what());
      }
      noteWarnings(QPDFObjGen(number, generation));
    }
  }
}

void QpdfReading::noteWarnings(QPDFObjGen object) {
  const std::vector<QPDFExc> warnings = m_qpdf.getWarnings();
  if (warnings.empty()) return;
  m_damage.emplace(object, warnings.front().what());
  if (reconstructed(warnings)) m_rebuilt = true;
}

bool QpdfReading::text(int number, int generation, std::string* out) {
  bool done = true;
  try {
    *out = contentText(m_qpdf.getObject(number, generation), 0);
  } catch (const std::exception& e) {
    m_damage.emplace(QPDFObjGen(number, generation), e.what());
    done = false;
  }
  noteWarnings(QPDFObjGen(number, generation));
  return done;
}

std::string QpdfReading::damage(int number, int generation) const {
  const auto found = m_damage.find(QPDFObjGen(number, generation));
  return found == m_damage.end() ? std::string() : found->second;
}

std::string QpdfReading::valueText(QPDFObjectHandle o, int depth) {
  if (o.isIndirect()) return referenceText(o.getObjectID(), o.getGeneration());
  return contentText(o, depth);
}

std::string QpdfReading::contentText(QPDFObjectHandle o, int depth) {
  if (depth > kMaxDepth) return kTooDeep;
  if (o.isNull()) return "null";
  if (o.isBool()) return o.getBoolValue() ? "true" : "false";
  if (o.isInteger()) return std::to_string(o.getIntValue());
  if (o.isReal()) return realText(o.getNumericValue());
  if (o.isName()) return nameText(o.getName().substr(1));
  if (o.isString()) return stringText(o.getStringValue());
  if (o.isArray()) {
    std::string out = "[";
    for (int i = 0; i < o.getArrayNItems(); ++i) out += " " + valueText(o.getArrayItem(i), depth + 1);
    return out + " ]";
  }
  if (o.isStream()) {
    BlockDigest digest;
    DigestPipeline sink(digest);
    bool filtered = false;
    // Decrypted, not decoded: qpdf_dl_none and no encoding.
    const bool ok = o.pipeStreamData(&sink, &filtered, 0, qpdf_dl_none, true, false);
    const uint64_t length = digest.length();
    return dictionaryText(o.getDict(), true, depth) + " " +
           (ok ? streamDataText(length, digest.finishHex()) : std::string("stream unreadable"));
  }
  if (o.isDictionary()) return dictionaryText(o, false, depth);
  return "?";
}

std::string QpdfReading::dictionaryText(QPDFObjectHandle dictionary, bool isStream, int depth) {
  // A stream's /Length is left out as the platform's reader cannot show it (OurReading.cpp).
  std::map<std::string, std::string> sorted;
  for (auto& [key, value] : dictionary.getDictAsMap()) {
    if (isStream && key == "/Length") continue;
    if (value.isNull()) continue;
    sorted[nameText(key.substr(1))] = valueText(value, depth + 1);
  }
  std::string out = "<<";
  for (const auto& [key, value] : sorted) out += " " + key + " " + value;
  return out + " >>";
}

}  // namespace pdfview
