#ifndef VESKAPI_CORE_BASE64CODER_H
#define VESKAPI_CORE_BASE64CODER_H

#include <veskapi/Export.h>

#include <log4cxx/logger.h>
#include <wx/strconv.h>
#include <wx/string.h>

namespace veskapi::core {

typedef unsigned char BYTE;

// Standard Base64 (RFC 4648 alphabet, "=" padding), always one unbroken line.
//
// Three encoders (bytes, the UTF-8 form of a text, the characters of a text taken as bytes) and
// three decoders: decodeBase64 reads strictly and reports a fault, decodeBase64byte and
// decodeBase64Str are lenient and return what precedes the first "=" or the first character that
// is no Base64 symbol. Buffers returned by the decoders are allocated with new[]; the caller
// releases them with delete[], also when they are empty or after a fault.
//
// The text operations never write their input or output into the log: passwords pass through
// them.
class VESKAPI_EXPORT Base64Coder {
 public:
  Base64Coder();
  virtual ~Base64Coder();

  // Letters A-Z and a-z, digits, "+" and "/" (ASCII only, whatever the process locale).
  static bool is_base64(unsigned char c);

  // Base64 of `length` bytes; the empty text for a null buffer or a length of 0 or below.
  static wxString encodeBase64Byte(BYTE* data, int length);
  // Base64 of the text's UTF-8 bytes; decodeBase64Str(result, wxConvUTF8) gives the text back.
  static wxString encodeBase64Str(wxString text);
  // Base64 of the text with one byte per character: U+0000 to U+00FF as that byte (ISO-8859-1),
  // any character above as "?". Equal to encodeBase64Str for ASCII texts.
  static wxString encodeBase64(wxString text);

  // Strict: every group of four symbols is decoded; a "=" in the third or fourth place of a group
  // ends the data (what follows is not examined). Any other character outside the alphabet, and a
  // lone last symbol, set `length` to -1; the buffer then holds the bytes decoded before it.
  static char* decodeBase64(wxString text, int& length);
  // Lenient: never a fault. A trailing group of two or three symbols gives one or two bytes, a
  // single trailing symbol nothing.
  static BYTE* decodeBase64byte(wxString text, int& length);
  // Lenient, as decodeBase64byte; the bytes read through `conv`. The empty text when no byte was
  // decoded or the bytes are not valid in `conv`.
  static wxString decodeBase64Str(wxString text, const wxMBConv& conv);

  static log4cxx::LoggerPtr logger;
};

}  // namespace veskapi::core

#endif
