#include "pdf/IncrementalUpdate.h"

#include "pdf/GenerationSafeDevice.h"
#include "pdf/ObjectLookup.h"

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

namespace vesk::pdf {
namespace {

using namespace PoDoFo;

struct Entry {
  PdfReference ref;
  int64_t offset;  // counted from the header, as the file's own offsets are
};

// Consecutive object numbers as (first, count) pairs.
std::vector<std::pair<uint32_t, uint32_t>> runsOf(const std::vector<Entry>& entries) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (const Entry& e : entries) {
    const uint32_t n = e.ref.ObjectNumber();
    if (!runs.empty() && runs.back().first + runs.back().second == n)
      ++runs.back().second;
    else
      runs.emplace_back(n, 1);
  }
  return runs;
}

// The trailer entries the update carries over from the newest trailer; /Info only when it is the
// file's own or the update writes it.
PdfDictionary trailerOf(const PdfSource& source, PdfMemDocument& doc, int64_t size, bool infoWritten) {
  const PdfDictionary& newest = doc.GetTrailer()->GetDictionary();
  PdfDictionary trailer;
  trailer.AddKey("Size", PdfObject(static_cast<pdf_int64>(size)));
  for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
    const PdfObject* value = newest.GetKey(key);
    if (!value || (std::string(key) == "Info" && !source.infoIsOwn() && !infoWritten)) continue;
    trailer.AddKey(key, *value);
  }
  trailer.AddKey("Prev", PdfObject(static_cast<pdf_int64>(source.previousXref())));
  return trailer;
}

int64_t trailerSize(PdfMemDocument& doc) {
  const PdfObject* size = doc.GetTrailer()->GetDictionary().GetKey("Size");
  return size && size->IsNumber() && size->GetNumber() > 0 ? size->GetNumber() : 1;
}

void writeTable(PdfOutputDevice& device, const std::vector<Entry>& entries) {
  device.Print("xref\n0 1\n0000000000 65535 f \n");
  size_t i = 0;
  for (const auto& [first, count] : runsOf(entries)) {
    device.Print("%" PRIu32 " %" PRIu32 "\n", first, count);
    for (uint32_t k = 0; k < count; ++k, ++i)
      device.Print("%010" PRId64 " %05d n \n", entries[i].offset,
                   static_cast<int>(entries[i].ref.GenerationNumber()));
  }
}

// A cross-reference stream of type-1 entries (ISO 32000-1 7.5.8), uncompressed; cross-reference
// streams are never encrypted.
std::string streamEntries(const std::vector<Entry>& entries, int offsetWidth) {
  std::string data;
  for (const Entry& e : entries) {
    data.push_back('\1');
    for (int b = offsetWidth - 1; b >= 0; --b)
      data.push_back(static_cast<char>((e.offset >> (8 * b)) & 0xFF));
    const int gen = e.ref.GenerationNumber();
    data.push_back(static_cast<char>((gen >> 8) & 0xFF));
    data.push_back(static_cast<char>(gen & 0xFF));
  }
  return data;
}

// An update of a document that was not read whole is never written.
void requireWithinBounds(const PdfSource& source) {
  if (source.refused()) PODOFO_RAISE_ERROR_INFO(ePdfError_InvalidDataType, "document beyond the bounds");
}

}  // namespace

size_t writeIncrementalUpdate(PdfSource& source, PdfOutputDevice& target, int64_t at) {
  GenerationSafeDevice device(target);
  requireWithinBounds(source);
  PdfMemDocument& doc = source.doc();
  doc.EmbedSubsetFonts();

  std::vector<PdfObject*> changed;
  source.doc().forEachHeld([&](PdfObject& o) {
    if (source.changedSinceOpened(o)) changed.push_back(&o);
  });
  // A document whose sections list numbers near the bound leaves an update no room above them.
  for (const PdfObject* o : changed)
    if (o->Reference().ObjectNumber() >= kMaxObjectNumber)
      PODOFO_RAISE_ERROR_INFO(ePdfError_ValueOutOfRange, "no object number left for the update");
  std::sort(changed.begin(), changed.end(), [](const PdfObject* a, const PdfObject* b) {
    return referenceBefore(a->Reference(), b->Reference());
  });

  const size_t start = device.Tell();
  const int64_t header = source.headerOffset();
  auto offsetNow = [&] { return at + static_cast<int64_t>(device.Tell() - start) - header; };
  if (!source.endsWithNewline()) device.Print("\n");

  // Strings and streams of the new objects are encrypted as the document's own are; PoDoFo leaves
  // the signature's /Contents and /ByteRange placeholders, raw data, as they are.
  std::unique_ptr<PdfEncrypt> encrypt;
  if (doc.GetEncrypt()) encrypt.reset(PdfEncrypt::CreatePdfEncrypt(*doc.GetEncrypt()));
  const EPdfWriteMode mode = doc.GetWriteMode();

  const PdfObject* info = doc.GetTrailer()->GetDictionary().GetKey("Info");
  bool infoWritten = false;
  std::vector<Entry> entries;
  int64_t size = trailerSize(doc);
  for (PdfObject* o : changed) {
    entries.push_back({o->Reference(), offsetNow()});
    if (info && info->IsReference() && sameReference(info->GetReference(), o->Reference()))
      infoWritten = true;
    o->WriteObject(&device, mode, encrypt.get());
    device.Print("\n");
    size = std::max<int64_t>(size, static_cast<int64_t>(o->Reference().ObjectNumber()) + 1);
  }

  if (!source.previousIsStream()) {
    const int64_t xref = offsetNow();
    writeTable(device, entries);
    device.Print("trailer\n");
    trailerOf(source, doc, size, infoWritten).Write(&device, mode, nullptr, PdfName::KeyNull);
    device.Print("\nstartxref\n%" PRId64 "\n%%%%EOF\n", xref);
    requireWithinBounds(source);
    return changed.size();
  }

  const PdfReference self(static_cast<pdf_objnum>(size), 0);
  const int64_t xref = offsetNow();
  entries.push_back({self, xref});
  int width = 1;
  while (width < 8 && (xref >> (8 * width)) != 0) ++width;
  const std::string data = streamEntries(entries, width);

  PdfDictionary dict = trailerOf(source, doc, size + 1, infoWritten);
  dict.AddKey("Type", PdfName("XRef"));
  PdfArray index;
  for (const auto& [first, count] : runsOf(entries)) {
    index.push_back(PdfObject(static_cast<pdf_int64>(first)));
    index.push_back(PdfObject(static_cast<pdf_int64>(count)));
  }
  dict.AddKey("Index", index);
  PdfArray w;
  for (pdf_int64 v : {pdf_int64{1}, static_cast<pdf_int64>(width), pdf_int64{2}}) w.push_back(PdfObject(v));
  dict.AddKey("W", w);
  dict.AddKey("Length", PdfObject(static_cast<pdf_int64>(data.size())));

  device.Print("%" PRIu32 " 0 obj\n", self.ObjectNumber());
  dict.Write(&device, mode, nullptr, PdfName::KeyNull);
  device.Print("\nstream\n");
  device.Write(data.data(), data.size());
  device.Print("\nendstream\nendobj\nstartxref\n%" PRId64 "\n%%%%EOF\n", xref);
  requireWithinBounds(source);
  return changed.size();
}

}  // namespace vesk::pdf
