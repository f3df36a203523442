#ifndef VESK_DEMAIL_MAILFILE_H
#define VESK_DEMAIL_MAILFILE_H

// Reading message files and mailbox parts, and the raw header section of a message. The rules
// (mboxrd, part ranges, limits) are written in vesk/demail.h.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::demail {

enum class ReadStatus { Ok, File, TooLarge, Range };

// The whole file (below VESK_DEMAIL_MAX_FILE bytes).
ReadStatus readWholeFile(const char* path, std::string& out);
// The message of part [begin, end): the range alone, its From_ line dropped, ">From" unescaped.
ReadStatus readPart(const char* path, int64_t begin, int64_t end, std::string& out);

struct Part {
  int64_t begin = 0;
  int64_t end = 0;
  std::string from;  // the From_ line without its line end, capped, valid UTF-8
};
// The parts of a mailbox in file order, found in one streaming scan: each is handed to `visit` as
// soon as its end is known; a false answer ends the scan (which still reports Ok).
ReadStatus scanMailBox(const char* path, const std::function<bool(const Part&)>& visit);
// The same, collected.
ReadStatus scanMailBox(const char* path, std::vector<Part>& parts);

struct RawHeader {
  std::string_view name;
  std::string_view value;  // everything after the colon, folding included
};
struct RawMessage {
  std::vector<RawHeader> headers;  // in file order
  std::string_view headerSection;  // the header lines with their line ends, without the empty line
  std::string_view body;
  bool lineEndsOtherThanCrlf = false;
};
// Splits `message` (which must outlive the result). False when the header section is broken: a
// first line that continues nothing, a line without a colon or with an empty or non-printable
// name, or more header bytes or lines than the limits allow.
bool splitMessage(std::string_view message, RawMessage& out);

// A header value unfolded, every run of blanks and tabs as one blank, trimmed.
std::string relaxedValue(std::string_view raw);
// The first header of that name (ASCII case ignored), or null.
const RawHeader* findHeader(const RawMessage& message, std::string_view name);

}  // namespace vesk::demail

#endif
