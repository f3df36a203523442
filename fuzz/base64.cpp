// The Base64 decoders and the "appkey" password decoder read text from XML files and clients.
// Whatever the input, they return a result without reading or writing outside their buffers,
// and what they decode encodes back to the same bytes.

#include <veskapi/core/Base64Coder.h>
#include <veskapi/core/XMLPasswordCoder.h>

#include <wx/strconv.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using veskapi::core::Base64Coder;
using veskapi::core::BYTE;
using veskapi::core::CXMLPasswordCoder;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Whether the text holds Unicode characters only: no UTF-16 halves taken for characters, and no
// values beyond U+10FFFF, which wx makes of some malformed UTF-8.
bool isUnicodeText(const wxString& text) {
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar::value_type c = (*it).GetValue();
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  }
  return true;
}

std::string strictDecode(const wxString& text, int& length) {
  std::unique_ptr<char[]> out(Base64Coder::decodeBase64(text, length));
  require(out != nullptr);
  require(length >= -1);
  return length > 0 ? std::string(out.get(), static_cast<size_t>(length)) : std::string();
}

std::string lenientDecode(const wxString& text) {
  int length = -7;
  std::unique_ptr<BYTE[]> out(Base64Coder::decodeBase64byte(text, length));
  require(out != nullptr);
  require(length >= 0);
  return std::string(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(length));
}

wxString encode(const std::string& bytes) {
  std::string copy = bytes;
  return Base64Coder::encodeBase64Byte(reinterpret_cast<BYTE*>(copy.data()), static_cast<int>(copy.size()));
}

void checkBase64(const wxString& text) {
  int length = 0;
  const std::string strict = strictDecode(text, length);
  require(static_cast<size_t>(length < 0 ? 0 : length) <= text.length() / 4 * 3 + 2);
  const std::string lenient = lenientDecode(text);

  if (length >= 0) {
    // A text the strict decoder accepts reads the same leniently.
    require(strict == lenient);
    const bool fullGroupsOnly = text.length() % 4 == 0 && text.Find(wxS('=')) == wxNOT_FOUND;
    if (fullGroupsOnly) require(encode(strict) == text);
  }
  // Whatever was decoded survives a round trip through the encoder.
  const wxString again = encode(lenient);
  int againLength = 0;
  require(strictDecode(again, againLength) == lenient);
  require(againLength == static_cast<int>(lenient.size()));
  require(lenientDecode(again) == lenient);

  // Bytes that wx's UTF-8 reading turns into values beyond U+10FFFF (F4 90 80 80 and up) make no
  // Unicode text, which no encoder can give back.
  const wxString asText = Base64Coder::decodeBase64Str(text, wxConvUTF8);
  if (!asText.empty() && isUnicodeText(asText))
    require(Base64Coder::decodeBase64Str(Base64Coder::encodeBase64Str(asText), wxConvUTF8) == asText);
}

// The canonical form of an "appkey" text: its complete groups of hexadecimal digits up to the
// first group holding anything else, in upper case.
wxString canonicalAppkey(const wxString& text) {
  wxString out;
  for (size_t i = 0; i + 4 <= text.length(); i += 4) {
    const wxString group = text.Mid(i, 4);
    for (wxString::const_iterator it = group.begin(); it != group.end(); ++it) {
      const wxUniChar::value_type c = (*it).GetValue();
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return out;
    }
    out += group.Upper();
  }
  return out;
}

void checkAppkey(const wxString& key, const wxString& text) {
  const CXMLPasswordCoder coder(key);
  const wxString password = coder.DecodePassword(text, 2);
  require(password.length() <= text.length() / 4);
  require(coder.EncodePassword(password, 2) == canonicalAppkey(text));
  // Any password comes back from its own encoding, under every encoding; a text that is no Unicode
  // text has no password to give back.
  if (!isUnicodeText(text)) return;
  for (int encoding : {0, 1, 2})
    require(coder.DecodePassword(coder.EncodePassword(text, encoding), encoding) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // Every byte as one character, including NUL and bytes above 127.
  const wxString latin1(bytes, wxConvISO8859_1, size);
  checkBase64(latin1);
  // Characters beyond one byte, where the input is UTF-8.
  const wxString utf8 = wxString::FromUTF8(bytes, size);
  checkBase64(utf8);

  // The first byte gives the length of the key (0 to 3 bytes) that follows it.
  const size_t keyLength = size > 0 ? data[0] % 4 : 0;
  if (size >= 1 + keyLength) {
    const wxString key(bytes + 1, wxConvISO8859_1, keyLength);
    checkAppkey(key, wxString(bytes + 1 + keyLength, wxConvISO8859_1, size - 1 - keyLength));
    checkAppkey(key, utf8);
  }
  return 0;
}
