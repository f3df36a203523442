// What the platform reads of PDF documents beside what qpdf reads of them: the trailer's /Root,
// /Size, /Info, /Encrypt and /ID, the objects each takes as in use, and each object's content in
// one text (CanonicalText.h).
//
// usage: vesk_pdf_view FILE...
// For each file, a block:
//   file <path>
//   ours <code>                      VESK_OK (0) when the platform read it, else its refusal
//   qpdf read|failed [warnings] [rebuilt]
//                                    whether qpdf read it, whether it reported damage, and whether
//                                    it rebuilt the cross-reference table by scanning the file
//   differ map: PoDoFo holds|lacks N G    when the platform read it: an object of PoDoFo's document
//                                         that the platform's resolved cross-reference data does not
//                                         have in use, or one it has that PoDoFo's lookup does not
//                                         find (or finds as another object)
// and, when both read it and qpdf did not rebuild the table, one line per disagreement:
//   differ /<key>: ours <x>, qpdf <y>       a trailer entry
//   differ object N G: ours <x>, qpdf <y>   an object's text, cut around the first difference
//   only ours N G | only qpdf N G           an object in use for one reader only (with qpdf's
//                                           warning, when it found the object damaged)
//   unreadable N G                           in use for both; the platform cannot read it
// and lines that tell no disagreement:
//   unreadable N G, qpdf damaged too: <w>   both find the object damaged (w: qpdf's first warning)
//   qpdf older generation N G               an older section's entry qpdf keeps: it holds N at the
//                                           higher generation the platform holds too
// and a summary:
//   objects compared <n> differ <n> only-ours <n> only-qpdf <n> unreadable <n> damaged <n> older-qpdf <n>
//           apart <n>
// The encryption dictionary is in use for both, but PoDoFo keeps it apart from its objects: it is
// counted "apart", not compared.

#include "OurReading.h"
#include "QpdfReading.h"

// The fuzz seeds among the documents reach PoDoFo's known leaks on damaged encrypted data, which
// the sanitizer build's suppressions find only in whole stacks.
#include "WholeStacks.h"

#include <vesk/pdf.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

const char* const kKeys[] = {"Root", "Size", "Info", "Encrypt", "ID"};

// Some of the texts are megabytes long: each is shown from a little before the first byte where
// they part.
constexpr size_t kContext = 60;
constexpr size_t kShown = 200;

std::string cut(const std::string& text, size_t from) {
  std::string out = from ? "..." : "";
  out += text.substr(from, kShown);
  if (text.size() > from + kShown) out += "...";
  return out;
}

// qpdf's warning on one line, cut.
std::string shown(std::string warning) {
  warning = warning.substr(0, kShown);
  std::replace(warning.begin(), warning.end(), '\n', ' ');
  return warning;
}

struct Counts {
  int compared = 0, differ = 0, onlyOurs = 0, onlyQpdf = 0, unreadable = 0, damaged = 0, older = 0, apart = 0;
};

void compareObject(pdfview::OurReading& ours, pdfview::QpdfReading& qpdf, int number, int generation,
                   Counts* counts) {
  if (ours.keptApart(number, generation)) {
    ++counts->apart;
    return;
  }
  ++counts->compared;
  std::string mine, theirs;
  const bool readable = ours.text(number, generation, &mine);
  if (!qpdf.text(number, generation, &theirs)) theirs = "<unreadable>";
  const std::string damage = shown(qpdf.damage(number, generation));
  if (!readable) {
    if (damage.empty()) {
      ++counts->unreadable;
      std::printf("unreadable %d %d\n", number, generation);
    } else {
      ++counts->damaged;
      std::printf("unreadable %d %d, qpdf damaged too: %s\n", number, generation, damage.c_str());
    }
    return;
  }
  if (mine == theirs) return;
  ++counts->differ;
  const auto parted = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end());
  const size_t at = static_cast<size_t>(parted.first - mine.begin());
  const size_t from = at > kContext ? at - kContext : 0;
  std::printf("differ object %d %d: ours %s, qpdf %s%s%s%s\n", number, generation, cut(mine, from).c_str(),
              cut(theirs, from).c_str(), damage.empty() ? "" : " (qpdf damaged: ", damage.c_str(),
              damage.empty() ? "" : ")");
}

void compareObjects(pdfview::OurReading& ours, pdfview::QpdfReading& qpdf) {
  Counts counts;
  std::set<int> numbers;
  for (const auto& [number, generations] : ours.objects()) numbers.insert(number);
  for (const auto& [number, generations] : qpdf.objects()) numbers.insert(number);
  static const std::vector<int> kNone;
  for (int number : numbers) {
    const auto o = ours.objects().find(number);
    const auto q = qpdf.objects().find(number);
    const std::vector<int>& mine = o == ours.objects().end() ? kNone : o->second;
    const std::vector<int>& theirs = q == qpdf.objects().end() ? kNone : q->second;
    const auto holds = [](const std::vector<int>& list, int g) {
      return std::find(list.begin(), list.end(), g) != list.end();
    };
    int shared = -1;  // the highest generation both hold
    for (int g : mine) {
      if (holds(theirs, g)) {
        shared = std::max(shared, g);
        compareObject(ours, qpdf, number, g, &counts);
      } else {
        ++counts.onlyOurs;
        std::printf("only ours %d %d\n", number, g);
      }
    }
    for (int g : theirs) {
      if (holds(mine, g)) continue;
      if (g < shared) {
        ++counts.older;
        std::printf("qpdf older generation %d %d\n", number, g);
      } else {
        ++counts.onlyQpdf;
        const std::string damage = shown(qpdf.damage(number, g));
        std::printf("only qpdf %d %d%s%s%s\n", number, g,
                    damage.empty() ? "" : " (qpdf damaged: ", damage.c_str(), damage.empty() ? "" : ")");
      }
    }
  }
  std::printf(
      "objects compared %d differ %d only-ours %d only-qpdf %d unreadable %d damaged %d older-qpdf %d apart "
      "%d\n",
      counts.compared, counts.differ, counts.onlyOurs, counts.onlyQpdf, counts.unreadable, counts.damaged,
      counts.older, counts.apart);
}

}  // namespace

int main(int argc, char** argv) {
  PoDoFo::PdfError::EnableLogging(false);
  PoDoFo::PdfError::EnableDebug(false);
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    pdfview::OurReading ours;
    pdfview::QpdfReading qpdf;
    const int code = ours.open(path);
    const bool read = qpdf.open(path);
    std::printf("file %s\nours %d\nqpdf %s%s%s\n", path.c_str(), code, read ? "read" : "failed",
                qpdf.damaged() ? " warnings" : "", qpdf.rebuilt() ? " rebuilt" : "");
    // PoDoFo holds exactly the objects of the platform's resolved cross-reference data.
    if (code == VESK_OK)
      for (const std::string& d : ours.mapDifferences()) std::printf("differ map: %s\n", d.c_str());
    if (code != VESK_OK || !read || qpdf.rebuilt()) continue;
    for (const char* key : kKeys)
      if (ours.trailerText(key) != qpdf.trailerText(key))
        std::printf("differ /%s: ours %s, qpdf %s\n", key, ours.trailerText(key).c_str(),
                    qpdf.trailerText(key).c_str());
    qpdf.readAll();
    compareObjects(ours, qpdf);
    std::fflush(stdout);
  }
  return 0;
}
