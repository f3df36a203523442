#include <veskapi/core/CRL.h>

#include <cstring>

namespace veskapi::core {

CCRL::CCRL(unsigned char* blob, unsigned int size) { assign(blob, size); }

CCRL::CCRL(CCRL* other) {
  if (other) assign(other->m_blob, other->m_size);
}

CCRL::CCRL(const CCRL& other) : wxObject() { assign(other.m_blob, other.m_size); }

CCRL& CCRL::operator=(const CCRL& other) {
  if (this != &other) {
    // Copy first: a failed allocation leaves this record as it was.
    unsigned char* copy = nullptr;
    if (other.m_blob && other.m_size > 0) {
      copy = new unsigned char[other.m_size];
      std::memcpy(copy, other.m_blob, other.m_size);
    }
    delete[] m_blob;
    m_blob = copy;
    m_size = copy ? other.m_size : 0;
  }
  return *this;
}

CCRL::~CCRL() { delete[] m_blob; }

unsigned char* CCRL::getBlob() const { return m_blob; }
unsigned int CCRL::getSize() const { return m_size; }

void CCRL::assign(const unsigned char* blob, unsigned int size) {
  // Bytes that are not there cannot be copied: a NULL buffer with a size would otherwise read
  // from address zero.
  if (!blob || size == 0) return;
  m_blob = new unsigned char[size];
  std::memcpy(m_blob, blob, size);
  m_size = size;
}

}  // namespace veskapi::core
