// The smallest client: links the installed library, asks it for a localized text and, given a
// folder, has it write a collection whose title page is drawn in Greek, through the installed
// text engine's module that the platform finds beside itself.
#include <veskapi/Msg.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationError.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  I18N::CMsg::iLanguage = 1;
  const wxString text = veskapi::core::CVerificationError::GetErrorString(0, 0, false, false);
  std::printf("%s\n", text.utf8_str().data());
  if (text != wxS("Signature is valid")) return 1;
  if (argc < 2) return 0;
  std::string file = std::string(argv[1]) + "/embedded.txt", out = std::string(argv[1]) + "/collection.pdf";
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f || std::fputs("x", f) < 0 || std::fclose(f) != 0) return 2;
  std::string title = "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1";  // Ελλάδα
  std::string empty;
  const int code = veskapi::core::CSignatureProvider::CreatePdfCollection(
      out.data(), nullptr, file.data(), title.data(), empty.data(), empty.data(), nullptr, nullptr, 0, true);
  std::printf("collection: %d\n", code);
  return code == 0 ? 0 : 3;
}
