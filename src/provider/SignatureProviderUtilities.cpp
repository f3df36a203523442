// The provider's PDF and file utilities: file-kind tests, and thin forwarders to the PDF
// library's attachment, image, text search and collection functions.

#include <veskapi/core/SignatureProvider.h>

#include <vesk/pdfutil.h>
#include <vesk/pkcs7.h>

#include "foundation/Log.h"
#include "foundation/PlatformText.h"
#include "foundation/ReadFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>

namespace veskapi::core {

using detail::Utf8Arg;

// SearchSigPosInPDF hands the positions array to the library through a reinterpret_cast. Equal
// size and equal offsets for every field make the library's writes land in the fields this struct
// reads.
static_assert(sizeof(SigPosStruct) == sizeof(vesk_sig_pos) &&
                  offsetof(SigPosStruct, page) == offsetof(vesk_sig_pos, page) &&
                  offsetof(SigPosStruct, x) == offsetof(vesk_sig_pos, x) &&
                  offsetof(SigPosStruct, y) == offsetof(vesk_sig_pos, y) &&
                  offsetof(SigPosStruct, width) == offsetof(vesk_sig_pos, width) &&
                  offsetof(SigPosStruct, height) == offsetof(vesk_sig_pos, height),
              "text position layouts differ");

// True only when both the name and the content match. For example, "a.pdf" starting with
// "%PDF-1.7" gives true. The same bytes named "a.txt" give false, and so does "a.pdf" holding
// text. An unopenable file, one that is not a regular file, or one shorter than four bytes also
// gives false.
bool CSignatureProvider::isPDFDocument(wxString file) {
  // Only the text after the last dot counts: "x.tar.pdf" matches, a name with no dot never does,
  // and "PDF" is compared without case.
  const int dot = file.Find('.', true);
  const bool named = dot != wxNOT_FOUND && file.Mid(static_cast<size_t>(dot) + 1).IsSameAs(wxT("PDF"), false);
  // The content is read even when the name already failed.
  bool content = false;
  const detail::RegularFile in(file);
  if (in.ok()) {
    unsigned char head[4];
    if (::pread(in.fd(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
      // ISO-8859-1 maps each byte to one character, so any four bytes convert; the comparison
      // ignores case, so "%pdf" also passes.
      const wxString text(reinterpret_cast<const char*>(head), wxConvISO8859_1, sizeof head);
      content = text.IsSameAs(wxT("%PDF"), false);
    }
  }
  return named && content;
}

bool CSignatureProvider::isPkcs7mFile(wxString file) {
  const Utf8Arg name(file, Utf8Arg::EmptyAsText);
  // Only a library result of 0 counts as a PKCS#7 m file.
  return PKCS7_isPkcs7mFile(name.get()) == 0;
}

// Returns false for every file, as isDeMailFile below does.
bool CSignatureProvider::isTimestampFile(wxString) { return false; }

bool CSignatureProvider::isDeMailFile(wxString) {
  VLOG_INFO(m_logger, "Entering CSignatureProvider::isDeMailFile");
  return false;
}

bool CSignatureProvider::AttachFile(wxString pdf, wxString file) {
  VLOG_INFO(m_logger, "Entering CSignatureProvider::AttachFile");
  const Utf8Arg pdfName(pdf, Utf8Arg::EmptyAsText), fileName(file, Utf8Arg::EmptyAsText);
  const int code = AttachFileToPDF(pdfName.get(), fileName.get(), 0);
  VLOG_DEBUG(m_logger, "AttachFileToPDF returns " << code);
  // True only when the library returns 0; the code is logged either way.
  return code == 0;
}

bool CSignatureProvider::ConvertImage(wxString image, wxString pdf) {
  VLOG_INFO(m_logger, "Entering CSignatureProvider::ConvertImage");
  const Utf8Arg imageName(image, Utf8Arg::EmptyAsText), pdfName(pdf, Utf8Arg::EmptyAsText);
  const int code = Image2Pdf(imageName.get(), pdfName.get());
  VLOG_DEBUG(m_logger, "Image2Pdf returns " << code);
  return code == 0;
}

// The count pointer and the array pass straight through, and the library's code is returned
// unchanged.
int CSignatureProvider::SearchSigPosInPDF(wxString pdf, int* count, SigPosStruct* positions, wxString text) {
  const Utf8Arg pdfName(pdf, Utf8Arg::EmptyAsText), searched(text, Utf8Arg::EmptyAsText);
  return SearchSigPos_PDFDocument(pdfName.get(), count, reinterpret_cast<vesk_sig_pos*>(positions),
                                  searched.get());
}

int CSignatureProvider::VerifyPKCS7(unsigned char* bytes, int length) { return PKCS7_Verify(bytes, length); }

int CSignatureProvider::CreatePdfCollection(char* output, char* cover, char* files, char* title, char* author,
                                            char* subject, char* initial, char* descriptions, int view,
                                            bool replace) {
  // The leading :: reaches the library's global function of the same name, not this member;
  // replace goes in as 1 or 0.
  return ::CreatePdfCollection(output, cover, files, title, author, subject, initial, descriptions, view,
                               replace ? 1 : 0);
}

}  // namespace veskapi::core
