// The provider's texts of visible-signature elements and its PDF date text of the current moment.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/XMLTools.h>

#include <vesk/signing.h>

#include "foundation/Log.h"
#include "foundation/ReadFile.h"
#include "foundation/ReplaceFile.h"
#include "provider/PlatformFailure.h"
#include "provider/VisibleSignatureContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace veskapi::core {
namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

// Copies `from` into a new file beside `to`; its name, or "" when that fails.
std::string copyBeside(const std::string& from, const std::string& to) {
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : to.substr(0, slash == 0 ? 1 : slash);
  // The platform adds the fields to this copy by its name, so the copy has one while it is made:
  // the temporary name every output of the library and the platform shares.
  std::string name = folder + "/.vesk.partial-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "";
  bool ok = false;
  if (const detail::RegularFile in(from.c_str()); in.ok()) {
    std::vector<char> block(1 << 16);
    ok = true;
    for (ssize_t n; ok && (n = ::read(in.fd(), block.data(), block.size())) != 0;)
      ok = n > 0 ? detail::writeFully(fd, block.data(), static_cast<size_t>(n)) : errno == EINTR;
  }
  ::close(fd);
  if (!ok) {
    ::unlink(name.c_str());
    return "";
  }
  return name;
}

}  // namespace

wxString CSignatureProvider::decodeFormFieldEntry(int contentId, wxString content,
                                                  CSignatureDescriptor* descriptor, CCertRaw* signer,
                                                  wxDateTime date, wxString pattern,
                                                  double offsetHours) const {
  return detail::expandContent(contentId, content, descriptor, signer, date, pattern, offsetHours);
}

wxString CSignatureProvider::decodeFormFieldEntryRemoteSign(int contentId, wxString content,
                                                            CSignatureDescriptor* descriptor,
                                                            CRemoteSignCertificate* signer, wxDateTime date,
                                                            wxString pattern, double offsetHours) const {
  return detail::expandContent(contentId, content, descriptor, signer, date, pattern, offsetHours);
}

wxString CSignatureProvider::formatDateTime(wxDateTime date, wxString pattern) const {
  return XMLTools::formatDateTime(date, pattern);
}

wxString CSignatureProvider::removeLeadingZero(wxString text) const {
  return XMLTools::removeLeadingZero(text);
}

wxString CSignatureProvider::getTimeZoneString() const { return XMLTools::getTimeZoneString(); }

void CSignatureProvider::PDFnow(char* buffer) const { detail::pdfNow(buffer); }

int CSignatureProvider::processFormFields(wxString inFile, wxString outFile, CSignatureDescriptor* descriptor,
                                          CCertRaw* signer, CSignSession* /*session*/, int page) {
  VLOG_INFO(m_logger, "entering processFormFields");
  const std::string in = utf8(inFile);
  const std::string out = utf8(outFile);
  const wxDateTime now(static_cast<time_t>(wxDateTime::Now().GetTicks()));
  const wxString prefix = wxS("talvoreform") + now.Format(wxS("%Y%m%d%H%M%S"));
  const CSignatureFormField* layout = descriptor ? descriptor->getFormfields() : nullptr;
  if (!layout) return -1;
  const CSignatureFormFieldElement* background = layout->getBackground();
  const int count = layout->getElementCount() + (background ? 1 : 0);
  if (count == 0) return 0;

  const int anchor = descriptor->getFormfieldAnchor();
  std::vector<VisibleSignatureElementRecord> records;
  records.reserve(static_cast<size_t>(count));
  auto record = [&](const CSignatureFormFieldElement& e, bool isBackground, const wxString& content) {
    VisibleSignatureElementRecord r{};
    r.isBackground = isBackground ? 1 : 0;
    detail::copyToField(r.fieldName, sizeof r.fieldName, prefix + e.getFieldId());
    detail::copyToField(r.content, sizeof r.content, content);
    r.page = page;
    r.anchor = anchor;
    r.xPosition = isBackground ? 0 : e.getXPosition();
    r.yPosition = isBackground ? 0 : e.getYPosition();
    r.width = e.getWidth();
    r.height = e.getHeight();
    records.push_back(r);
  };
  if (background) record(*background, true, background->getContent());
  int cursor = 0;
  for (const CSignatureFormFieldElement* e = layout->getFirstElement(&cursor); e;
       e = layout->getNextElement(&cursor))
    record(*e, false,
           decodeFormFieldEntry(e->getContentId(), e->getContent(), descriptor, signer, now,
                                e->getFormatStr(), 0.0));

  auto add = [&](const std::string& file) {
    const int code = AddFormFields(file.c_str(), records.data(), static_cast<int>(records.size()), anchor,
                                   descriptor->getFormfieldXOrigin(), descriptor->getFormfieldYOrigin(),
                                   descriptor->getFormfieldBoxWidth(), descriptor->getFormfieldBoxHeight());
    if (code == 0) detail::logAppearanceNote(m_logger, "processFormFields");
    const char* note = code == VESK_SIGN_E_UNAVAILABLE ? GetAppearanceNote() : nullptr;
    if (note) VLOG_ERROR(m_logger, "processFormFields: " << wxString::FromUTF8(note));
    return code;
  };
  if (out.empty() || out == in || detail::sameFile(in, out)) return add(in);
  if (::access(in.c_str(), R_OK) != 0) return VESK_SIGN_E_INPUT;
  if (!detail::writableTarget(out)) return VESK_SIGN_E_OUTPUT;
  // The fields go into the output, never into the input: a copy beside the output takes them and
  // replaces the output only when complete.
  const std::string copy = copyBeside(in, out);
  if (copy.empty()) return VESK_SIGN_E_OUTPUT;
  const int code = add(copy);
  // Examined again: the output's name may have been given to a FIFO or a device meanwhile, and a
  // rename would put the copy in the device's place.
  const bool writable = code == 0 && detail::writableTarget(out);
  if (!writable || std::rename(copy.c_str(), out.c_str()) != 0) {
    ::unlink(copy.c_str());
    return code != 0 ? code : VESK_SIGN_E_OUTPUT;
  }
  return 0;
}

}  // namespace veskapi::core
