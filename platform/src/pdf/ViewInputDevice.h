#ifndef VESK_PDF_VIEWINPUTDEVICE_H
#define VESK_PDF_VIEWINPUTDEVICE_H

// Bytes held elsewhere, read by PoDoFo's tokenizer without a copy (PoDoFo's own memory device
// copies them into a string stream first, which made reading each object of an object stream
// cost the rest of the stream).

#include <podofo/podofo.h>

#include <string_view>

namespace vesk::pdf {

class ViewInputDevice final : public PoDoFo::PdfInputDevice {
 public:
  // The bytes must outlive the device.
  explicit ViewInputDevice(std::string_view bytes) : m_bytes(bytes) {}

  void Close() override {}
  std::streamoff Tell() const override { return static_cast<std::streamoff>(m_pos); }
  int GetChar() const override {
    const int c = Look();
    if (c != EOF) ++m_pos;
    return c;
  }
  int Look() const override {
    if (m_pos < m_bytes.size()) return static_cast<unsigned char>(m_bytes[m_pos]);
    m_eof = true;
    return EOF;
  }
  void Seek(std::streamoff off, std::ios_base::seekdir dir) override;
  std::streamoff Read(char* out, std::streamsize length) override;
  bool Eof() const override { return m_eof; }
  bool Bad() const override { return false; }
  void Clear(std::ios_base::iostate) const override { m_eof = false; }

 private:
  std::string_view m_bytes;
  mutable size_t m_pos = 0;
  mutable bool m_eof = false;
};

}  // namespace vesk::pdf

#endif
