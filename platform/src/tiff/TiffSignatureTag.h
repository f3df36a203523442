#ifndef VESK_TIFF_TIFFSIGNATURETAG_H
#define VESK_TIFF_TIFFSIGNATURETAG_H

// The signature tag of a TIFF file's first IFD, read with libtiff and split into its DER
// elements.

#include "tiff/TiffFile.h"

#include <cstddef>
#include <vector>

namespace vesk::tiff {

// The tag's value may hold at most this many bytes.
constexpr std::size_t kMaxSignatureTagLength = 16u << 20;

struct TiffSignatures {
  int status = 0;                    // 0, or a VESK_ code of vesk/tiff.h
  std::vector<unsigned char> value;  // the tag's value
  struct Element {
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Element> elements;  // one per signature, in order
};

// Reads the signatures of `file`. Without the tag: status 0 and no elements.
TiffSignatures readTiffSignatures(const TiffFile& file);

// Splits a tag value into whole DER elements with a SEQUENCE tag and a definite length; false
// when anything is left over or the value is empty.
bool splitSignatureElements(const unsigned char* value, std::size_t length,
                            std::vector<TiffSignatures::Element>* elements);

}  // namespace vesk::tiff

#endif
