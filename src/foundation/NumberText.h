#ifndef VESKAPI_FOUNDATION_NUMBERTEXT_H
#define VESKAPI_FOUNDATION_NUMBERTEXT_H

// Numbers that the library writes for others to read (labels in a signature's box, report texts,
// log lines) in the C notation, a point before the fraction, whatever the host's LC_NUMERIC.
// printf's %f and %g follow the locale of the process, and wxString::FromCDouble follows it too
// when a host set it with setlocale() rather than through a wxLocale: "2,3" under de_DE.

#include <veskapi/Export.h>

#include <wx/string.h>

namespace veskapi::detail {

// `value` with `fractionDigits` digits after the point (0 to 100), as "%.*f" writes it in C.
VESKAPI_EXPORT wxString decimalText(double value, int fractionDigits);

// `value` as "%g" writes it in C: six significant digits, an exponent for very large and very
// small magnitudes.
VESKAPI_EXPORT wxString numberText(double value);

}  // namespace veskapi::detail

#endif
