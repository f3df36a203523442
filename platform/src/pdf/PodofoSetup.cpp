#include "pdf/PodofoSetup.h"

#include <podofo/podofo.h>

#include <array>
#include <mutex>

namespace vesk::pdf {

namespace {

using Factory = PoDoFo::PdfEncodingFactory;

std::array<const PoDoFo::PdfEncoding*, 9> simpleEncodings() {
  return {Factory::GlobalPdfDocEncodingInstance(),   Factory::GlobalWinAnsiEncodingInstance(),
          Factory::GlobalMacRomanEncodingInstance(),  Factory::GlobalStandardEncodingInstance(),
          Factory::GlobalMacExpertEncodingInstance(), Factory::GlobalSymbolEncodingInstance(),
          Factory::GlobalZapfDingbatsEncodingInstance(), Factory::GlobalWin1250EncodingInstance(),
          Factory::GlobalIso88592EncodingInstance()};
}

}  // namespace

void preparePodofo() {
  static std::once_flag once;
  std::call_once(once, [] {
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    simpleEncodings();
    Factory::GlobalIdentityEncodingInstance();
  });
}

void preparePodofoForText() {
  preparePodofo();
  static std::once_flag once;
  std::call_once(once, [] {
    for (const PoDoFo::PdfEncoding* simple : simpleEncodings())
      simple->ConvertToEncoding(PoDoFo::PdfString("a"), nullptr);  // makes its table
  });
}

}  // namespace vesk::pdf
