// The provider's class-wide card-reader operations: readers, card certificate fields and bytes,
// PIN pad, PIN change and the caller-is-service switch of the card layer.

#include <veskapi/core/SignatureProvider.h>

#include "foundation/Log.h"
#include "foundation/PlatformText.h"
#include "provider/PlatformFailure.h"

#include <vesk/smartcard.h>
#include <vesk/softcert.h>
#include <vesk/x509handles.h>

#include <atomic>
#include <cstring>

namespace veskapi::core {

int CSignatureProvider::getNumReaders() {
  VLOG_INFO(m_logger, "entering CSignatureProvider::getNumReaders");
  const int count = GetNumReadersSSL();
  // Without a module (or with one that failed) the reason is said once in a process: it does not
  // change, and hosts ask for the readers often.
  static std::atomic<bool> told{false};
  if (count == 0 && !told.load() &&
      detail::logFailureReason(m_logger, "no card reader", detail::FailedAt::Card))
    told = true;
  VLOG_INFO(m_logger, "leaving CSignatureProvider::getNumReaders: " << count);
  return count;
}

int CSignatureProvider::getMaxReader() {
  VLOG_INFO(m_logger, "entering CSignatureProvider::getMaxReader");
  const int count = GetMaxReadersSSL();
  VLOG_INFO(m_logger, "leaving CSignatureProvider::getMaxReader: " << count);
  return count;
}

int CSignatureProvider::getNumCertSSL(int reader) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::getNumCertSSL(" << reader << ")");
  const int count = GetNumCertSSL(reader);
  detail::logFailureReason(m_logger, "certificates of the card", detail::FailedAt::Card, true);
  VLOG_INFO(m_logger, "leaving CSignatureProvider::getNumCertSSL: " << count);
  return count;
}

wxString CSignatureProvider::getReaderName(int reader) {
  VLOG_INFO(m_logger, "entering CSignatureProvider::getReaderName(" << reader << ")");
  wxString name;
  if (reader >= 0 && reader < getNumReaders()) {
    // FromUTF8 gives "" for bytes that are not UTF-8.
    if (const char* text = GetReaderNameSSL(reader)) name = wxString::FromUTF8(text);
  }
  VLOG_INFO(m_logger, "leaving CSignatureProvider::getReaderName");
  return name;
}

std::string CSignatureProvider::getCertFieldSSL(int reader, int index, char* fieldName) {
  char field[VESK_SC_FIELD_CAPACITY] = {};
  char id[VESK_SC_ID_CAPACITY] = {};
  int length = 0;
  void* handle = GetCertX509(reader, index, id);
  if (!handle) return std::string();
  std::string answer;
  if (fieldName && std::strcmp(fieldName, "CERTID") == 0) {
    answer.assign(id, strnlen(id, sizeof id));
  } else if (fieldName && GetCertFieldX509(handle, fieldName, field, &length) == 0) {
    answer.assign(field, strnlen(field, sizeof field));
  }
  FreeCertX509(handle);
  return answer;
}

unsigned char* CSignatureProvider::getCertSSLRaw(void* handle) { return GetCertX509Raw(handle); }
int CSignatureProvider::getCertSSLRawLength(void* handle) { return GetCertX509RawLength(handle); }
int CSignatureProvider::getReaderPINPADSupport(int reader) { return SC_GetReaderPINPADSupport(reader); }
int CSignatureProvider::SSLChangePIN(int reader, char* oldPin, char* newPin) {
  return SC_ChangePIN(reader, oldPin, newPin);
}
void CSignatureProvider::SetCallerIsService(bool service) { SC_SetCallerIsServiceSSL(service ? 1 : 0); }

}  // namespace veskapi::core
