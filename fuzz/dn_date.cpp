// Arbitrary text through the text-based certificate record's name and date parsers. The input's
// lines are the owner name, the issuer name, the start and the end of validity (bytes read as
// ISO-8859-1, as the record reads them). Whatever they hold, parsing must end, must not read or
// write outside a buffer or leak, must never hand wxDateTime parts it rejects (its assertions
// abort here), and the XML element must carry every value escaped.

#include <veskapi/core/CertEntry.h>
#include <veskapi/core/Certificate.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <wx/debug.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using veskapi::core::CCertificate;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void abortOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) { std::abort(); }

std::vector<std::string> lines(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && out.size() < count) {
      out.emplace_back();
    } else if (data[i] != '\0') {
      out.back().push_back(static_cast<char>(data[i]));
    }
  }
  out.resize(count);
  return out;
}

void requireDate(const wxDateTime* date) {
  if (!date) return;
  require(date->IsValid());
  const int year = date->GetYear(wxDateTime::Local);
  require(year >= 1 && year <= 9999);
}

size_t count(const wxString& text, wxUniChar c) {
  size_t n = 0;
  for (wxUniChar x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  setenv("TZ", "Europe/Berlin", 1);
  wxSetAssertHandler(abortOnAssert);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = lines(data, size, 4);
  std::string display = "display", fingerprint = "AB", serial = "01";
  CCertificate cert(1, parts[0].data(), display.data(), parts[1].data(), parts[2].data(), parts[3].data(),
                    fingerprint.data(), serial.data(), true);
  requireDate(cert.getValidFrom());
  requireDate(cert.getValidTo());

  // Every value escaped: the only "<" are those of the element's own tags.
  const wxString xml = cert.toXML();
  const size_t tags = 42 + (cert.getValidFrom() ? 2 : 1) + (cert.getValidTo() ? 2 : 1);
  require(count(xml, '<') == tags);
  require(count(xml, '>') == tags);

  // The parts again, each through each parser.
  for (std::string& part : parts) {
    cert.decode(part.data(), CCertificate::FIELD_ISSUER);
    cert.decodeDate(part.data(), CCertificate::FIELD_VALID_TO);
    int a = 0, b = 0, c = 0;
    const wxString text(part.c_str(), wxConvISO8859_1);
    cert.decodeDatePart(text, a, b, c);
    cert.decodeTimePart(text, a, b, c);
  }
  requireDate(cert.getValidTo());
  CCertificate copy(&cert);
  require(copy.getIssuer()->getCommonName() == cert.getIssuer()->getCommonName());
  return 0;
}
