/*
 * Computes a file's digest with one of seven algorithms chosen by an integer id, and returns it as
 * raw bytes or as uppercase hex text. makeDigest turns the id into a digest object, its byte
 * length and a log line. getRawHash checks that the file opens and is not empty, then has
 * IMessageDigest::DigestFile fill a fresh buffer. getHashString hex-encodes that buffer with
 * binary2Hex. The buffer returned by getRawHash belongs to the caller, who must free it with
 * delete[].
 */
#include <veskapi/hash/FileHash.h>

#include <veskapi/IMessageDigest.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"

#include <wx/file.h>
#include <wx/log.h>

#include <memory>
#include <string>

namespace veskapi::hash {

VESKAPI_DEFINE_LOGGER(CFileHash::m_logger, "CFileHash");

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
// Covers the largest DigestLength, 64 bytes for SHA 512, with one byte to spare.
constexpr int kRawHashSize = 65;

// The digest object of a FileHashAlgorithm id with its length and log text; null for an unknown
// id. The length comes from the concrete class, since the interface has none.
std::unique_ptr<IMessageDigest> makeDigest(int algo, int& len, const char*& text) {
  // Id 0 is MD5. Ids 1 to 4 are the SHA variants, passed to CSHA as 0 to 3. Ids 5 and 6 are the
  // RIPEMD variants, passed to CRIPEMD as 0 and 1.
  switch (algo) {
    case 0: {
      auto d = std::make_unique<CMD5>();
      len = d->DigestLength();
      text = "using Algo MD5";
      return d;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
      static const char* const texts[] = {"using Algo SHA1", "using Algo SHA256", "using Algo SHA 384",
                                          "using Algo SHA 512"};
      auto d = std::make_unique<CSHA>(algo - 1);
      len = d->DigestLength();
      text = texts[algo - 1];
      return d;
    }
    case 5:
    case 6: {
      auto d = std::make_unique<CRIPEMD>(algo - 5);
      len = d->DigestLength();
      text = algo == 5 ? "using Algo RIPEMD 128" : "using Algo RIPEMD 160";
      return d;
    }
    default:
      return nullptr;
  }
}

}  // namespace

CFileHash::CFileHash() { VLOG_INFO(m_logger, "entering CFileHash::CFileHash()"); }

CFileHash::~CFileHash() { VLOG_INFO(m_logger, "entering CFileHash::~CFileHash()"); }

unsigned char* CFileHash::getRawHash(wxString file, int algo, int& len) {
  VLOG_INFO(m_logger, "entering CFileHash::hash(file=" << file << ", algo=" << algo << ")");
  // Stays 0 when the id is unknown, so the caller sees both a null result and a zero length.
  len = 0;
  const char* text = "";
  std::unique_ptr<IMessageDigest> digest = makeDigest(algo, len, text);
  if (!digest) return nullptr;
  VLOG_DEBUG(m_logger, text);

  std::unique_ptr<unsigned char[]> result(new unsigned char[kRawHashSize]);
  {
    const detail::RegularFile in(file);
    // An empty file returns null instead of being digested, because with no AddData call the
    // FinalDigest of CMD5 and CRIPEMD throws. Exceptions from DigestFile are not caught here and
    // reach the caller.
    if (!in.ok() || in.size() == 0) return nullptr;
  }
  // DigestFile takes a std::string path, so the name is passed as UTF-8 bytes.
  const wxScopedCharBuffer name = file.utf8_str();
  digest->DigestFile(std::string(name.data(), name.length()), reinterpret_cast<char*>(result.get()));
  // Ownership of the array passes to the caller here.
  return result.release();
}

wxString CFileHash::getHashString(wxString file, int algo) {
  VLOG_INFO(m_logger, "entering CFileHash::hash(file=" << file << ", algo=" << algo << ")");
  wxString result;
  int len = 0;
  // Adopts the array so that it is freed with delete[] on every return path.
  std::unique_ptr<unsigned char[]> raw(getRawHash(file, algo, len));
  if (raw) {
    result = binary2Hex(raw.get(), len);
    VLOG_DEBUG(m_logger, "hash value = " << result);
  }
  return result;
}

wxString CFileHash::char2Hex(unsigned char b) {
  wxString s;
  // The high nibble comes first: 0xA7 is 167, 167 / 16 = 10 gives 'A' and 167 % 16 = 7 gives '7'.
  s << wxUniChar(kHexDigits[b / 16]) << wxUniChar(kHexDigits[b % 16]);
  return s;
}

wxString CFileHash::binary2Hex(unsigned char* data, int len) {
  wxString s;
  // Null data or a non-positive length gives an empty string.
  if (!data || len <= 0) return s;
  s.reserve(static_cast<size_t>(len) * 2);
  for (int i = 0; i < len; ++i)
    s << wxUniChar(kHexDigits[data[i] / 16]) << wxUniChar(kHexDigits[data[i] % 16]);
  return s;
}

wxString CFileHash::bin2Hex(unsigned char* data, int len) { return binary2Hex(data, len); }

}  // namespace veskapi::hash
