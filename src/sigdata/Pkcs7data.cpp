/*
 * Loads a whole file and, when the platform finds enveloped content in it, keeps a copy of that
 * content for getData and writeData. The constructor does all the work through Init. isEnveloped
 * becomes true only after the content has been read in full, and getData and writeData refuse
 * otherwise. The destructor frees both the file bytes and the content buffer.
 */
#include <veskapi/core/Pkcs7data.h>

#include <vesk/pkcs7.h>
#include <veskapi/Msg.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "foundation/ReplaceFile.h"

#include <wx/filename.h>

#include <climits>
#include <cstring>
#include <memory>

namespace veskapi::core {

VESKAPI_DEFINE_LOGGER(CPkcs7data::m_logger, "CPkcs7data");

CPkcs7data::CPkcs7data(wxString path) : m_path(path) {
  VLOG_INFO(m_logger, "entering CPkcs7data::CPkcs7data()");
  Init();
  VLOG_INFO(m_logger, "leaving CPkcs7data::CPkcs7data()");
}

CPkcs7data::~CPkcs7data() {
  VLOG_INFO(m_logger, "entering CPkcs7data::~CPkcs7data()");
  delete[] m_file;
  delete[] m_data;
  VLOG_INFO(m_logger, "leaving CPkcs7data::~CPkcs7data()");
}

void CPkcs7data::Init() {
  VLOG_INFO(m_logger, "entering CPkcs7data::Init()");
  wxFileName name;
  name.Assign(m_path, wxPATH_NATIVE);
  // GetName gives the file name without its directory and extension.
  m_originalFilename = name.GetName();

  const detail::RegularFile file(m_path);
  // A file that the platform cannot take (it counts in int) is not read at all.
  const unsigned long long size = file.size();
  if (!file.ok() || size == 0 || size > INT_MAX) return;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size)]);
  if (!detail::readFully(file.fd(), bytes.get(), static_cast<size_t>(size))) return;
  m_file = bytes.release();
  m_fileSize = static_cast<unsigned int>(size);

  unsigned int contentSize = 0;
  // The size is asked for first, with no buffer; an empty content counts as none.
  if (sslPKCS7_GetData(m_file, static_cast<int>(m_fileSize), nullptr, &contentSize) != 0 || contentSize == 0)
    return;
  std::unique_ptr<unsigned char[]> content(new unsigned char[contentSize]);
  unsigned int filled = contentSize;
  if (PKCS7_GetData(m_file, static_cast<int>(m_fileSize), content.get(), &filled) != 0 || filled == 0) return;
  m_data = content.release();
  m_dataSize = filled;
  m_enveloped = true;
  VLOG_INFO(m_logger, "leaving CPkcs7data::Init()");
}

bool CPkcs7data::isEnveloped() const { return m_enveloped; }

wxString CPkcs7data::getOriginalFilename() const { return m_originalFilename; }

unsigned char* CPkcs7data::getData(unsigned long& size) {
  if (!m_enveloped || !m_data) return nullptr;
  auto* copy = new unsigned char[m_dataSize];
  // The caller owns the returned copy and frees it with delete[]; size is left untouched on
  // failure.
  std::memcpy(copy, m_data, m_dataSize);
  size = m_dataSize;
  return copy;
}

bool CPkcs7data::writeData(wxString path) {
  if (!m_enveloped) return false;
  // replaceFile writes the content to path with shared access; the result is false when the file
  // held no enveloped content.
  return detail::replaceFile(path, reinterpret_cast<const char*>(m_data), m_dataSize,
                             detail::FileAccess::Shared);
}

}  // namespace veskapi::core
