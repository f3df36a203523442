#ifndef VESK_PDFUTIL_EMBEDDEDFILE_H
#define VESK_PDFUTIL_EMBEDDEDFILE_H

// Files embedded in a PDF: the /Filespec dictionary, its /EmbeddedFile stream, and the entry in the
// catalog's /EmbeddedFiles name tree, shared by attaching and by collections.

#include "pdf/NameTree.h"

#include <podofo/podofo.h>

#include <optional>
#include <string>

namespace vesk::pdfutil {

// The name a file is embedded under: the part of its path after the last "/".
std::string embeddedName(const std::string& path);

// The PDF string of a text: its bytes when it is printable ASCII, else UTF-16BE. Names and
// descriptions of embedded files are all made here: the name tree's keys, /F, /UF and a
// collection's /D must compare equal byte for byte.
PoDoFo::PdfString nameString(const std::string& text);

// VESK_OK when `path` names a regular, readable file of at most VESK_PDFUTIL_MAX_EMBEDDED bytes,
// else VESK_PDFUTIL_E_INPUT.
int checkEmbeddable(const std::string& path);

// The document's /EmbeddedFiles name tree, read whole (pdf/NameTree.h); nullopt when it is
// damaged.
std::optional<pdf::NameTree> embeddedFiles(PoDoFo::PdfMemDocument& doc);

// Whether `files` (of embeddedFiles) holds `name`.
bool hasEmbeddedFile(const pdf::NameTree& files, const std::string& name);

// Embeds the file at `path` under `name` (with /Desc `description` unless empty) and enters it in
// the name tree, through PoDoFo's PdfNamesTree: the tree must have been read by embeddedFiles and
// found whole. The file is read in pieces into a Flate stream. Returns VESK_OK, or
// VESK_PDFUTIL_E_INPUT when the file cannot be read whole; PoDoFo's errors are thrown.
int embedFile(PoDoFo::PdfMemDocument& doc, const std::string& path, const std::string& name,
              const std::string& description, PoDoFo::PdfObject** fileSpec = nullptr);

}  // namespace vesk::pdfutil

#endif
