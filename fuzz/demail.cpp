// Arbitrary bytes as a mailbox and as a message file, handed to every function of the De-Mail
// family: the listing, the check of every listed part and of the whole file, the header maps and
// saving a part. Whatever the bytes, the answers must keep to their documented forms and sizes.
// Then the provider's mailbox and message checks over the same file: one part result per listed
// part, each with its item, and reports that render.

#include <vesk/demail.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxItem.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationTypes.h>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Runs the in-box check over one part's byte range when `range` is given, or the whole-file check
// when it is null, into the same output buffers.
void checkOnce(const std::string& path, const int64_t* range) {
  char version[VESK_DEMAIL_VERSION_CAPACITY], date[VESK_DEMAIL_TEXT_CAPACITY],
      name[VESK_DEMAIL_TEXT_CAPACITY];
  char info[VESK_DEMAIL_INFO_CAPACITY];
  unsigned char h[4][VESK_DEMAIL_TEXT_CAPACITY];
  int length = -1;
  int signature = 0;
  bool mustBeSigned = false;
  const int code = range ? checkDeMailInBoxWithInfosSSL(path.c_str(), range[0], range[1], 0, 0, 0, version,
                                                        &mustBeSigned, date, name, h[0], h[1], h[2], h[3],
                                                        &length, info, &signature, "", "")
                         : checkDeMailWithInfosSSL(path.c_str(), 0, 0, 0, version, &mustBeSigned, date, name,
                                                   h[0], h[1], h[2], h[3], &length, info, &signature, "", "");
  // A nonzero code must carry the finding pattern in its top two bits and a nonzero value in its
  // low 16 bits. A code whose low half is zero aborts even when its top bits match.
  require(code == 0 || (code & 0xC0000000) == VESK_DEMAIL_FINDING);
  require(code == 0 || (code & 0xFFFF) != 0);
  require(length == 0 || length == 32 || length == 48 || length == 64);
  // Each text must be NUL-terminated inside its own buffer: memchr searches only `sizeof` bytes,
  // so a buffer filled to the end without a zero aborts.
  require(std::memchr(version, 0, sizeof version) && std::memchr(date, 0, sizeof date));
  require(std::memchr(name, 0, sizeof name) && std::memchr(info, 0, sizeof info));
  require(signature == 0 || signature < 0);
}

void providerChecks(const std::string& path, int count) {
  using namespace veskapi::core;
  // The static initializer runs once per process, so the root logger is silenced before the first
  // provider is built and is not reset on later runs.
  static const bool quiet = (log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()), true);
  (void)quiet;
  CSignatureProvider provider(wxS("fuzz"));
  CVerificationDescriptor descriptor;
  descriptor.setVerificationObject(VO_ALL_STEPS);
  CInputDescriptor input(wxString::FromUTF8(path.c_str()));
  const std::unique_ptr<CMailBoxVerificationResult> box(provider.CheckMailBox(&input, &descriptor, nullptr));
  // The provider must report exactly as many part results as getMailBoxItemCount listed.
  require(box->getResultItemCount() == count);
  for (int i = 0; i < count; ++i) {
    CDeMailVerificationResult* part = box->getResultItem(i);
    // Each part's item must carry its own position as its index.
    require(part && part->getMailBoxItem() && part->getMailBoxItem()->getIndex() == i);
    require(part->getResult() >= 0 && part->getResult() <= 2);
  }
  require(!box->toXML().empty());
  const std::unique_ptr<CDeMailVerificationResult> whole(
      provider.CheckDeMail(&input, &descriptor, nullptr, nullptr));
  require(!whole->toXML().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps the file names apart between fuzzing processes; each run of one process
  // overwrites the same two files.
  const std::string path = "/tmp/fuzz-demail-" + std::to_string(getpid()) + ".mbox";
  const std::string target = path + ".eml";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const int count = getMailBoxItemCount(path.c_str());
  const std::unique_ptr<std::map<std::string, std::string>> items(getMailBoxItems(path.c_str()));
  // The listing's count and its map must agree on the number of parts.
  require(items && count == static_cast<int>(items->size()));
  for (const auto& [key, from] : *items) {
    // A key "0:120" gives the range {0, 120}: stoll reads the leading digits, and the second read
    // starts after the first ':'.
    const int64_t range[2] = {std::stoll(key), std::stoll(key.substr(key.find(':') + 1))};
    // Each listed part must lie inside the file: its start comes before its end, and its end is at
    // most the input size.
    require(range[0] >= 0 && range[0] < range[1] && range[1] <= static_cast<int64_t>(size));
    require(from.size() <= VESK_DEMAIL_FROM_CAPACITY && from.compare(0, 5, "From ") == 0);
    checkOnce(path, range);
    delete getDeMailInBoxHeaderMap(path.c_str(), range[0], range[1]);
    // Saving each listed part to `target` must succeed.
    require(saveDeMailFromMailBox(path.c_str(), target.c_str(), range[0], range[1]) == 0);
  }
  checkOnce(path, nullptr);
  delete getDeMailHeaderMap(path);
  providerChecks(path, count);
  // Both files are removed so that the next run starts without them.
  std::remove(path.c_str());
  std::remove(target.c_str());
  return 0;
}
