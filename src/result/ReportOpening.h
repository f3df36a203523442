#ifndef VESKAPI_RESULT_REPORTOPENING_H
#define VESKAPI_RESULT_REPORTOPENING_H

// The opening of every report: the root element with "summary" and "document". Each form takes it
// from the result's own functions (CVerificationResultBase::getPreamble and fileInfoToXML,
// appendSummeryToXMLWriter and appendFileInfoToXMLWriter); the root is left open, for the sink's
// close() to close after the report's body.

namespace veskapi::core {
class CVerificationResultBase;
}  // namespace veskapi::core

namespace veskapi::detail {

class TextLines;
class WriterSink;

// After the declaration and the stylesheet instruction.
void openReport(TextLines& lines, core::CVerificationResultBase& result);
// The writer writes its own declaration, with the stylesheet the summary hands it.
void openReport(WriterSink& sink, core::CVerificationResultBase& result);

}  // namespace veskapi::detail

#endif
