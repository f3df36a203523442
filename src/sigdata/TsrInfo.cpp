#include <veskapi/timestamp/entities/TsrInfo.h>

#include <vesk/pkcs7.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "sigdata/RecordUtil.h"
#include "sigdata/TimestampAuthority.h"

#include <wx/file.h>
#include <wx/filefn.h>

#include <climits>
#include <memory>

namespace veskapi::timestamp::entities {

VESKAPI_DEFINE_LOGGER(CTsrInfo::m_logger, "CTsrInfo");

namespace {

constexpr int kFileMissing = static_cast<int>(0x81000002);
constexpr int kNotAcceptable = -22;

}  // namespace

CTsrInfo::CTsrInfo() {
  VLOG_INFO(m_logger, "entering CTsrInfo ctor");
  VLOG_INFO(m_logger, "leaving CTsrInfo ctor");
}

CTsrInfo::CTsrInfo(wxString, wxString file, bool ssl, wxString caPath) : m_ssl(ssl), m_caPath(caPath) {
  VLOG_INFO(m_logger, "entering CTsrInfo ctor");
  readFile(file);
  if (m_error != 0) return;
  Init();
  VLOG_INFO(m_logger, "leaving CTsrInfo ctor");
}

CTsrInfo::CTsrInfo(unsigned char* data, unsigned int length) {
  VLOG_INFO(m_logger, "entering CTsrInfo ctor");
  if (length > INT_MAX) {
    m_error = kNotAcceptable;
    return;
  }
  // Only bytes that are there are held: a length without data would make the verification read
  // from address zero.
  m_response = core::copyBytes(data, length);
  m_length = m_response ? length : 0;
  Init();
  VLOG_INFO(m_logger, "leaving CTsrInfo ctor");
}

CTsrInfo::~CTsrInfo() { delete[] m_response; }

void CTsrInfo::readFile(const wxString& path) {
  wxFile file(detail::openRegularFile(path));
  if (!file.IsOpened()) {
    m_error = kFileMissing;
    return;
  }
  const wxFileOffset size = file.Length();
  if (size < 0) {
    m_error = kFileMissing;
    return;
  }
  // The verification takes an int length: a larger file is no response it can read.
  if (size > INT_MAX) {
    m_error = kNotAcceptable;
    return;
  }
  if (size == 0) return;  // no response: Init() says so
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size)]);
  // A file may hold fewer bytes than its size says (it shrank, or the system reports a nominal
  // size): only the bytes read count.
  size_t held = 0;
  while (held < static_cast<size_t>(size)) {
    const ssize_t n = file.Read(bytes.get() + held, static_cast<size_t>(size) - held);
    if (n == wxInvalidOffset) {
      m_error = kFileMissing;
      return;
    }
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  if (held == 0) return;
  m_response = bytes.release();
  m_length = static_cast<unsigned int>(held);
}

void CTsrInfo::Init() {
  // Without bytes the verification fails too: an absent answer must not read as a verified one.
  m_error = PKCS7_Verify(m_response, static_cast<int>(m_length));
  // A signature nothing here verifies is no verdict on the token: the authority rule says so
  // (0x80100000), or names the step of its that fails.
  if (m_error != 0 && m_error != VESK_PKCS7_E_UNSUPPORTED) {
    VLOG_WARN(m_logger, "the timestamp response does not verify: " << m_error);
    return;
  }
  m_error = veskapi::detail::timestampAuthorityFinding(m_response, m_length, m_ssl, m_caPath);
  if (m_error == veskapi::detail::kTimestampNotJudged)
    VLOG_WARN(m_logger, "the timestamp's signature is of an algorithm that is not supported: not judged");
  else if (m_error != 0)
    VLOG_WARN(m_logger,
              "the timestamp's signer is no trusted timestamp authority: " << veskapi::detail::hex(m_error));
}

int CTsrInfo::getError() { return m_error; }

}  // namespace veskapi::timestamp::entities
