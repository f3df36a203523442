#include "common/Asn1Text.h"

#include "common/DerOf.h"
#include "common/OsslPtr.h"
#include "common/Utf8.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <ctime>
#include <limits>
#include <vector>

namespace vesk {

std::string hexUpper(const unsigned char* data, size_t len) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}

std::optional<std::string> oidText(const ASN1_OBJECT* obj) {
  if (!obj || OBJ_length(obj) == 0) return std::nullopt;
  // Asks for the length first: OIDs of any length are rendered whole, never cut at a buffer.
  const int needed = OBJ_obj2txt(nullptr, 0, obj, 1);
  if (needed <= 0) return std::nullopt;
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  const int written = OBJ_obj2txt(buf.data(), static_cast<int>(buf.size()), obj, 1);
  if (written != needed) return std::nullopt;
  return std::string(buf.data(), static_cast<size_t>(written));
}

std::string integerHex(const ASN1_INTEGER* value) {
  if (!value) return std::string();
  const int len = ASN1_STRING_length(value);
  const unsigned char* data = ASN1_STRING_get0_data(value);
  std::string out = ASN1_STRING_type(value) == V_ASN1_NEG_INTEGER ? "-" : "";
  if (len <= 0 || !data) return out + "00";
  return out + hexUpper(data, static_cast<size_t>(len));
}

std::optional<std::string> integerDecimal(const ASN1_INTEGER* value) {
  if (!value) return std::nullopt;
  BignumPtr bn(ASN1_INTEGER_to_BN(value, nullptr));
  if (!bn) return std::nullopt;
  OpensslChars text(BN_bn2dec(bn.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

std::optional<std::string> stringUtf8(const ASN1_STRING* value) {
  if (!value) return std::nullopt;
  unsigned char* raw = nullptr;
  const int len = ASN1_STRING_to_UTF8(&raw, value);
  OpensslBytes owned(raw);
  if (len < 0 || (len > 0 && !raw)) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(raw), static_cast<size_t>(len));
  // OpenSSL passes a UTF8String through unchecked, and turns a BMPString holding surrogates into
  // ill-formed UTF-8; neither may reach a caller as text.
  if (!isCleanUtf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> hashHexOfTyped(int type, const ASN1_STRING* value) {
  if (!value) return std::nullopt;
  Asn1TypePtr any(ASN1_TYPE_new());
  if (!any || !ASN1_TYPE_set1(any.get(), type, value)) return std::nullopt;
  return hashHex(any.get());
}

std::optional<std::string> hashHex(const ASN1_TYPE* value) {
  if (!value) return std::nullopt;
  const Der der = derOf(value, i2d_ASN1_TYPE);
  if (der.empty()) return std::nullopt;
  return "#" + hexUpper(der.data(), der.size());
}

std::optional<std::string> valueText(const ASN1_TYPE* value) {
  if (!value) return std::nullopt;
  switch (value->type) {
    case V_ASN1_BOOLEAN:
      return std::string(value->value.boolean ? "TRUE" : "FALSE");
    case V_ASN1_OBJECT:
      return oidText(value->value.object);
    case V_ASN1_INTEGER:
    case V_ASN1_NEG_INTEGER:
    case V_ASN1_ENUMERATED:
    case V_ASN1_NEG_ENUMERATED: {
      if (auto text = integerDecimal(value->value.integer)) return text;
      break;
    }
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME: {
      if (auto text = stringUtf8(value->value.asn1_string)) return text;
      break;
    }
    default:
      break;
  }
  return hashHex(value);
}

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

vesk_time timeToUnix(const ASN1_TIME* time) {
  if (!time) return VESK_TIME_ABSENT;
  std::tm tm{};
  // ASN1_TIME_to_tm checks the syntax and the ranges of every field and reads the time as UTC;
  // the conversion below never consults the local time zone.
  if (!ASN1_TIME_to_tm(time, &tm)) return VESK_TIME_ABSENT;
  const int64_t days = daysFromCivil(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
  return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace vesk
