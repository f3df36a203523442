// The error-code catalogue reader on arbitrary bytes. Whatever the input, the loader either gives a
// document or fails with its error, and the reader either adds entries or reports failure: never a
// crash, an assertion, a hang, a leak or memory that grows with anything but the input's size.
#include <veskapi/core/XMLErrorCodeParser.h>
#include <veskapi/core/XMLErrorCodeResolver.h>

#include "foundation/XmlFileLoader.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <wx/debug.h>
#include <wx/xml/xml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using veskapi::core::CXmlFileLoader;
using veskapi::core::XMLErrorCodeParser;
using veskapi::core::XMLErrorCodeResolver;

// Reads an already loaded document, as read() does after loading a file.
class BytesReader : public XMLErrorCodeParser {
 public:
  bool readDocument(const wxXmlDocument& doc, XMLErrorCodeResolver* resolver) {
    m_resolver = resolver;
    m_parseResult = true;
    walkDocument(doc);
    return m_parseResult;
  }
};

void failOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  wxSetAssertHandler(failOnAssert);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  wxXmlDocument doc;
  wxString error;
  if (!CXmlFileLoader::LoadFromBytes(bytes, doc, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  XMLErrorCodeResolver resolver;
  BytesReader reader;
  reader.readDocument(doc, &resolver);
  for (const int code : {-1, 0, 1, 2, 8002}) {
    (void)resolver.getMessage(code);
    (void)resolver.getSeverity(code);
  }
  return 0;
}
