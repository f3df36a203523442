/*
 * Converts between bytes or text and Base64 over the standard 64-symbol alphabet with '=' padding.
 * Encoding always emits complete four-character groups. decodeBase64 reads strictly and reports an
 * unreadable symbol with a length of -1. decodeBase64byte and decodeBase64Str share decodeLenient,
 * which simply stops at the first non-symbol. Every array returned through a raw pointer is
 * allocated with new[], so the caller must release it with delete[].
 */
#include <veskapi/core/Base64Coder.h>

#include "foundation/Log.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(Base64Coder::logger, "Base64Coder");

namespace {

// The position of each character in this string is its six-bit value; encodeBytes indexes into it
// directly.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value of each code unit below 256, -1 for everything that is not a symbol.
constexpr std::array<signed char, 256> makeValues() {
  // The table starts at -1 for all 256 entries, so anything outside the alphabet, '=' included,
  // reads as no symbol.
  std::array<signed char, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return v;
}
constexpr std::array<signed char, 256> kValues = makeValues();

// Code units of 256 and above would index past the table, so they are rejected here before any
// lookup.
int symbolValue(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u < 256 ? kValues[u] : -1;
}

wxString encodeBytes(const unsigned char* data, size_t n) {
  std::string out;
  // Each started group of three bytes costs four characters; for n = 4 that is (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out.push_back(kAlphabet[b0 >> 2]);
    out.push_back(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out.push_back(kAlphabet[((b1 & 15) << 2) | (b2 >> 6)]);
    out.push_back(kAlphabet[b2 & 63]);
  }
  // A single trailing byte such as 77 gives symbols 77 >> 2 = 19 and (77 & 3) << 4 = 16, then two
  // pad characters.
  if (n - i == 1) {
    const unsigned b0 = data[i];
    out.push_back(kAlphabet[b0 >> 2]);
    out.push_back(kAlphabet[(b0 & 3) << 4]);
    out.append("==");
  } else if (n - i == 2) {
    const unsigned b0 = data[i], b1 = data[i + 1];
    out.push_back(kAlphabet[b0 >> 2]);
    out.push_back(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out.push_back(kAlphabet[(b1 & 15) << 2]);
    out.push_back('=');
  }
  return wxString::FromAscii(out.data(), out.size());
}

// The lenient reading shared by decodeBase64byte and decodeBase64Str.
std::vector<unsigned char> decodeLenient(const wxString& text) {
  std::vector<unsigned char> out;
  const wchar_t* p = text.wc_str();
  const size_t n = text.length();
  // Stopping at the first '=', space or line break leaves trailing text unread. A final group of
  // two symbols yields one byte, and a group of three yields two; a lone leftover symbol yields
  // nothing.
  out.reserve(n / 4 * 3 + 2);
  unsigned s[4];
  int have = 0;
  for (size_t i = 0; i < n; ++i) {
    const int v = symbolValue(p[i]);
    if (v < 0) break;  // "=" and every other non-symbol end the data
    s[have++] = static_cast<unsigned>(v);
    if (have == 4) {
      out.push_back(static_cast<unsigned char>((s[0] << 2) | (s[1] >> 4)));
      out.push_back(static_cast<unsigned char>(((s[1] & 15) << 4) | (s[2] >> 2)));
      out.push_back(static_cast<unsigned char>(((s[2] & 3) << 6) | s[3]));
      have = 0;
    }
  }
  // Example: three leftover values 19, 22 and 4 give (19 << 2) | (22 >> 4) = 77 and ((22 & 15) <<
  // 4) | (4 >> 2) = 97.
  if (have >= 2) out.push_back(static_cast<unsigned char>((s[0] << 2) | (s[1] >> 4)));
  if (have == 3) out.push_back(static_cast<unsigned char>(((s[1] & 15) << 4) | (s[2] >> 2)));
  return out;
}

}  // namespace

Base64Coder::Base64Coder() { VLOG_DEBUG(logger, "entering Base64Coder::ctor"); }

Base64Coder::~Base64Coder() { VLOG_DEBUG(logger, "entering Base64Coder::dtor"); }

bool Base64Coder::is_base64(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

wxString Base64Coder::encodeBase64Byte(BYTE* data, int length) {
  VLOG_DEBUG(logger, "entering Base64Coder::encodeBase64Byte");
  if (!data || length <= 0) return wxString();
  return encodeBytes(data, static_cast<size_t>(length));
}

wxString Base64Coder::encodeBase64Str(wxString text) {
  VLOG_DEBUG(logger, "entering Base64Coder::encodeBase64Str");
  const wxScopedCharBuffer utf8 = text.utf8_str();
  const wxString result = encodeBytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.length());
  VLOG_DEBUG(logger, "leaving Base64Coder::encodeBase64Str");
  return result;
}

wxString Base64Coder::encodeBase64(wxString text) {
  VLOG_DEBUG(logger, "entering Base64Coder::encodeBase64");
  std::vector<unsigned char> bytes;
  bytes.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar::value_type c = (*it).GetValue();
    // Each code point up to 0xFF becomes one byte of the same value; any higher one becomes '?',
    // unlike encodeBase64Str, which writes UTF-8.
    bytes.push_back(c <= 0xFF ? static_cast<unsigned char>(c) : static_cast<unsigned char>('?'));
  }
  return encodeBytes(bytes.data(), bytes.size());
}

char* Base64Coder::decodeBase64(wxString text, int& length) {
  VLOG_DEBUG(logger, "entering Base64Coder::decodeBase64");
  const size_t n = text.length();
  // Every group yields at most three bytes for four characters.
  const size_t capacity = n / 4 * 3 + (n % 4 ? 2 : 0);
  length = 0;
  if (capacity > static_cast<size_t>(INT_MAX)) {
    length = -1;
    // A length of -1 still comes with an array, so the caller frees the result on every path.
    return new char[0];
  }
  char* out = new char[capacity]();
  const wchar_t* p = text.wc_str();
  size_t written = 0;
  auto put = [&](unsigned v) { out[written++] = static_cast<char>(static_cast<unsigned char>(v)); };

  // Each group needs its first two symbols. A '=' in the third or fourth place ends the whole
  // decoding, so anything after the padding is ignored.
  for (size_t i = 0; i < n; i += 4) {
    const int s1 = symbolValue(p[i]);
    const int s2 = i + 1 < n ? symbolValue(p[i + 1]) : -1;
    // On a bad symbol the bytes already written stay in the array, but the length of -1 tells the
    // caller not to use them.
    if (s1 < 0 || s2 < 0) {
      length = -1;
      return out;
    }
    put((static_cast<unsigned>(s1) << 2) | (static_cast<unsigned>(s2) >> 4));
    if (i + 2 >= n) break;
    if (p[i + 2] == L'=') break;
    const int s3 = symbolValue(p[i + 2]);
    if (s3 < 0) {
      length = -1;
      return out;
    }
    put(((static_cast<unsigned>(s2) & 15) << 4) | (static_cast<unsigned>(s3) >> 2));
    if (i + 3 >= n) break;
    if (p[i + 3] == L'=') break;
    const int s4 = symbolValue(p[i + 3]);
    if (s4 < 0) {
      length = -1;
      return out;
    }
    put(((static_cast<unsigned>(s3) & 3) << 6) | static_cast<unsigned>(s4));
  }
  length = static_cast<int>(written);
  return out;
}

BYTE* Base64Coder::decodeBase64byte(wxString text, int& length) {
  VLOG_DEBUG(logger, "entering Base64Coder::decodeBase64byte");
  std::vector<unsigned char> bytes = decodeLenient(text);
  // The length must fit the int out-parameter, so anything larger is returned as empty.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) bytes.clear();
  BYTE* out = new BYTE[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), out);
  length = static_cast<int>(bytes.size());
  return out;
}

wxString Base64Coder::decodeBase64Str(wxString text, const wxMBConv& conv) {
  VLOG_DEBUG(logger, "entering Base64Coder::decodeBase64Str");
  const std::vector<unsigned char> bytes = decodeLenient(text);
  wxString result;
  // The byte count is passed explicitly, so zero bytes inside the data do not cut the text short;
  // empty input skips the conversion.
  if (!bytes.empty()) result = wxString(reinterpret_cast<const char*>(bytes.data()), conv, bytes.size());
  VLOG_DEBUG(logger, "leaving Base64Coder::decodeBase64Str");
  return result;
}

}  // namespace veskapi::core
