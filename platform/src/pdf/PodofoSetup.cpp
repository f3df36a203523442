#include "pdf/PodofoSetup.h"

#include <podofo/podofo.h>

#include <mutex>

namespace vesk::pdf {

void preparePodofo() {
  static std::once_flag once;
  std::call_once(once, [] {
    PoDoFo::PdfError::EnableLogging(false);
    PoDoFo::PdfError::EnableDebug(false);
    using Factory = PoDoFo::PdfEncodingFactory;
    for (const PoDoFo::PdfEncoding* simple :
         {Factory::GlobalPdfDocEncodingInstance(), Factory::GlobalWinAnsiEncodingInstance(),
          Factory::GlobalMacRomanEncodingInstance(), Factory::GlobalStandardEncodingInstance(),
          Factory::GlobalMacExpertEncodingInstance(), Factory::GlobalSymbolEncodingInstance(),
          Factory::GlobalZapfDingbatsEncodingInstance(), Factory::GlobalWin1250EncodingInstance(),
          Factory::GlobalIso88592EncodingInstance()})
      simple->ConvertToEncoding(PoDoFo::PdfString("a"), nullptr);  // makes its table
    Factory::GlobalIdentityEncodingInstance();
  });
}

}  // namespace vesk::pdf
