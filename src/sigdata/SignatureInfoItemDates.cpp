// CSignatureInfoItem: signing date, document hash and file information.

#include <veskapi/core/SignatureInfoItem.h>

#include <veskapi/core/Pkcs1info.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "foundation/DateText.h"
#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "sigdata/ByteRanges.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace veskapi::core {

namespace {

const wxDateTime kNoDate(static_cast<time_t>(0));  // 1970-01-01 00:00 UTC: no date found

// A signature embedded in a PDF, whose signed bytes are the byte ranges of its document.
bool isPdfKind(int kind) {
  return kind == SIGKIND_PDF_PKCS7 || kind == SIGKIND_PDF_PKCS1 || kind == SIGKIND_PDF_PKCS7_SHA1 ||
         kind == SIGKIND_PDF_CADES;
}

bool digits(const std::string& s, size_t at, size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// The zone part behind the seconds: "Z", or a sign with "HH", "HH'", "HH'mm" or "HH'mm'"; the
// offset east of UTC in seconds. Nothing for anything else.
bool zoneOffset(const std::string& zone, long& offset) {
  if (zone == "Z") {
    offset = 0;
    return true;
  }
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-' && zone[0] != 'Z')) return false;
  int hours = 0, minutes = 0;
  if (!digits(zone, 1, 2, hours) || hours > 23) return false;
  size_t pos = 3;
  if (pos < zone.size() && zone[pos] == '\'') ++pos;
  if (pos < zone.size()) {
    if (!digits(zone, pos, 2, minutes) || minutes > 59) return false;
    pos += 2;
    if (pos < zone.size() && zone[pos] == '\'') ++pos;
  }
  if (pos != zone.size()) return false;
  const long magnitude = hours * 3600L + minutes * 60L;
  offset = zone[0] == '-' ? -magnitude : zone[0] == '+' ? magnitude : 0;
  return true;
}

// The digests by HashAlgorithmId, with the lengths this table fixes.
struct DigestChoice {
  int id;
  uint64_t length;
  const char* logLine;
  std::unique_ptr<IMessageDigest> (*make)();
};

const DigestChoice* digestChoice(int id) {
  static const DigestChoice choices[] = {
      {1, 20, "using Algo SHA1", [] { return std::unique_ptr<IMessageDigest>(new hash::CSHA(0)); }},
      {2, 20, "using Algo RIPEMD 160", [] { return std::unique_ptr<IMessageDigest>(new hash::CRIPEMD(1)); }},
      {3, 16, "using Algo MD5", [] { return std::unique_ptr<IMessageDigest>(new hash::CMD5()); }},
      {4, 32, "using Algo SHA256", [] { return std::unique_ptr<IMessageDigest>(new hash::CSHA(1)); }},
      {5, 48, "using Algo SHA384", [] { return std::unique_ptr<IMessageDigest>(new hash::CSHA(2)); }},
      {6, 64, "using Algo SHA512", [] { return std::unique_ptr<IMessageDigest>(new hash::CSHA(3)); }},
  };
  for (const auto& c : choices)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

wxDateTime CSignatureInfoItem::getDateFromStr(bool pkcs1Form) {
  const std::string text(date.mb_str(wxConvISO8859_1));
  std::string s = text;
  if (!pkcs1Form) {
    if (text.size() < 16 || text.compare(0, 2, "D:") != 0) return kNoDate;
    s = text.substr(2);
  } else if (text.size() < 14) {
    return kNoDate;
  }
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || !digits(s, 4, 2, month) || !digits(s, 6, 2, day) || !digits(s, 8, 2, hour) ||
      !digits(s, 10, 2, minute) || !digits(s, 12, 2, second))
    return kNoDate;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return kNoDate;
  const std::string zone = s.substr(14);
  if (zone.empty()) {
    // No zone: the time of the place where it was written, taken as this process's local time.
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const time_t t = mktime(&local);
    return t == static_cast<time_t>(-1) ? kNoDate : wxDateTime(t);
  }
  long offset = 0;
  if (!zoneOffset(zone, offset)) return kNoDate;
  const int64_t utc =
      detail::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second - offset;
  return wxDateTime(static_cast<time_t>(utc));
}

wxDateTime CSignatureInfoItem::getDateFromPDF() { return getDateFromStr(false); }

wxDateTime CSignatureInfoItem::getDateFromPkcs1() { return getDateFromStr(true); }

wxString CSignatureInfoItem::getDateString() {
  if (date.length() > 15) return date;
  const wxDateTime t = getDate();
  date = t.IsValid() ? detail::formatDate(t, wxS("D:%Y%m%d%H%M%S+00'00'"), wxDateTime::UTC) : wxString();
  return date;
}

wxDateTime CSignatureInfoItem::getDate() {
  // A time that is not set is no better than no time: both fall back.
  const auto found = [](const wxDateTime& t) { return t.IsValid() && t != kNoDate; };
  wxDateTime t = kNoDate;
  if (sigType == SIGKIND_PDF_PKCS1 || sigType == SIGKIND_DEMAIL) {
    if (pkcs1info) t = pkcs1info->getSigningTime();
    if (found(t)) return t;
    t = getDateFromPkcs1();
    if (found(t)) return t;
  } else {
    if (pkcs7info) t = pkcs7info->getSigningTime();
    if (found(t)) return t;
  }
  return embedded ? getDateFromPDF() : dtSigCreated;
}

int CSignatureInfoItem::CalculateHash(int nAlgoID) {
  VLOG_INFO(m_logger, "entering CSignatureInfoItem::CalculateHash ");
  VLOG_DEBUG(m_logger, " nAlgoID : " << nAlgoID);
  delete[] calculatedHash;
  calculatedHash = nullptr;
  const DigestChoice* choice = digestChoice(nAlgoID);
  if (!choice) {
    VLOG_DEBUG(m_logger, "using unknown Algo");
    calculatedHashSize = 0;
    VLOG_INFO(m_logger, "leaving CSignatureInfoItem::CalculateHash ");
    return 0;
  }
  std::unique_ptr<IMessageDigest> digest = choice->make();
  const uint64_t length = choice->length;
  VLOG_DEBUG(m_logger, choice->logLine);
  calculatedHashSize = length;
  calculatedHash = new unsigned char[length];
  try {
    digest->Reset();
    char* out = reinterpret_cast<char*>(calculatedHash);
    if (sigType == SIGKIND_DETACHED && signedHashSize >= 104857600ULL) {
      digest->DigestFile(std::string(docFilename.utf8_str().data()), out);
    } else if (!signedHash && signedHashSize > 0 && isPdfKind(sigType) && !embedded) {
      // A PDF item being built (Init marks it embedded only when done) leaves its signed bytes
      // in the file; a built item holds none, and digests no bytes.
      int64_t r[4];
      if (!parseByteRange(byteRange, r) || !digestByteRanges(docFilename.utf8_str().data(), r, *digest))
        throw std::runtime_error("the signed byte ranges cannot be read");
      digest->FinalDigest(out);
    } else {
      const char* p = reinterpret_cast<const char*>(signedHash);
      for (uint64_t left = p ? signedHashSize : 0; left > 0;) {
        const int chunk = left > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        digest->AddData(p, chunk);
        p += chunk;
        left -= static_cast<uint64_t>(chunk);
      }
      digest->FinalDigest(out);
    }
    calculatedHashStr = hexText(calculatedHash, calculatedHashSize);
  } catch (const std::exception& e) {
    // No digest (a file that cannot be read, or a digest refusing to finish without data): the
    // text is cleared so that no earlier digest can stand in for it.
    VLOG_ERROR(m_logger, "critical error while hashing msg=" << e.what());
    delete[] calculatedHash;
    calculatedHash = nullptr;
    calculatedHashSize = 0;
    calculatedHashStr.clear();
  }
  VLOG_INFO(m_logger, "leaving CSignatureInfoItem::CalculateHash ");
  return 0;
}

namespace {

// Times and length of one file; what cannot be read stays as it was, and is logged.
void fileInfo(const log4cxx::LoggerPtr& logger, const wxString& path, wxDateTime& created,
              wxDateTime& changed, int64_t& size) {
  const detail::RegularFile file(path);
  struct stat st {};
  if (!file.ok() || ::fstat(file.fd(), &st) != 0) {
    VLOG_ERROR(logger, "cannot stat " << path);
    return;
  }
  // POSIX keeps no creation time: the last status change stands in for it.
  created = wxDateTime(static_cast<time_t>(st.st_ctime));
  changed = wxDateTime(static_cast<time_t>(st.st_mtime));
  size = static_cast<int64_t>(st.st_size);
}

}  // namespace

void CSignatureInfoItem::retrieveFileInfo() {
  VLOG_INFO(m_logger, "entering retrieveFileInfo()");
  dtSigCreated = dtSigLastChanged = dtCreated = dtLastChanged = kNoDate;
  fileInfo(m_logger, docFilename, dtCreated, dtLastChanged, filesize);
  if (!embedded) fileInfo(m_logger, sigFilename, dtSigCreated, dtSigLastChanged, sigFilesize);
}

}  // namespace veskapi::core
