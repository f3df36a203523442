/*
 * Derives the name a file is embedded under, turns names into PDF strings, and embeds a regular
 * file as a new /EmbeddedFile stream with /Params, wrapped in a /Filespec that is entered in the
 * catalog's /EmbeddedFiles name tree. checkEmbeddable and embedFile both open the file and check
 * its size. embedFile counts the bytes again as it reads, because the file can change between the
 * two calls. Callers read the tree with embeddedFiles and test hasEmbeddedFile before embedFile
 * adds the key, since the add itself does not check for duplicates.
 */
#include "pdfutil/EmbeddedFile.h"

#include "common/UniqueFd.h"
#include "files/FdIo.h"
#include "files/RegularFile.h"
#include "pdf/DateText.h"
#include "pdf/ObjectLookup.h"
#include "signing/PdfText.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vesk::pdfutil {

using namespace PoDoFo;

std::string embeddedName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "dir/a.txt" gives "a.txt"; a path with no slash is returned whole, and one ending in "/" gives
  // an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PdfString nameString(const std::string& name) {
  // Where char is signed, bytes of 0x80 and above are negative and fail the first test, so any
  // non-ASCII byte picks the UTF-16BE form.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  return ascii ? PdfString(name) : pdf::textString(name);
}

int checkEmbeddable(const std::string& path) {
  struct stat st {};
  const UniqueFd in = openRegularFile(path, &st);
  if (!in.valid() || st.st_size > VESK_PDFUTIL_MAX_EMBEDDED) return VESK_PDFUTIL_E_INPUT;
  return VESK_OK;
}

std::optional<pdf::NameTree> embeddedFiles(PdfMemDocument& doc) {
  return pdf::NameTree::read(doc, PdfName("EmbeddedFiles"));
}

bool hasEmbeddedFile(const pdf::NameTree& files, const std::string& name) {
  return files.has(nameString(name));
}

int embedFile(PdfMemDocument& doc, const std::string& path, const std::string& name,
              const std::string& description, PdfObject** fileSpec) {
  struct stat st {};
  const UniqueFd in = openRegularFile(path, &st);
  if (!in.valid() || st.st_size > VESK_PDFUTIL_MAX_EMBEDDED) return VESK_PDFUTIL_E_INPUT;

  PdfObject* stream = doc.GetObjects().CreateObject("EmbeddedFile");
  PdfStream* data = stream->GetStream();
  data->BeginAppend();
  // The file is streamed through one 1 MiB buffer, however large it is.
  std::vector<char> block(1 << 20);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = readSome(in.get(), block.data(), block.size());
    if (n < 0) {
      // The append is closed before failing so the stream is not left open.
      data->EndAppend();
      return VESK_PDFUTIL_E_INPUT;
    }
    if (n == 0) break;
    total += n;
    // The file grew while it was read: what would be embedded is no longer what was checked.
    if (total > VESK_PDFUTIL_MAX_EMBEDDED) {
      data->EndAppend();
      return VESK_PDFUTIL_E_INPUT;
    }
    data->Append(block.data(), static_cast<size_t>(n));
  }
  data->EndAppend();
  PdfDictionary params;
  // /Size is the count of bytes actually read, not the size stat reported.
  params.AddKey("Size", PdfObject(static_cast<pdf_int64>(total)));
  params.AddKey("ModDate", PdfString(pdf::localDateText(st.st_mtime)));
  stream->GetDictionary().AddKey("Params", params);

  const PdfString text = nameString(name);
  PdfObject* filespec = doc.GetObjects().CreateObject("Filespec");
  PdfDictionary& s = filespec->GetDictionary();
  s.AddKey("F", text);
  s.AddKey("UF", text);
  PdfDictionary ef;
  ef.AddKey("F", stream->Reference());
  // /F and /UF in /EF name the same stream.
  ef.AddKey("UF", stream->Reference());
  s.AddKey("EF", ef);
  if (!description.empty()) s.AddKey("Desc", nameString(description));
  // PoDoFo's names tree looks /Names and the tree up in one step; the tree was read through any
  // chain of references (pdf/NameTree.h).
  PdfVecObjects& objects = doc.GetObjects();
  PdfDictionary& catalog = doc.GetCatalog()->GetDictionary();
  pdf::straighten(objects, catalog, "Names");
  if (PdfObject* names = pdf::resolved(objects, catalog.GetKey("Names")); names && names->IsDictionary())
    pdf::straighten(objects, names->GetDictionary(), "EmbeddedFiles");
  doc.GetNamesTree(true)->AddValue(PdfName("EmbeddedFiles"), text, filespec->Reference());
  // Set only on success, so the caller can reach the new /Filespec.
  if (fileSpec) *fileSpec = filespec;
  return VESK_OK;
}

}  // namespace vesk::pdfutil
