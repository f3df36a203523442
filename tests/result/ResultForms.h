#ifndef VESKAPI_TESTS_RESULT_RESULTFORMS_H
#define VESKAPI_TESTS_RESULT_RESULTFORMS_H

#include <veskapi/core/VerificationResultBase.h>
#include <veskapi/core/XMLWriter.h>

#include "support/ReportCompare.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The check flags in report order, each with the path of its element below "checkflags".
inline const std::vector<std::string> kCheckFlagPaths = {
    "integrity/integrityFailed",
    "integrity/certificateInvalid",
    "integrity/signAfterCertValidity",
    "integrity/signAfterCACertValidity",
    "integrity/certRevokedAfterSign",
    "certificatechain/rootCertMissing",
    "certificatechain/certIntegrityFailed",
    "certificatechain/certChainIntegrityFailed",
    "certificatechain/certSubjectWrong",
    "certificatechain/certTimeWrong",
    "revocation/serverConnectionFailed",
    "revocation/crl/failed",
    "revocation/crl/unreadable",
    "revocation/crl/expired",
    "revocation/crl/mismatch",
    "revocation/ocsp/communicationError",
    "revocation/ocsp/wrongResponse",
    "revocation/ocsp/responseError",
    "revocation/ocsp/responderUrlMissing",
};

// The writer form of a result's report as a client gets it from a fresh writer.
inline wxString resultWriterForm(veskapi::core::CVerificationResultBase& result) {
  veskapi::core::CXMLWriter writer{wxString()};
  result.appendToXMLWriter(&writer);
  return writer.getXML();
}

// Renders both forms, expects them to agree except where `allowed` says (the time of rendering
// differs between any two renderings), and returns the text form's tree.
inline testutil::XmlElement agreeingForms(veskapi::core::CVerificationResultBase& result,
                                          testutil::FormDifferences allowed = testutil::FormDifferences()) {
  allowed.anyText("/verification/summary/checktime");
  const wxString text = result.toXML();
  const wxString writer = resultWriterForm(result);
  EXPECT_TRUE(testutil::ReportFormsAgree(text, writer, allowed)) << testutil::B(text) << "\n"
                                                                 << testutil::B(writer);
  testutil::ParsedReport parsed;
  EXPECT_TRUE(testutil::ParseReport(text, &parsed));
  return parsed.root;
}

#endif
