#include "CanonicalText.h"

#include <cstdio>
#include <cstring>

namespace pdfview {

const char kTooDeep[] = "<too deep>";

namespace {

const char kDigits[] = "0123456789abcdef";

void appendHex(unsigned char c, std::string* out) {
  *out += kDigits[c >> 4];
  *out += kDigits[c & 15];
}

}  // namespace

std::string stringText(const std::string& bytes) {
  std::string out = "<";
  out.reserve(bytes.size() * 2 + 2);
  for (unsigned char c : bytes) appendHex(c, &out);
  return out + ">";
}

std::string nameText(const std::string& bytes) {
  std::string out = "/";
  for (unsigned char c : bytes) {
    if (c < '!' || c > '~' || std::strchr("#()<>[]{}/%", c)) {
      out += '#';
      appendHex(c, &out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string realText(double value) {
  if (value == 0) value = 0;  // -0 reads as 0
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", value);
  std::string out = text;
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

std::string referenceText(int64_t number, int64_t generation) {
  return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string streamDataText(uint64_t length, const std::string& sha256Hex) {
  return "stream " + std::to_string(length) + " " + sha256Hex;
}

}  // namespace pdfview
