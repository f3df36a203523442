#ifndef VESKAPI_CERT_CERTRAWREPORT_H
#define VESKAPI_CERT_CERTRAWREPORT_H

// The report element "certificate", written once for both forms of a report.

#include "foundation/ReportSink.h"

namespace veskapi::core {
class CCertRaw;
class CReportSettings;
}  // namespace veskapi::core

namespace veskapi::detail {

// The element of `cert`; `settings` (may be null) fix the dates. The text form places it by
// `indent` as CCertRaw::toXML does (four tabs deep, one more for each indent above 1) rather than
// by the elements around it; a responder's certificate under "revokation" by `indent` + 3.
void certificateElement(ReportSink& sink, const core::CCertRaw& cert, core::CReportSettings* settings,
                        int indent);

// The elements of the certificate's issuers, nearest first, each placed by `indent`.
void issuerElements(ReportSink& sink, const core::CCertRaw& cert, core::CReportSettings* settings,
                    int indent);

}  // namespace veskapi::detail

#endif
