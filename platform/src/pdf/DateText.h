#ifndef VESK_PDF_DATETEXT_H
#define VESK_PDF_DATETEXT_H

// PDF dates (ISO 32000-1 7.9.4) that the platform writes. PoDoFo's PdfDate formats through
// localtime(), whose answer is glibc's one static struct tm, shared by every thread of the process
// (the host's own calls, and gmtime() in the libraries it loads, SoftHSM2 among them): no PoDoFo
// element that makes a PdfDate of the current time (PdfInfo, PdfAnnotation, PdfDate itself) is
// made by the platform; dates come from here.

#include <ctime>
#include <string>

namespace vesk::pdf {

// `t` in local time with its offset from UTC, "D:YYYYMMDDHHmmSS+HH'mm'" ("D:19700101000000Z" when
// the time cannot be broken down).
std::string localDateText(std::time_t t);

}  // namespace vesk::pdf

#endif
