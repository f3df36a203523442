/*
 * Turns passwords into the text stored in XML and back, using one of three encodings: 0 leaves
 * them unchanged, 1 uses Base64, and 2 ("appkey") mixes them with a key. The key is the
 * constructor argument, else an environment variable, else a built-in default. Appkey text can
 * only be read back with the same key. For appkey, the text is split into UTF-16 units, and each
 * unit's low byte is XORed with the next key byte in turn. Each unit is then written as four hex
 * digits, and decoding reverses each step.
 */
#include <veskapi/core/XMLPasswordCoder.h>

#include <veskapi/core/Base64Coder.h>

#include "foundation/AsciiCase.h"

#include <wx/strconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace veskapi::core {

namespace {

const char kKeyVariable[] = "VESKAPI_XML_PASSWORD_KEY";

// The built-in default key. Printable ASCII, so that no process locale can change the key that it
// makes; changing it makes every "appkey" text written with the default key unreadable.
const char kBuiltInKey[] = "q7Rv!2mXe9#Lp4Tz";
static_assert(sizeof kBuiltInKey == 17, "the built-in key has 16 bytes");

wxString defaultKey() {
  const char* env = std::getenv(kKeyVariable);
  // Each byte of the variable is one key character, so the key bytes are the variable's bytes
  // whatever the locale of the process.
  if (env && *env) return wxString(env, wxConvISO8859_1, std::strlen(env));
  return wxString::FromAscii(kBuiltInKey);
}

// Maps each key character to one byte, and characters above U+00FF become '?'. Two keys that
// differ only in such characters therefore give the same bytes.
std::vector<std::uint8_t> keyBytes(const wxString& key) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(key.length());
  for (wxString::const_iterator it = key.begin(); it != key.end(); ++it) {
    const wxUniChar::value_type c = (*it).GetValue();
    bytes.push_back(c <= 0xFF ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?'));
  }
  return bytes;
}

// UTF-16 code units of the text; characters beyond U+FFFF become two units.
std::vector<std::uint16_t> utf16Units(const wxString& text) {
  std::vector<std::uint16_t> units;
  units.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    std::uint32_t c = (*it).GetValue();
    // Example: U+1F600 leaves 0xF600 after the subtraction, so the units are 0xD800 + 0x3D =
    // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (c > 0xFFFF && c <= 0x10FFFF) {
      c -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      // Values above U+10FFFF, which UTF-16 cannot hold, become '?'.
      units.push_back(static_cast<std::uint16_t>(c > 0xFFFF ? '?' : c));
    }
  }
  return units;
}

int hexValue(wxChar c) {
  if (c >= wxS('0') && c <= wxS('9')) return c - wxS('0');
  if (c >= wxS('A') && c <= wxS('F')) return c - wxS('A') + 10;
  if (c >= wxS('a') && c <= wxS('f')) return c - wxS('a') + 10;
  return -1;
}

}  // namespace

CXMLPasswordCoder::CXMLPasswordCoder(wxString k) : key(k.empty() ? defaultKey() : k) {}

CXMLPasswordCoder::~CXMLPasswordCoder() = default;

// Unlike the constructor, this keeps an empty key as it is. Crypt and Decrypt then leave every
// unit unchanged.
void CXMLPasswordCoder::AssignPasswordKey(wxString k) { key = k; }

wxString CXMLPasswordCoder::encodePasswordEncoding(int encoding) {
  switch (encoding) {
    case 1:
      return wxS("base64");
    case 2:
      return wxS("appkey");
    default:
      return wxS("none");
  }
}

int CXMLPasswordCoder::decodePasswordEncoding(wxString name) {
  // Matches the three names ignoring ASCII case; any other name, including an empty one, gives 0.
  for (int e = 0; e <= 2; ++e) {
    if (veskapi::detail::sameIgnoringAsciiCase(name, encodePasswordEncoding(e))) return e;
  }
  return 0;
}

wxString CXMLPasswordCoder::EncodePassword(wxString password, int encoding) const {
  if (password.empty()) return wxString();
  switch (encoding) {
    case 1:
      return Base64Coder::encodeBase64Str(password);
    case 2: {
      wxString t;
      Crypt(password, t);
      return t;
    }
    default:
      return password;
  }
}

wxString CXMLPasswordCoder::DecodePassword(wxString text, int encoding) const {
  if (text.empty()) return wxString();
  switch (encoding) {
    case 1:
      return Base64Coder::decodeBase64Str(text, wxConvUTF8);
    case 2: {
      wxString t;
      Decrypt(text, t);
      return t;
    }
    default:
      return text;
  }
}

bool CXMLPasswordCoder::Crypt(const wxString& in, wxString& out) const {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::vector<std::uint8_t> k = keyBytes(key);
  const std::vector<std::uint16_t> units = utf16Units(in);
  wxString digits;
  digits.reserve(units.size() * 4);
  size_t j = 0;
  for (const std::uint16_t u : units) {
    if (j == k.size()) j = 0;
    // Only the low byte is XORed, and the key index wraps to 0 after the last key byte. Example:
    // unit 0x0041 with key byte 0x20 gives high 0x00 and low 0x61, written as "0061".
    const unsigned high = u >> 8;
    const unsigned low = (u & 0xFFu) ^ (k.empty() ? 0u : k[j]);
    digits += wxUniChar(kDigits[high >> 4]);
    digits += wxUniChar(kDigits[high & 15]);
    digits += wxUniChar(kDigits[low >> 4]);
    digits += wxUniChar(kDigits[low & 15]);
    ++j;
  }
  // Appends rather than assigns, so callers pass an empty string.
  out += digits;
  return true;
}

bool CXMLPasswordCoder::Decrypt(const wxString& in, wxString& out) const {
  const std::vector<std::uint8_t> k = keyBytes(key);
  const wxChar* p = in.wx_str();
  const size_t n = in.length();
  std::vector<std::uint16_t> units;
  size_t j = 0;
  // Reads four digits at a time. Trailing characters short of a full group are ignored. The first
  // group holding a non-hex character ends decoding, and the units read so far are kept.
  for (size_t i = 0; i + 4 <= n; i += 4) {
    int d[4];
    bool hex = true;
    for (int x = 0; x < 4; ++x) {
      d[x] = hexValue(p[i + x]);
      if (d[x] < 0) hex = false;
    }
    if (!hex) break;
    if (j == k.size()) j = 0;
    const unsigned v = static_cast<unsigned>((d[0] << 12) | (d[1] << 8) | (d[2] << 4) | d[3]);
    // A key byte never exceeds 0xFF, so the XOR touches only the low byte. Walking the key in the
    // same order as Crypt undoes its step.
    units.push_back(static_cast<std::uint16_t>(v ^ (k.empty() ? 0u : k[j])));
    ++j;
  }
  wxString text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    // A high surrogate followed by a low surrogate is rejoined into one character; any unpaired
    // unit is kept as a character of its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      text += wxUniChar(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
      ++i;
    } else {
      text += wxUniChar(u);
    }
  }
  out += text;
  return true;
}

}  // namespace veskapi::core
