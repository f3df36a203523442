#ifndef VESKAPI_TESTS_SUPPORT_TESTPDFS_H
#define VESKAPI_TESTS_SUPPORT_TESTPDFS_H

// Signed PDF documents of tests/pki/make-pdfs.sh (pdfsig, podofosign, openssl over byte ranges),
// made once from the test PKI and kept in the build tree like the PKI itself.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// The folder holding the documents; aborts the test program when the script fails.
const std::string& pdfDir();
// A document of that folder ("cades.pdf", ...).
std::string pdfPath(const std::string& name);

// The /ByteRange arrays of a PDF in the order they stand in the file, read with a pattern.
std::vector<std::array<int64_t, 4>> byteRangesOf(const std::string& pdfBytes);
// The bytes that a byte range names.
std::string rangeBytes(const std::string& pdfBytes, const std::array<int64_t, 4>& range);

}  // namespace testutil

#endif
