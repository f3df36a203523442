/*
 * Reads message files and single parts of mbox files, and splits a message's header section into
 * fields. Each reader opens the path as a regular file, rejects it by size through usableSize,
 * then reads with pread at fixed offsets. scanMailBox streams the file once and reports each
 * part's byte range and From_ text. readPart reads one such range back, strips its From_ line and
 * trailing separator, and undoes the >From quoting. splitMessage returns views into the message
 * text, which relaxedValue and findHeader then read.
 */
#include "demail/MailFile.h"

#include "common/AsciiCase.h"
#include "common/UniqueFd.h"
#include "common/Utf8.h"
#include "files/FdIo.h"
#include "files/RegularFile.h"
#include "vesk/demail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace vesk::demail {

namespace {

// Header sections beyond these limits are treated as broken, so a hostile file cannot make the
// header list grow without bound.
constexpr size_t kMaxHeaderBytes = 4u << 20;
constexpr size_t kMaxHeaders = 10000;

// Sets size only on Ok; a size equal to VESK_DEMAIL_MAX_FILE is already TooLarge.
ReadStatus usableSize(const UniqueFd& fd, const struct stat& st, int64_t& size) {
  if (!fd.valid()) return ReadStatus::File;
  if (st.st_size >= VESK_DEMAIL_MAX_FILE) return ReadStatus::TooLarge;
  size = st.st_size;
  return ReadStatus::Ok;
}

// False when the file shrank or cannot be read.
bool readAt(const UniqueFd& fd, int64_t offset, size_t length, std::string& out) {
  out.resize(length);
  return preadAll(fd.get(), out.data(), length, offset);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// mboxrd: every line of the form ">+From " loses one ">".
std::string unescapeFromLines(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t pos = 0;
  while (pos < in.size()) {
    size_t eol = in.find('\n', pos);
    eol = eol == std::string_view::npos ? in.size() : eol + 1;
    const std::string_view line = in.substr(pos, eol - pos);
    // A line changes only when one or more '>' come right before "From ": ">>From x\n" becomes
    // ">From x\n", while "From x\n" and a line of only '>' stay as they are.
    const size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string_view::npos && quotes > 0 && startsWith(line.substr(quotes), "From "))
      out.append(line.substr(1));
    else
      out.append(line);
    pos = eol;
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

ReadStatus readWholeFile(const char* path, std::string& out) {
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, &st);
  int64_t size = 0;
  const ReadStatus status = usableSize(fd, st, size);
  if (status != ReadStatus::Ok) return status;
  return readAt(fd, 0, static_cast<size_t>(size), out) ? ReadStatus::Ok : ReadStatus::File;
}

ReadStatus readPart(const char* path, int64_t begin, int64_t end, std::string& out) {
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, &st);
  int64_t size = 0;
  const ReadStatus status = usableSize(fd, st, size);
  if (status != ReadStatus::Ok) return status;
  if (begin < 0 || begin >= end || end > size) return ReadStatus::Range;
  std::string raw;
  if (!readAt(fd, begin, static_cast<size_t>(end - begin), raw)) return ReadStatus::File;
  std::string_view part(raw);
  // The part loses its From_ line; a From_ line without any newline leaves an empty message.
  if (startsWith(part, "From ")) {
    const size_t eol = part.find('\n');
    part = eol == std::string_view::npos ? std::string_view() : part.substr(eol + 1);
  }
  // The empty line that mbox writers put after each message separates; it is not the message's.
  if (part.size() >= 2 && part.substr(part.size() - 2) == "\n\n")
    part.remove_suffix(1);
  else if (part.size() >= 4 && part.substr(part.size() - 4) == "\r\n\r\n")
    part.remove_suffix(2);
  // For the range "From a\nX: y\n\nbody\n\n" the text unescaped here is "X: y\n\nbody\n".
  out = unescapeFromLines(part);
  return ReadStatus::Ok;
}

ReadStatus scanMailBox(const char* path, const std::function<bool(const Part&)>& visit) {
  struct stat st {};
  const UniqueFd fd = openRegularFile(path, &st);
  int64_t size = 0;
  const ReadStatus status = usableSize(fd, st, size);
  if (status != ReadStatus::Ok) return status;

  // One pass over the file in blocks; of each line only its first bytes are kept, enough for the
  // From_ text. A part is handed over when the next From_ line (or the file's end) ends it, so
  // nothing held grows with the number of parts.
  std::vector<char> block(1 << 16);
  std::string head;           // the first bytes of the current line
  int64_t lineStart = 0;      // offset of the current line
  int64_t lineLength = 0;     // bytes of the current line so far, without '\n'
  bool previousEmpty = true;  // offset 0 counts as following an empty line
  int64_t offset = 0;
  std::optional<Part> pending;
  bool stopped = false;
  // Sets the pending part's end to the start of the line that follows it, gives the part to visit
  // and clears it; a false answer sets stopped, which ends both loops.
  const auto handOver = [&](int64_t end) {
    pending->end = end;
    stopped = !visit(*pending);
    pending.reset();
  };
  const auto endLine = [&](int64_t next) {
    std::string_view content(head);
    // A line of just "\r" is empty as well, so CRLF mailboxes separate parts the same way.
    const bool empty = lineLength == 0 || (lineLength == 1 && head == "\r");
    // A From_ line starts a part only after an empty line or at offset 0; bytes before the first
    // such line belong to no part.
    if (previousEmpty && startsWith(content, "From ")) {
      if (pending) handOver(lineStart);
      // The '\r' is dropped only when head holds the whole line, so a '\r' that is merely the last
      // kept byte of a longer line stays.
      if (!content.empty() && content.back() == '\r' && lineLength == static_cast<int64_t>(head.size()))
        content.remove_suffix(1);
      // Cutting at VESK_DEMAIL_FROM_CAPACITY bytes may split a multi-byte character, so bytes are
      // then dropped until the text is clean UTF-8.
      std::string from = repairUtf8(content.substr(0, VESK_DEMAIL_FROM_CAPACITY));
      while (from.size() > VESK_DEMAIL_FROM_CAPACITY) from.pop_back();  // repairs may grow it
      while (!from.empty() && !isCleanUtf8(from)) from.pop_back();
      pending = Part{lineStart, size, std::move(from)};
    }
    previousEmpty = empty;
    head.clear();
    lineLength = 0;
    lineStart = next;
  };
  while (offset < size && !stopped) {
    const size_t n = preadUpTo(fd.get(), block.data(), block.size(), offset);
    // No bytes while offset is still below the size seen at open means the file shrank or a read
    // failed.
    if (n == 0) return ReadStatus::File;
    for (size_t i = 0; i < n && !stopped; ++i) {
      const char c = block[static_cast<size_t>(i)];
      if (c == '\n') {
        endLine(offset + static_cast<int64_t>(i) + 1);
        continue;
      }
      if (head.size() <= VESK_DEMAIL_FROM_CAPACITY) head.push_back(c);
      ++lineLength;
    }
    offset += static_cast<int64_t>(n);
  }
  if (stopped) return ReadStatus::Ok;
  // A last line without '\n' is ended here, so a From_ line at the very end still starts a part.
  if (lineLength > 0) endLine(size);
  // stopped is tested again because the endLine call just before may already have handed a part
  // over and had it refused.
  if (pending && !stopped) handOver(size);
  return ReadStatus::Ok;
}

ReadStatus scanMailBox(const char* path, std::vector<Part>& parts) {
  return scanMailBox(path, [&parts](const Part& part) {
    parts.push_back(part);
    return true;
  });
}

bool splitMessage(std::string_view message, RawMessage& out) {
  out = RawMessage{};
  for (size_t i = 0; i < message.size(); ++i) {
    // Any LF without a CR before it, or CR without an LF after it, sets the flag: "a\nb" does,
    // "a\r\nb" does not.
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) out.lineEndsOtherThanCrlf = true;
    if (message[i] == '\r' && (i + 1 == message.size() || message[i + 1] != '\n'))
      out.lineEndsOtherThanCrlf = true;
  }
  size_t pos = 0;
  size_t bodyStart = message.size();
  size_t sectionEnd = message.size();
  while (pos < message.size()) {
    size_t eol = message.find('\n', pos);
    const size_t next = eol == std::string_view::npos ? message.size() : eol + 1;
    std::string_view line = message.substr(pos, (eol == std::string_view::npos ? message.size() : eol) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first empty line, or one of only "\r", ends the header section; without one the whole
    // message is header section and the body stays empty.
    if (line.empty()) {
      sectionEnd = pos;
      bodyStart = next;
      break;
    }
    if (next > kMaxHeaderBytes) return false;
    if (isBlank(line.front())) {
      if (out.headers.empty()) return false;
      RawHeader& last = out.headers.back();
      // A continuation line stretches the last value's view to its own end, CR excluded: "Subject:
      // a\r\n b\r\n" gives the value " a\r\n b".
      last.value = message.substr(last.value.data() - message.data(),
                                  static_cast<size_t>(line.data() + line.size() - last.value.data()));
    } else {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      const std::string_view name = line.substr(0, colon);
      // A name is printable ASCII without the colon; trailing blanks before it are tolerated.
      std::string_view trimmed = name;
      while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
      if (trimmed.empty()) return false;
      for (const char c : trimmed)
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) return false;
      if (out.headers.size() >= kMaxHeaders) return false;
      out.headers.push_back(RawHeader{trimmed, line.substr(colon + 1)});
    }
    pos = next;
  }
  out.headerSection = message.substr(0, sectionEnd);
  out.body = bodyStart < message.size() ? message.substr(bodyStart) : std::string_view();
  return true;
}

std::string relaxedValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool pendingBlank = false;
  for (const char c : raw) {
    // CR and LF are dropped without touching pendingBlank, so "a\r\n b" gives "a b" but "a\r\nb"
    // gives "ab"; blanks before the first and after the last character are never written.
    if (c == '\r' || c == '\n') continue;
    if (isBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out;
}

const RawHeader* findHeader(const RawMessage& message, std::string_view name) {
  for (const RawHeader& h : message.headers)
    if (equalsIgnoringAsciiCase(h.name, name)) return &h;
  return nullptr;
}

}  // namespace vesk::demail
