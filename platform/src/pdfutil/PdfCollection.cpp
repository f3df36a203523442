// PDF collections: a cover document (the caller's PDF, or a page with the title) carrying the
// files as embedded files and a /Collection dictionary that tells viewers to show them. A signed
// cover keeps its bytes, and the collection is an update appended to a copy of them.

#include "common/Guard.h"
#include "common/Utf8.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "pdf/FileOutputDevice.h"
#include "pdf/GenerationSafeDevice.h"
#include "pdf/IncrementalUpdate.h"
#include "pdf/NewDocument.h"
#include "pdf/PdfSource.h"
#include "pdf/WriteChecks.h"
#include "pdfutil/EmbeddedFile.h"
#include "signing/PdfText.h"
#include "text/DrawingNote.h"
#include "text/TextDrawer.h"
#include "text/TextModule.h"

#include <vesk/pdf.h>
#include <vesk/pdfutil.h>

#include <podofo/podofo.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace {

using namespace PoDoFo;

// The lines of a text: split at "\n", a "\r" before it dropped, one last line break allowed.
std::vector<std::string> linesOf(const char* text) {
  std::vector<std::string> lines;
  if (!text || !*text) return lines;
  std::string s(text);
  if (s.back() == '\n') s.pop_back();
  size_t start = 0;
  for (;;) {
    const size_t end = s.find('\n', start);
    std::string line = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A longer title is laid out up to there (between whole characters): far more than a page holds.
constexpr size_t kMaxTitle = text::TextDrawer::kMaxLine;

// The title page: the title in Helvetica 24 pt (or the embedded fonts of text/TextDrawer.h), in
// lines broken to fit between the page's margins of 72 points, from 120 points below its top down
// to 72 above its bottom, each line flush with the margin where its paragraph begins (the right one
// for a right-to-left paragraph). What the page cannot hold is left out, and the drawing note says
// so: `*drawnLines` is set to the lines drawn.
void drawTitle(text::TextDrawer& drawer, const PdfPage& page, const text::TextStyle& style,
               const std::string& title, std::optional<size_t>* drawnLines) {
  if (title.empty()) {
    // Such a page has always held a Helvetica that it does not use: made all the same, so that the
    // document stays as it was, byte for byte.
    drawer.base14Font(style);
    return;
  }
  const std::string shown =
      title.size() > kMaxTitle ? title.substr(0, wholeCharacterBytes(title, kMaxTitle)) : title;
  if (!drawer.begin(shown, style)) return;
  const PdfRect size = page.GetPageSize();
  const text::TextColumn column{72, size.GetWidth() - 72, 0};
  constexpr double kBottom = 72, kLeading = 30;
  const double top = size.GetHeight() - 120;
  const size_t room = top > kBottom ? static_cast<size_t>(std::ceil((top - kBottom) / kLeading)) : 0;
  bool whole = true;
  const std::vector<text::TextLine> lines = drawer.wrapped(column.right - column.left, room, &whole);
  double baseline = top;
  for (const text::TextLine& line : lines) {
    if (!line.empty)
      drawer.drawAligned(line, column, line.rightToLeft() ? text::Alignment::Right : text::Alignment::Left,
                         baseline);
    baseline -= kLeading;
  }
  if (!whole || shown.size() < title.size()) *drawnLines = lines.size();
}

// A new page of `doc` with the title (drawTitle). False when a font could not be embedded.
bool drawTitlePage(PdfMemDocument& doc, const std::string& title) {
  PdfPage* page = doc.CreatePage(PdfPage::CreateStandardPageSize(ePdfPageSize_A4));
  PdfPainter painter;
  painter.SetPage(page);
  text::EmbeddedFonts fonts(doc);
  text::TextDrawer drawer(doc, *page, painter, fonts);
  std::optional<size_t> drawnLines;
  try {
    drawTitle(drawer, *page, text::TextStyle{0, 0, 24}, title, &drawnLines);
  } catch (...) {
    // An unfinished page keeps PoDoFo's open stream encoder alive for good.
    painter.FinishPage();
    throw;
  }
  painter.FinishPage();
  if (!fonts.finish()) return false;
  if (drawnLines)
    text::addDrawingNote("the title does not fit on its page: it is drawn up to its line " +
                         std::to_string(*drawnLines) + ", the rest is left out");
  return true;
}

// Writes the collection into the file at `path`: the cover's bytes and its update, or `doc` whole.
// VESK_OK, VESK_PDF_E_FILE (the cover changed while it was copied) or VESK_PDFUTIL_E_OUTPUT (the
// file could not be written). PoDoFo's other errors are thrown: its writer reads the cover's
// objects as it writes them, and one that does not read is the cover's damage, not the output's.
int writeCollection(PdfMemDocument& doc, pdf::PdfSource* cover, bool update, const std::string& path) {
  if (update) {
    switch (cover->copyTo(path)) {
      case pdf::PdfSource::Copy::Done:
        break;
      case pdf::PdfSource::Copy::SourceChanged:
        return VESK_PDF_E_FILE;
      case pdf::PdfSource::Copy::TargetFailed:
        return VESK_PDFUTIL_E_OUTPUT;
    }
  } else if (cover) {
    cover->prepareRewrite();
  }
  std::optional<pdf::FileOutputDevice> file;
  try {
    file.emplace(path, !update);
    if (update) {
      pdf::writeIncrementalUpdate(*cover, *file, cover->identity().size);
    } else {
      pdf::GenerationSafeDevice device(*file);
      doc.Write(&device);
    }
    file->Flush();
  } catch (const PdfError& e) {
    if (e.GetError() != ePdfError_OutOfMemory && (!file || file->failed())) return VESK_PDFUTIL_E_OUTPUT;
    throw;
  }
  return VESK_OK;
}

int collection(const char* output, const char* cover, const char* filesText, const char* title,
               const char* author, const char* subject, const char* initial, const char* descriptionsText,
               int view, int replace) {
  if (!output || !*output || view < 0 || view > 2 || (replace != 0 && replace != 1)) return VESK_E_ARGUMENT;
  const std::vector<std::string> files = linesOf(filesText);
  const std::vector<std::string> descriptions = linesOf(descriptionsText);
  if (files.empty() || descriptions.size() > files.size()) return VESK_E_ARGUMENT;
  std::vector<std::string> names;
  for (const std::string& f : files) {
    if (f.empty()) return VESK_E_ARGUMENT;
    std::string name = pdfutil::embeddedName(f);
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return VESK_E_ARGUMENT;
    if (sameFile(f, output)) return VESK_E_ARGUMENT;
    names.push_back(std::move(name));
  }
  std::string first;
  if (initial && *initial) {
    for (size_t i = 0; i < files.size() && first.empty(); ++i)
      if (files[i] == initial || names[i] == initial) first = names[i];
    if (first.empty()) return VESK_E_ARGUMENT;
  }
  const bool hasCover = cover && *cover;
  if (hasCover && sameFile(cover, output)) return VESK_E_ARGUMENT;
  // The cover is opened twice when it is signed: one version of it for both.
  const ScopedVersion version(hasCover ? cover : nullptr);
  if (const int code = version.error()) return code;
  struct stat st {};
  if (!replace && ::lstat(output, &st) == 0) return VESK_PDFUTIL_E_EXISTS;
  // Before the files are read and compressed, up to VESK_PDFUTIL_MAX_EMBEDDED bytes each.
  if (!writableOutput(output)) return VESK_PDFUTIL_E_OUTPUT;
  for (const std::string& f : files)
    if (const int code = pdfutil::checkEmbeddable(f)) return code;

  pdf::quietPodofo();
  text::beginDrawingNote();
  // The cover is read and checked as every PDF the platform writes; without one, a title page is
  // drawn.
  pdf::WritableDocument checked;
  pdf::PdfSource* source = nullptr;
  bool update = false;
  std::optional<pdf::NewDocument> titled;
  PdfMemDocument* document = nullptr;
  if (hasCover) {
    if (const int code = pdf::openForWriting(cover, pdf::PdfPurpose::Rewrite, &checked)) return code;
    if (checked.signatures > 0 || checked.fieldNames->signedWidget()) {
      // A signature signs the cover's bytes, which a document written anew does not keep.
      if (const int code = pdf::openForWriting(cover, pdf::PdfPurpose::Update, &checked)) return code;
      update = true;
    }
    source = checked.source.get();
    document = &source->doc();
    if (document->GetEncrypted()) return VESK_PDF_E_DAMAGED;
  } else {
    // Into a new document each time a font fails (text::drawnAgain).
    if (const int code = text::drawnAgain([&](bool* redraw) {
          *redraw = !drawTitlePage(titled.emplace(), title ? title : "");
          return *redraw ? VESK_E_INTERNAL : VESK_OK;
        }))
      return code;
    document = &*titled;
  }
  PdfMemDocument& doc = *document;
  const auto fill = [&]() -> int {
    const std::optional<pdf::NameTree> embedded = pdfutil::embeddedFiles(doc);
    if (!embedded) return VESK_PDF_E_DAMAGED;
    for (size_t i = 0; i < files.size(); ++i) {
      if (pdfutil::hasEmbeddedFile(*embedded, names[i])) return VESK_E_ARGUMENT;  // the cover has one already
      const std::string description = i < descriptions.size() ? descriptions[i] : std::string();
      if (const int code = pdfutil::embedFile(doc, files[i], names[i], description)) return code;
    }
    const std::pair<const char*, const char*> entries[] = {
        {"Title", title}, {"Author", author}, {"Subject", subject}};
    for (const auto& [key, value] : entries) {
      if (!value || !*value) continue;
      PdfObject* info = source ? source->infoToWrite() : titled->info();
      if (!info) return VESK_PDF_E_DAMAGED;
      info->GetDictionary().AddKey(key, pdf::textString(value));
    }

    PdfDictionary coll;
    coll.AddKey("Type", PdfName("Collection"));
    coll.AddKey("View", PdfName(view == 0 ? "D" : view == 1 ? "T" : "H"));
    if (!first.empty()) coll.AddKey("D", pdfutil::nameString(first));
    PdfDictionary& catalog = doc.GetCatalog()->GetDictionary();
    catalog.AddKey("Collection", coll);
    // Viewers open a collection with its file list showing.
    catalog.AddKey("PageMode", PdfName("UseAttachments"));

    std::optional<OutputFile> out = OutputFile::create(output);
    if (!out) return VESK_PDFUTIL_E_OUTPUT;
    if (const int code = writeCollection(doc, source, update, out->path())) return code;
    // What writing read of the cover (all of it, when written anew) stayed within the bounds.
    if (source && source->refused()) return VESK_PDF_E_DAMAGED;
    if (replace) return out->commitOr(VESK_PDFUTIL_E_OUTPUT);
    // The output may have appeared meanwhile; it is not replaced then either.
    const int committed = out->commitNewOr(VESK_PDFUTIL_E_OUTPUT);
    if (committed != VESK_PDFUTIL_E_OUTPUT) return committed;
    return ::lstat(output, &st) == 0 ? VESK_PDFUTIL_E_EXISTS : VESK_PDFUTIL_E_OUTPUT;
  };
  return source ? pdf::withinBounds(*source, VESK_PDF_E_DAMAGED, fill) : fill();
}

}  // namespace
}  // namespace vesk

extern "C" int CreatePdfCollection(const char* output, const char* cover, const char* files,
                                   const char* title, const char* author, const char* subject,
                                   const char* initial, const char* descriptions, int view, int replace) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] {
    try {
      return vesk::collection(output, cover, files, title, author, subject, initial, descriptions, view,
                              replace);
    } catch (const vesk::text::TextEngineMissing& missing) {
      return vesk::text::missingTextEngine(missing, VESK_E_NOT_SUPPORTED);
    } catch (const PoDoFo::PdfError& e) {
      if (e.GetError() == PoDoFo::ePdfError_OutOfMemory) return VESK_E_MEMORY;
      // The output's failures are told apart where it is written (writeCollection): what PoDoFo
      // throws besides is about the cover, or, without one, about our own title page.
      return cover && *cover ? VESK_PDF_E_DAMAGED : VESK_E_INTERNAL;
    }
  });
}
