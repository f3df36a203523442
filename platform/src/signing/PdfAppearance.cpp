#include "signing/PdfAppearance.h"

#include "common/Utf8.h"
#include "files/RegularFile.h"
#include "pdf/ObjectLookup.h"
#include "signing/PdfText.h"
#include "text/TextDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vesk::pdf {
namespace {

using namespace PoDoFo;

constexpr size_t kRecordSize = 560;
constexpr size_t kTextField = 256;

int int32At(const unsigned char* r, size_t off) {
  std::int32_t v;
  std::memcpy(&v, r + off, sizeof v);
  return v;
}

std::string textAt(const unsigned char* r, size_t off, bool* cut = nullptr) {
  const char* p = reinterpret_cast<const char*>(r + off);
  // A field filled to its end may hold its last character only in part: that one is left out whole.
  const std::string_view field(p, strnlen(p, kTextField));
  const size_t whole = wholeCharacterBytes(field, field.size());
  if (cut) *cut = whole < field.size();
  return std::string(field.substr(0, whole));
}

// The image goes into the document whole; a larger file is refused rather than read.
constexpr std::uint64_t kMaxBackgroundFile = std::uint64_t{256} << 20;

void drawBackground(PdfPainter& painter, PdfDocument& doc, const BoxContent& content, double width,
                    double height) {
  const std::optional<std::string> file =
      readRegularFile<std::string>(content.background, kMaxBackgroundFile);
  if (!file) throw BadBackground{};
  const std::string& head = *file;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
  const auto size = static_cast<pdf_long>(file->size());
  PdfImage image(&doc);
  if (head.size() >= 8 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    image.LoadFromPngData(bytes, size);
    // Drawn opaque: the alpha channel PoDoFo keeps as a soft mask goes.
    if (content.ignoreAlpha) image.GetObject()->GetDictionary().RemoveKey("SMask");
  } else if (head.size() >= 3 && head.compare(0, 3, "\xFF\xD8\xFF") == 0) {
    image.LoadFromJpegData(bytes, size);
  } else {
    throw BadBackground{};
  }
  if (image.GetWidth() <= 0 || image.GetHeight() <= 0) throw BadBackground{};
  painter.DrawImage(0, 0, &image, width / image.GetWidth(), height / image.GetHeight());
}

// An element's text, from the top of its box down, each line 1.2 times the size below the one
// before. Nothing is drawn outside the box: a line wider than it is cut at its sides, the line its
// bottom edge crosses is cut there and the lines below it are left out, and a box of no width or
// height shows nothing; the drawing note says which lines the box does not hold whole.
void drawElement(text::TextDrawer& drawer, text::EmbeddedFonts& fonts, const ElementRecord& e, double width,
                 double height) {
  // Within this of an edge a line counts as inside it: rounding, no glyph.
  constexpr double kTolerance = 1e-6;
  const double size = e.textSize > 0 ? e.textSize : 8;
  if (!drawer.begin(e.content, text::TextStyle{e.fontName, e.fontStyle, size})) return;
  const std::size_t count = drawer.linesWithText();
  if (count == 0) return;
  const std::string element = "element " + std::to_string(e.number) + ": ";
  if (e.width <= 0 || e.height <= 0) {
    const char* lacks = e.width > 0 ? "height" : e.height > 0 ? "width" : "width and no height";
    fonts.noteUnshown(element + "its box has no " + lacks + ", its text is not drawn");
    return;
  }
  const PdfRect box = placeBox(PdfRect(0, 0, width, height), e.anchor, e.x, e.y, e.width, e.height);
  const text::TextColumn column{box.GetLeft(), box.GetLeft() + box.GetWidth(), 1};
  const text::Alignment alignment = e.textPos == 1   ? text::Alignment::Centre
                                    : e.textPos == 2 ? text::Alignment::Right
                                                     : text::Alignment::Left;
  // A line takes the leading from where the one before ends, its baseline the size below its top:
  // the height holds `whole` lines, and the next begins above the bottom edge when there is room
  // left over.
  const double leading = size * 1.2;
  const double room = box.GetHeight() / leading;
  const auto whole = static_cast<std::size_t>(std::floor(room + kTolerance));
  const auto begun = static_cast<std::size_t>(std::ceil(room - kTolerance));
  const bool cut = count > whole;
  if (cut) {
    fonts.noteUnshown(element +
                      (count == whole + 1 ? "line " + std::to_string(count) + " does not"
                                          : "lines " + std::to_string(whole + 1) + " to " +
                                                std::to_string(count) + " do not") +
                      " fit its height");
    drawer.cutBelow(box.GetBottom());
  }
  double baseline = box.GetBottom() + box.GetHeight() - size;
  for (const text::TextLine& line : drawer.lines(std::min(count, begun))) {
    if (!line.empty) drawer.drawAligned(line, column, alignment, baseline);
    baseline -= leading;
  }
  if (cut) drawer.endCut();
}

}  // namespace

std::vector<ElementRecord> decodeRecords(const void* records, int count) {
  std::vector<ElementRecord> out;
  const unsigned char* base = static_cast<const unsigned char*>(records);
  for (int i = 0; base && i < count; ++i) {
    const unsigned char* r = base + static_cast<size_t>(i) * kRecordSize;
    ElementRecord e;
    e.background = int32At(r, 0) != 0;
    e.fieldName = textAt(r, 4);
    e.content = textAt(r, 260, &e.contentCut);
    e.page = int32At(r, 516);
    e.anchor = int32At(r, 520);
    e.x = int32At(r, 524);
    e.y = int32At(r, 528);
    e.width = int32At(r, 532);
    e.height = int32At(r, 536);
    e.textPos = int32At(r, 540);
    e.textSize = int32At(r, 544);
    e.fontName = int32At(r, 548);
    e.fontStyle = int32At(r, 552);
    e.number = i + 1;
    out.push_back(std::move(e));
  }
  return out;
}

PdfObject* drawAppearance(PdfDocument& doc, text::EmbeddedFonts& fonts, double width, double height,
                          const BoxContent& content, bool layers) {
  const PdfRect bbox(0, 0, width, height);
  PdfXObject n2(bbox, &doc);
  {
    PdfPainter painter;
    painter.SetPage(&n2);
    text::TextDrawer drawer(doc, n2, painter, fonts);
    try {
      if (!content.background.empty()) drawBackground(painter, doc, content, width, height);
      for (const ElementRecord& e : content.elements) {
        if (e.contentCut) fonts.noteCutCharacter();
        drawElement(drawer, fonts, e, width, height);
      }
    } catch (...) {
      // An unfinished page keeps PoDoFo's open stream encoder alive for good.
      painter.FinishPage();
      throw;
    }
    painter.FinishPage();
  }
  if (!layers) return n2.GetObject();
  // The layered form older viewers expect: /FRM draws /n0 (blank) and /n2 (the content).
  PdfXObject n0(bbox, &doc);
  n0.GetContentsForAppending()->GetStream()->Set("% DSBlank\n");
  PdfXObject frm(bbox, &doc);
  {
    PdfPainter painter;
    painter.SetPage(&frm);
    painter.DrawXObject(0, 0, &n0);
    painter.DrawXObject(0, 0, &n2);
    painter.FinishPage();
  }
  PdfXObject top(bbox, &doc);
  {
    PdfPainter painter;
    painter.SetPage(&top);
    painter.DrawXObject(0, 0, &frm);
    painter.FinishPage();
  }
  // Viewers find the layers by these names in the resources.
  auto rename = [](PdfXObject& holder, PdfXObject& inner, const char* name) {
    PdfObject* res = indirectKey(*holder.GetResources(), "XObject");
    if (!res || !res->IsDictionary()) return;
    PdfDictionary& d = res->GetDictionary();
    d.RemoveKey(inner.GetIdentifier());
    d.AddKey(name, inner.GetObject()->Reference());
  };
  // The content streams name the XObjects by PoDoFo's identifiers; write them anew with ours.
  frm.GetContentsForAppending()->GetStream()->Set("q 1 0 0 1 0 0 cm /n0 Do Q\nq 1 0 0 1 0 0 cm /n2 Do Q\n");
  rename(frm, n0, "n0");
  rename(frm, n2, "n2");
  top.GetContentsForAppending()->GetStream()->Set("q 1 0 0 1 0 0 cm /FRM Do Q\n");
  rename(top, frm, "FRM");
  return top.GetObject();
}

}  // namespace vesk::pdf
