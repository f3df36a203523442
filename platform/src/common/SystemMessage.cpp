#include "common/SystemMessage.h"

#include <clocale>
#include <cstring>

namespace vesk {
namespace {

// The C locale for the calling thread alone while it lives (uselocale leaves every other thread
// and the host's own setting alone).
class CMessages {
 public:
  CMessages() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c) m_before = uselocale(c);
  }
  ~CMessages() {
    if (m_before) uselocale(m_before);
  }
  CMessages(const CMessages&) = delete;
  CMessages& operator=(const CMessages&) = delete;

 private:
  locale_t m_before = static_cast<locale_t>(nullptr);
};

}  // namespace

std::string systemErrorText(int error) {
  const CMessages c;
  char buffer[256] = "";
  // The GNU form: the text may be a static one instead of the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vesk
