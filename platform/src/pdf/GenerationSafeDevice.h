#ifndef VESK_PDF_GENERATIONSAFEDEVICE_H
#define VESK_PDF_GENERATIONSAFEDEVICE_H

// What PoDoFo writes, passed on to another device with every reference written whole. PoDoFo 0.9.8
// prints a reference as "%i %hi R": a generation of 32,768 or more comes out negative ("12 -1 R"
// for generation 65535, which the format allows), and the object it names is lost to every reader
// of what was written. Every other byte goes through unchanged, by the target's Write, so a
// signing device still finds its placeholder.

#include <podofo/podofo.h>

#include <cstddef>

namespace vesk::pdf {

class GenerationSafeDevice final : public PoDoFo::PdfOutputDevice {
 public:
  explicit GenerationSafeDevice(PoDoFo::PdfOutputDevice& target) : m_target(target) {}

  size_t GetLength() const override { return m_target.GetLength(); }
  void Print(const char* format, ...) override;
  void PrintV(const char* format, long bytes, va_list arguments) override;
  void Write(const char* buffer, size_t length) override { m_target.Write(buffer, length); }
  size_t Read(char* buffer, size_t length) override { return m_target.Read(buffer, length); }
  void Seek(size_t offset) override { m_target.Seek(offset); }
  size_t Tell() const override { return m_target.Tell(); }
  void Flush() override { m_target.Flush(); }

 private:
  PoDoFo::PdfOutputDevice& m_target;
};

}  // namespace vesk::pdf

#endif
