/*
 * Formats a time as a PDF date through localtime_r, which fills a caller-owned struct, and appends
 * the UTC offset.
 */
#include "pdf/DateText.h"

#include <cstdio>

namespace vesk::pdf {

std::string localDateText(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return "D:19700101000000Z";
  char text[32];
  if (std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local) == 0) return "D:19700101000000Z";
  // tm_gmtoff is in seconds east of UTC. For example, -18000 gives -300 minutes, written as
  // "-05'00'".
  const long offset = local.tm_gmtoff / 60;
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) % (24 * 60));
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

}  // namespace vesk::pdf
