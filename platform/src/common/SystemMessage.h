#ifndef VESK_COMMON_SYSTEMMESSAGE_H
#define VESK_COMMON_SYSTEMMESSAGE_H

#include <string>

namespace vesk {

// The C library's text of an error number (errno) in English whatever the host's LC_MESSAGES: it
// goes into failure notes beside the platform's own English words, and a host's locale must not
// change what a call reports.
std::string systemErrorText(int error);

}  // namespace vesk

#endif
