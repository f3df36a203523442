// CCertRaw: the fingerprints of the bytes, and the bytes as Base64 or written to a file.

#include <veskapi/core/CertRaw.h>

#include <veskapi/core/Base64Coder.h>
#include <veskapi/hash/MD5.h>
#include <veskapi/hash/RIPEMD.h>
#include <veskapi/hash/SHA.h>

#include "foundation/AsciiCase.h"
#include "foundation/Log.h"
#include "foundation/ReplaceFile.h"

#include <memory>

namespace veskapi::core {

namespace {

template <typename Digest>
wxString fingerprint(const CCertRaw& cert, Digest& digest, int length, const unsigned char* bytes, int size) {
  // A zero-length buffer still counts as data, so MD5 and RIPEMD give the empty message's digest.
  static const unsigned char none = 0;
  digest.AddData(reinterpret_cast<const char*>(bytes ? bytes : &none), bytes ? size : 0);
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(length)]);
  digest.FinalDigest(out.get());
  return veskapi::detail::asciiUpperCase(cert.BinaryToAsc(out.get(), length));
}

}  // namespace

void CCertRaw::computeFingerprints() {
  hash::CSHA sha1(0);
  m_hashSHA1 = fingerprint(*this, sha1, 20, m_certblob, m_certsize);
  hash::CSHA sha256(1);
  m_hashSHA256 = fingerprint(*this, sha256, 32, m_certblob, m_certsize);
  hash::CMD5 md5;
  m_hashMD5 = fingerprint(*this, md5, 16, m_certblob, m_certsize);
  hash::CRIPEMD ripemd(1);
  m_hashRIPEMD = fingerprint(*this, ripemd, 20, m_certblob, m_certsize);
}

wxString CCertRaw::BinaryToAsc(const char* data, int len) const {
  static const wxChar digits[] = wxS("0123456789abcdef");
  wxString text;
  if (!data || len <= 0) return text;
  text.reserve(static_cast<size_t>(len) * 2);
  for (int i = 0; i < len; ++i) {
    const unsigned char byte = static_cast<unsigned char>(data[i]);
    text.append(1, digits[byte >> 4]);
    text.append(1, digits[byte & 0x0F]);
  }
  return text;
}

wxString CCertRaw::getCertBase64() const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::getCertBase64()");
  return Base64Coder::encodeBase64Byte(m_certblob, m_certsize);
}

bool CCertRaw::saveToFile(wxString path) const {
  VLOG_DEBUG(m_logger, "entering CCertRaw::SaveToFile()");
  bool saved = false;
  if (m_certsize > 0 && m_certblob)
    saved =
        veskapi::detail::replaceFile(path, reinterpret_cast<const char*>(m_certblob),
                                     static_cast<size_t>(m_certsize), veskapi::detail::FileAccess::Shared);
  if (!saved) VLOG_ERROR(m_logger, "leaving CCertRaw::SaveToFile(): error on save to file");
  return saved;
}

}  // namespace veskapi::core
