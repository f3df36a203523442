// A De-Mail result holds texts from a message that anyone can write: headers, the mailbox part's
// header line, version, hash names and the send date. Whatever they hold, both report forms of a
// mailbox part parse as XML in the encoding they declare.

#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/XMLWriter.h>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using veskapi::core::CDeMailVerificationResult;
using veskapi::core::CInputDescriptor;
using veskapi::core::CMailBoxItem;
using veskapi::core::CPkcs1info;
using veskapi::core::CXMLWriter;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The input cut at zero bytes, each piece read as UTF-8 (as a message's decoded header is) or,
// when it is not, as ISO-8859-1.
std::vector<wxString> pieces(const std::uint8_t* data, std::size_t size) {
  std::vector<wxString> out;
  std::string current;
  const auto flush = [&]() {
    wxString text = wxString::FromUTF8(current.data(), current.size());
    if (text.empty() && !current.empty()) text = wxString(current.data(), wxConvISO8859_1, current.size());
    out.push_back(text);
    current.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      flush();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  flush();
  return out;
}

void parses(const wxString& report) {
  const bool latin1 = report.StartsWith(wxS("<?xml version=\"1.0\" encoding=\"ISO-8859-1\""));
  std::string bytes;
  if (latin1) {
    const wxScopedCharBuffer narrow = report.mb_str(wxConvISO8859_1);
    // Every character of the text form must fit the encoding it declares.
    require(narrow.length() > 0 || report.empty());
    bytes.assign(narrow.data(), narrow.length());
  } else {
    const wxScopedCharBuffer utf8 = report.utf8_str();
    bytes.assign(utf8.data(), utf8.length());
  }
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxXmlDocument doc;
  require(doc.Load(stream, latin1 ? wxS("ISO-8859-1") : wxS("UTF-8")));
  require(doc.GetRoot() && doc.GetRoot()->GetName() == wxS("verification"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static wxLogNull quiet;
  static CInputDescriptor input(wxS("/nonexistent/mail.eml"));
  std::vector<wxString> texts = pieces(data, size);
  texts.resize(12);
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) seed = (seed << 8) | data[i];

  CDeMailVerificationResult r(&input, static_cast<int>(seed), static_cast<int>(seed ^ 0x40000000u), texts[0]);
  r.appendDeMailHeader(wxS("From"), texts[1]);
  r.appendDeMailHeader(texts[2], texts[3]);
  r.appendDeMailHeader(wxS("Subject"), texts[4]);
  r.setDeMailVersion(texts[5]);
  r.setDeMailDate(texts[6]);
  r.setHashAlgo(texts[7]);
  r.setHeaderHash(texts[8]);
  r.setDigestAlgoName(texts[9]);
  CMailBoxItem item(texts[10], texts[11]);
  item.setIndex(static_cast<int>(seed & 0xFFFF));
  r.setMailBoxItem(&item);
  wxDateTime date(static_cast<time_t>(static_cast<std::int32_t>(seed)));
  r.setHashAlgoSuitability(&date);
  r.setDigestAlgoSuitability(&date);
  CPkcs1info record(wxString(), 0, false, false, wxString(), true, nullptr);
  r.setPKCS1(&record);
  r.setDeMailMustBeSigned((seed & 1) != 0);

  parses(r.toXML());
  CXMLWriter writer{wxString()};
  r.appendToXMLWriter(&writer);
  // The writer declares its file encoding; in memory its text is checked as UTF-8.
  parses(wxS("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
         writer.getXML().Mid(writer.getXMLHeader().length()));
  return 0;
}
