// A timestamp server's address comes from a client's settings and its answer from the network.
// Whatever the text, the address splits without reading outside it and keeps a port of 1 or
// more; whatever the bytes, the answer is judged (almost always as not counting) and the
// response record verifies them, without reading outside them.

#include <veskapi/timestamp/entities/TimestampRequest.h>
#include <veskapi/timestamp/entities/TsrInfo.h>
#include <veskapi/timestamp/entities/URL.h>

#include "sigdata/TimestampAnswer.h"

#include <wx/strconv.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using veskapi::timestamp::entities::CTimestampRequest;
using veskapi::timestamp::entities::CTsrInfo;
using veskapi::timestamp::entities::URL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every byte becomes one character, so every text can be reached.
  const URL url(wxString(reinterpret_cast<const char*>(data), wxConvISO8859_1, size));
  if (url.getPort() < 1 || url.hasErrors()) std::abort();

  static unsigned char digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  static CTimestampRequest request(digest);
  // An exact copy, so that reading one byte too far is seen.
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  veskapi::timestamp::detail::answerFault(bytes.get(), size, request.getRequest());
  CTsrInfo info(bytes.get(), static_cast<unsigned int>(size));
  if (size > 0 && info.getError() == static_cast<int>(0x81000002)) std::abort();
  return 0;
}
