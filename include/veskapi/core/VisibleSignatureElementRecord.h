#ifndef VESKAPI_CORE_VISIBLESIGNATUREELEMENTRECORD_H
#define VESKAPI_CORE_VISIBLESIGNATUREELEMENTRECORD_H

#include <cstddef>
#include <cstdint>

namespace veskapi::core {

// One element of a visible signature or one AcroForm field as the PDF library takes it: 560 bytes,
// little-endian 32-bit integers, texts as NUL-terminated UTF-8 of at most 255 bytes. Records are
// handed over as a contiguous array with a count; the library does not keep them.
struct VisibleSignatureElementRecord {
  std::int32_t isBackground;  // 1 for the background element (form fields only)
  char fieldName[256];        // AcroForm field name; empty when signing
  char content[256];          // the element's text after keyword expansion
  std::int32_t page;          // form fields only; signing passes the page as an argument
  std::int32_t anchor;        // form fields: the descriptor's anchor; signing: 1
  std::int32_t xPosition;
  std::int32_t yPosition;
  std::int32_t width;
  std::int32_t height;
  std::int32_t textPos;  // the text style fields are read when signing only
  std::int32_t textSize;
  std::int32_t fontName;
  std::int32_t fontStyle;
  std::int32_t reserved;  // 0
};

// The background of a signed visible signature is no record: its content goes beside the array in
// a text buffer of this size (at most 2047 bytes of UTF-8 and a NUL), with a presence flag.
constexpr std::size_t kBackgroundTextSize = 2048;
// A PDF date text "D:YYYYMMDDHHmmSS+HH'mm'" and its NUL.
constexpr std::size_t kPdfDateTextSize = 24;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the PDF library reads little-endian records");
static_assert(sizeof(VisibleSignatureElementRecord) == 560, "record size");
static_assert(offsetof(VisibleSignatureElementRecord, isBackground) == 0, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, fieldName) == 4, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, content) == 260, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, page) == 516, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, anchor) == 520, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, xPosition) == 524, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, yPosition) == 528, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, width) == 532, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, height) == 536, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, textPos) == 540, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, textSize) == 544, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, fontName) == 548, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, fontStyle) == 552, "record layout");
static_assert(offsetof(VisibleSignatureElementRecord, reserved) == 556, "record layout");

}  // namespace veskapi::core

#endif
