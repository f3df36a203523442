#ifndef VESKAPI_TESTS_TOOLS_CANONICALTEXT_H
#define VESKAPI_TESTS_TOOLS_CANONICALTEXT_H

// The one text of a PDF value that both readers of tests/tools give, after qpdf's JSON form
// (qpdf --json=2): names and strings by their bytes, numbers by value, references as "N G R",
// dictionaries with their keys sorted and without the entries whose value is null, streams as their
// dictionary and the length and SHA-256 of their data. Everything is ASCII, so a difference can be
// printed as it stands.

#include <cstdint>
#include <string>

namespace pdfview {

// Deeper than the nesting either reader takes (the platform's 128 levels, qpdf's 500): a value
// this deep is written as kTooDeep rather than walked.
constexpr int kMaxDepth = 600;
extern const char kTooDeep[];

// "<hex>" of a string's bytes.
std::string stringText(const std::string& bytes);
// "/" and the name's bytes, those outside '!'..'~' and the delimiters written as #xx, so that two
// names read alike exactly when their bytes are alike.
std::string nameText(const std::string& bytes);
// A real by its value, at 12 significant digits: the same decimal text read by two parsers that
// round differently in the last bit still agrees, while any digit a PDF writer puts out (ISO
// 32000 advises five after the point) still counts. Reals keep a point or an exponent, so
// that 1.0 and 1 stay apart as qpdf keeps them apart.
std::string realText(double value);
std::string referenceText(int64_t number, int64_t generation);
// What follows a stream's dictionary: its data (decrypted, not decoded) by length and SHA-256.
std::string streamDataText(uint64_t length, const std::string& sha256Hex);

}  // namespace pdfview

#endif
