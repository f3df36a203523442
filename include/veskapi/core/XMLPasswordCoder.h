#ifndef VESKAPI_CORE_XMLPASSWORDCODER_H
#define VESKAPI_CORE_XMLPASSWORDCODER_H

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::core {

// How a password is stored in an XML value: 0 "none" (plain), 1 "base64" (Base64 of its UTF-8
// form), 2 "appkey" (scrambled with a key, four hexadecimal digits per character). Every other
// number reads as "none".
typedef int PasswordEncoding;

// Turns passwords into the text stored in an XML document and back.
//
// None of the three encodings is encryption. "base64" and "appkey" hide a password from a glance
// and protect nothing: anyone holding the document gets the password back, for "appkey" with the
// default key that every copy of this library carries, or from one known password, since the key
// only repeats. Protect documents holding passwords like the passwords themselves.
//
// "appkey": each character's value is split into a high and a low byte; the low byte is XORed with
// the next key byte (the key repeats from its start) and the character is written as four
// upper-case hexadecimal digits, high byte first. Characters up to U+00FF therefore always start
// with "00". Characters above U+FFFF are written as their two UTF-16 halves, two groups. Key
// characters up to U+00FF are their code as key byte, any other key character counts as "?". An
// empty key leaves the low bytes unchanged.
//
// Default key, used by a coder constructed with an empty key: the bytes of the environment variable
// VESKAPI_XML_PASSWORD_KEY (each byte one key character) when it is set and not empty, else a
// built-in constant of 16 printable ASCII characters that is the same in every build.
class VESKAPI_EXPORT CXMLPasswordCoder {
 public:
  explicit CXMLPasswordCoder(wxString key);
  ~CXMLPasswordCoder();

  // Replaces the key with exactly `key`, also when it is empty (no return to the default key).
  void AssignPasswordKey(wxString key);

  // "base64" for 1, "appkey" for 2, "none" for every other number.
  static wxString encodePasswordEncoding(int encoding);
  // 0, 1 or 2 for "none", "base64", "appkey" in any case; 0 for any other name.
  static int decodePasswordEncoding(wxString name);

  // The empty text for an empty password; the password unchanged for encodings other than 1 and 2.
  wxString EncodePassword(wxString password, int encoding) const;
  // The inverse of EncodePassword. "base64" text decodes up to its first non-symbol; "appkey" text
  // up to its first group holding a non-hexadecimal character; an incomplete last group is ignored.
  wxString DecodePassword(wxString text, int encoding) const;

  // Append the "appkey" digits of `in` to `out`, respectively the characters read from them.
  // Always true.
  bool Crypt(const wxString& in, wxString& out) const;
  bool Decrypt(const wxString& in, wxString& out) const;

 private:
  wxString key;
};

}  // namespace veskapi::core

#endif
