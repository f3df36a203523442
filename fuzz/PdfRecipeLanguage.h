#ifndef VESKAPI_FUZZ_PDFRECIPELANGUAGE_H
#define VESKAPI_FUZZ_PDFRECIPELANGUAGE_H

// Structured PDF documents for the PDF fuzz targets, described by a recipe of a few bytes
// (PdfRecipeWriter.h writes the document out, PdfRecipeMutator.h changes recipes as recipes). Byte
// mutation of a whole document almost never builds a chain of a thousand objects each read to read
// the next; mutation of a recipe changes which relation is repeated, how often, whether it closes
// into a loop and where the document reaches it, while the input stays small (a chain of 100,000
// links written out is megabytes, past -max_len).
//
// A recipe is text: "%recipe" at the first byte, then words separated by blanks. A relation's name
// starts a chain (at most kMaxChains); a number after it says how often the relation is repeated
// (1 to kMaxCount, larger numbers are kMaxCount); "loop" closes the chain back into its first link;
// "@place" says which object of the document the chain hangs from. The words "xref-stream" (the
// cross-reference data as a stream even where a table would do), "unsigned" (the signature field
// without a value) and "packed" (every object that may be compressed stands in one object stream)
// hold for the whole document. Other words are passed over, so that a mutated recipe still makes a
// document. For example:
//
//   %recipe
//   objstm-length 2 @acroform
//   reference 3 loop @catalog
//
// The document has one page with a text, a link annotation and a signature widget, a form with the
// signature field, an embedded file and an information dictionary; its cross-reference data reads
// (a table, or a stream where any object is compressed), and a signature value covers the file but
// its /Contents, so that every call gets past opening to what the chains put in its way.
//
// Relations (n is the count):
//   objstm-length, -n, -first, -filter, -decodeparms: the object at the place stands in object
//     stream 1, whose /Length (/N, /First, /Filter, /DecodeParms) is an object stored in object
//     stream 2, whose entry is stored in stream 3, ... n streams. Placed at a stream, the stream's
//     /Length is stored in stream 1. A loop stores the last stream's entry in stream 1.
//   objstm-extends: object streams 1 to n, each naming the next by /Extends.
//   stream-length, stream-filter: a plain stream (the page contents, the widget's appearance or the
//     embedded file, whichever is nearest the place) whose /Length (/Filter) is stored in object
//     stream 1, whose own is stored in stream 2, ...
//   container: the object at the place listed as compressed in container 1, which is itself listed
//     as compressed in container 2, ...; the last stands in the file (a loop lists it in the first).
//   reference: the place's reference leads through n objects that each hold only a reference to the
//     next (`5 0 obj 6 0 R endobj`).
//   page-kids: n /Pages nodes, each the only kid of the one before, above the page (a loop lists the
//     root again among the deepest node's kids). page-parent: the page's /Parent climbs n nodes
//     outside the tree, the last holding the page's inherited /Resources and /Rotate.
//   xref-prev: n cross-reference sections chained by /Prev, each newer one writing the object at
//     the place again (a loop makes the oldest name the newest).
//   name-kids: the /EmbeddedFiles name tree n levels deep.
//   annots, fields: n more link annotations on the page, n more text fields in /Fields (a loop makes
//     the array an object that lists itself).
//   field-kids: the signature field n levels below /Fields, each field the only kid of the one before.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdfrecipe {

constexpr uint32_t kMaxCount = 100000;
constexpr size_t kMaxChains = 4;
constexpr std::string_view kMagic = "%recipe";

enum class Relation : uint8_t {
  ObjstmLength,
  ObjstmN,
  ObjstmFirst,
  ObjstmFilter,
  ObjstmDecodeParms,
  ObjstmExtends,
  StreamLength,
  StreamFilter,
  Container,
  Reference,
  PageKids,
  PageParent,
  XrefPrev,
  NameKids,
  Annots,
  Fields,
  FieldKids,
};
inline constexpr const char* kRelationNames[] = {
    "objstm-length", "objstm-n",      "objstm-first", "objstm-filter", "objstm-decodeparms", "objstm-extends",
    "stream-length", "stream-filter", "container",    "reference",     "page-kids",          "page-parent",
    "xref-prev",     "name-kids",     "annots",       "fields",        "field-kids"};

// The objects of the document a chain may hang from, by their number in it.
enum class Place : uint8_t {
  Catalog = 1,
  Pages = 2,
  Page = 3,
  AcroForm = 4,
  Contents = 5,
  Field = 6,
  Value = 7,
  Font = 8,
  Names = 9,
  File = 10,
  Annot = 11,
  Appearance = 12,
  FileData = 13,
  Info = 14,
};
inline constexpr const char* kPlaceNames[] = {
    "",      "@catalog", "@pages", "@page",  "@acroform",   "@contents", "@field", "@value",
    "@font", "@names",   "@file",  "@annot", "@appearance", "@filedata", "@info"};

struct Chain {
  Relation relation = Relation::Reference;
  uint32_t count = 1;
  bool loop = false;
  Place place = Place::AcroForm;
};

struct Recipe {
  std::vector<Chain> chains;
  bool xrefStream = false;
  bool sign = true;
  bool packed = false;
};

// The recipe `data` holds, or nothing when it does not start with kMagic.
inline std::optional<Recipe> parseRecipe(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  Recipe r;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t at = kMagic.size();
  while (at < text.size()) {
    while (at < text.size() && blank(text[at])) ++at;
    size_t end = at;
    while (end < text.size() && !blank(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) break;
    Chain* current = r.chains.empty() ? nullptr : &r.chains.back();
    if (word.find_first_not_of("0123456789") == std::string_view::npos) {
      if (!current) continue;
      uint64_t n = 0;
      for (char c : word) n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), kMaxCount);
      current->count = static_cast<uint32_t>(std::max<uint64_t>(n, 1));
    } else if (word == "loop") {
      if (current) current->loop = true;
    } else if (word == "xref-stream") {
      r.xrefStream = true;
    } else if (word == "unsigned") {
      r.sign = false;
    } else if (word == "packed") {
      r.packed = true;
    } else if (word[0] == '@') {
      for (size_t p = 1; p < std::size(kPlaceNames); ++p)
        if (current && word == kPlaceNames[p]) current->place = static_cast<Place>(p);
    } else {
      for (size_t k = 0; k < std::size(kRelationNames); ++k)
        if (word == kRelationNames[k] && r.chains.size() < kMaxChains) {
          r.chains.push_back(Chain{});
          r.chains.back().relation = static_cast<Relation>(k);
        }
    }
  }
  return r;
}

// The recipe as text that parseRecipe reads back as it is.
inline std::string recipeText(const Recipe& recipe) {
  std::string text(kMagic);
  text += '\n';
  for (const Chain& c : recipe.chains) {
    text += kRelationNames[static_cast<size_t>(c.relation)];
    text +=
        " " + std::to_string(c.count) + (c.loop ? " loop " : " ") + kPlaceNames[static_cast<size_t>(c.place)];
    text += '\n';
  }
  if (recipe.xrefStream) text += "xref-stream\n";
  if (!recipe.sign) text += "unsigned\n";
  if (recipe.packed) text += "packed\n";
  return text;
}

}  // namespace pdfrecipe

#endif
