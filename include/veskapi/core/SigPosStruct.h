#ifndef VESKAPI_CORE_SIGPOSSTRUCT_H
#define VESKAPI_CORE_SIGPOSSTRUCT_H

#include <cstdint>

// One place where CSignatureProvider::SearchSigPosInPDF found its text, as the PDF library writes
// it: `page` counts from 0; x and y are the lower-left corner of the found text's box in the
// page's user space (points, origin at the lower left), then its width and height.
struct SigPosStruct {
  std::int32_t page;
  double x;
  double y;
  double width;
  double height;
};

#endif
