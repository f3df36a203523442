// The De-Mail family on messages and mailboxes made by an independent generator (python3 email and
// hashlib, openssl cms with the test PKI): the check's codes and outputs for every variant, header
// maps, the mboxrd listing, saving a part, and files the family must refuse.

#include <vesk/demail.h>

#include "demail/GMimeLibrary.h"
#include "support/ChainPki.h"
#include "support/TestDeMails.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using testutil::deMailPath;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using HeaderMap = std::map<std::string, std::string>;

// Writes `length` bytes as uppercase hex, two digits per byte, so {0x0A, 0xFF} gives "0AFF". A
// zero or negative length gives an empty string. `digits` holds the two digits plus snprintf's
// terminator.
std::string hex(const unsigned char* bytes, int length) {
  std::string out;
  char digits[3];
  for (int i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out;
}

// Everything one check reports, copied out of its C buffers. The four hashes are kept as hex so
// that tests can compare them with the generator's stated values.
struct Outcome {
  int code = -1;
  int signatureCode = 0;
  bool mustBeSigned = true;
  std::string version, date, hashName, info;
  std::string bodyHash, calculatedBodyHash, headerHash, calculatedHeaderHash;
};

// Runs the check into buffers of the documented sizes; a part when `range` holds begin and end.
Outcome check(const std::string& path, const std::string& caFile, const std::string& caDir = "",
              const std::pair<int64_t, int64_t>* range = nullptr) {
  // The buffers start zeroed, so a buffer the call leaves untouched reads back as an empty string;
  // the test without gmime relies on this for `info` and `version`.
  char version[VESK_DEMAIL_VERSION_CAPACITY] = {}, date[VESK_DEMAIL_TEXT_CAPACITY] = {},
       hashName[VESK_DEMAIL_TEXT_CAPACITY] = {}, info[VESK_DEMAIL_INFO_CAPACITY] = {};
  unsigned char bh[VESK_DEMAIL_TEXT_CAPACITY] = {}, cbh[VESK_DEMAIL_TEXT_CAPACITY] = {},
                hh[VESK_DEMAIL_TEXT_CAPACITY] = {}, chh[VESK_DEMAIL_TEXT_CAPACITY] = {};
  // Starts at -1 so that, if the call never writes a length, hex() turns all four hashes into
  // empty strings rather than reading stale bytes.
  int length = -1;
  Outcome o;
  // A range selects the mailbox entry, which checks only the bytes from `first` to `second`.
  // Otherwise the whole file is checked. Both calls write into the same buffers.
  o.code = range ? checkDeMailInBoxWithInfosSSL(path.c_str(), range->first, range->second, 0, 0, 0, version,
                                                &o.mustBeSigned, date, hashName, bh, cbh, hh, chh, &length,
                                                info, &o.signatureCode, caFile.c_str(), caDir.c_str())
                 : checkDeMailWithInfosSSL(path.c_str(), 0, 0, 0, version, &o.mustBeSigned, date, hashName,
                                           bh, cbh, hh, chh, &length, info, &o.signatureCode, caFile.c_str(),
                                           caDir.c_str());
  o.version = version;
  o.date = date;
  o.hashName = hashName;
  o.info = info;
  // All four hashes are read with the one length the call reported, so they always have equal hex
  // lengths.
  o.bodyHash = hex(bh, length);
  o.calculatedBodyHash = hex(cbh, length);
  o.headerHash = hex(hh, length);
  o.calculatedHeaderHash = hex(chh, length);
  return o;
}

// Each listing key has the form "begin:end". stoll on the whole key stops at the colon and gives
// begin; the text after the colon gives end, so "1043:2090" becomes (1043, 2090). Sorting the
// numbers restores file order, which the map's text-ordered keys do not keep.
std::vector<std::pair<int64_t, int64_t>> rangesOf(const HeaderMap& items) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const auto& [key, from] : items)
    ranges.emplace_back(std::stoll(key), std::stoll(key.substr(key.find(':') + 1)));
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Takes ownership of the map the library returns, so each test frees it; a null result stays null
// for the refusal tests.
std::unique_ptr<HeaderMap> listing(const std::string& path) {
  return std::unique_ptr<HeaderMap>(getMailBoxItems(path.c_str()));
}

// The expected outputs for one generated message. `name` is both the file stem and the test's
// name.
struct Variant {
  const char* name;
  int code;
  int signatureCode;
  bool mustBeSigned;
  const char* version;
  const char* hashName;
};

// gtest accepts only letters, digits and underscores in parameter names, so "body-changed" becomes
// "body_changed".
std::string nameOf(const testing::TestParamInfo<Variant>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class DeMailCheck : public testing::TestWithParam<Variant> {};

TEST_P(DeMailCheck, CodesAndOutputs) {
  const Variant& v = GetParam();
  // "missing" has no .eml file. Its path leads nowhere, so the hash and date checks below are
  // skipped for it.
  const bool exists = std::string(v.name) != "missing";
  const std::string path = deMailPath(std::string(v.name) + ".eml");
  const Outcome o = check(path, testutil::pkiPath("root.pem"));
  EXPECT_EQ(o.code, v.code) << o.info;
  EXPECT_EQ(o.signatureCode, v.signatureCode);
  EXPECT_EQ(o.mustBeSigned, v.mustBeSigned);
  EXPECT_EQ(o.version, v.version);
  EXPECT_EQ(o.hashName, v.hashName);
  // Any nonzero code must come with an explanation in `info`, and success must leave `info` empty.
  EXPECT_EQ(o.code == 0, o.info.empty()) << o.info;

  const auto hashes = testutil::deMailHashes();
  const auto stated = hashes.find(v.name);
  // Hashes are compared only for variants the generator gave hashes for and for which a hash name
  // is expected; an empty `hashName` means no hash was computed.
  if (exists && stated != hashes.end() && *v.hashName) {
    EXPECT_EQ(o.bodyHash, stated->second.first);
    EXPECT_EQ(o.headerHash, stated->second.second);
    EXPECT_EQ(o.bodyHash == o.calculatedBodyHash, !(v.code & VESK_DEMAIL_BODY_CHANGED));
    // When the h= tag is unusable, no header hash is computed. The calculated buffer stays zeroed,
    // which shows as '0' digits as long as the stated hash.
    if (v.code & VESK_DEMAIL_HEADERS_INVALID)
      EXPECT_EQ(o.calculatedHeaderHash, std::string(o.headerHash.size(), '0'));
    else
      EXPECT_EQ(o.headerHash == o.calculatedHeaderHash, !(v.code & VESK_DEMAIL_HEADER_CHANGED));
  }
  // Every existing message except "plain" is expected to report a date.
  if (exists && std::string(v.name) != "plain") {
    EXPECT_FALSE(o.date.empty());
  }
}

// Every nonzero expected code below carries this finding bit. Signature problems show up only in
// `signatureCode`, with `code` left at 0.
constexpr int F = VESK_DEMAIL_FINDING;
INSTANTIATE_TEST_SUITE_P(
    Variants, DeMailCheck,
    testing::Values(Variant{"base", 0, 0, false, "1.0", "SHA256"},
                    Variant{"sha512", 0, 0, false, "1.0", "SHA512"},
                    Variant{"body-changed", F | VESK_DEMAIL_BODY_CHANGED, 0, false, "1.0", "SHA256"},
                    Variant{"subject-changed", F | VESK_DEMAIL_HEADER_CHANGED, 0, false, "1.0", "SHA256"},
                    Variant{"version-9", F | VESK_DEMAIL_VERSION_UNSUPPORTED, 0, false, "9.9", ""},
                    Variant{"unknown-hash", F | VESK_DEMAIL_HASH_UNKNOWN, 0, false, "1.0", ""},
                    Variant{"no-v", F | VESK_DEMAIL_VERSION_INVALID, 0, false, "", ""},
                    Variant{"no-c", F | VESK_DEMAIL_CANON_UNKNOWN, 0, false, "1.0", "SHA256"},
                    Variant{"no-h", F | VESK_DEMAIL_HEADERS_INVALID, 0, false, "1.0", "SHA256"},
                    Variant{"no-integrity", 0, 0, false, "", ""},
                    Variant{"lf", F | VESK_DEMAIL_LINE_ENDS, 0, false, "1.0", "SHA256"},
                    Variant{"plain", 0, 0, false, "", ""},
                    Variant{"missing", F | VESK_DEMAIL_UNREADABLE, 0, false, "", ""},
                    Variant{"signed", 0, 0, true, "1.0", "SHA256"},
                    Variant{"forged-signature", 0, VESK_DEMAIL_SIG_VALUE, true, "1.0", "SHA256"},
                    Variant{"untrusted-signer", 0, VESK_DEMAIL_SIG_NO_ANCHOR, true, "1.0", "SHA256"},
                    Variant{"bad-link", 0, VESK_DEMAIL_SIG_LINK, true, "1.0", "SHA256"},
                    Variant{"date-outside", 0, VESK_DEMAIL_SIG_DATE, true, "1.0", "SHA256"},
                    Variant{"signed-type-unsigned", F | VESK_DEMAIL_UNSIGNED, 0, true, "1.0", "SHA256"}),
    nameOf);

// A folder holding the root gives the same trust as the CA file. With neither a file nor a folder,
// the signer has no anchor.
TEST(DeMailFamily, AnchorsFromTheCaFolderAsFromTheCaFile) {
  TempDir ca;
  writeFile(ca.file("anchor.pem"), readFile(testutil::pkiPath("root.pem")));
  EXPECT_EQ(check(deMailPath("signed.eml"), "", ca.path()).signatureCode, 0);
  EXPECT_EQ(check(deMailPath("signed.eml"), "", "").signatureCode, VESK_DEMAIL_SIG_NO_ANCHOR);
}

// The store of tests/pki/make-large-stores.sh: the test PKI's anchors behind ten thousand
// certificates, half of them named like its issuing CA.
TEST(DeMailFamily, AnchorsFromACaFolderOfTenThousandCertificates) {
  // Both verdicts must come out of the large folder: the good signer is still found among the
  // decoys named like its issuer, and the untrusted one is still refused.
  const std::string large = testutil::largeStoresDir();
  EXPECT_EQ(check(deMailPath("signed.eml"), "", large + "/store").signatureCode, 0);
  EXPECT_EQ(check(deMailPath("untrusted-signer.eml"), "", large + "/store").signatureCode,
            VESK_DEMAIL_SIG_NO_ANCHOR);
}

// The buffers here are plain arrays, not the documented capacities. `code` is preset: the check
// must OR its finding into the caller's bits, so the preset 0x80000040 is expected to survive,
// giving 0x80000041.
TEST(DeMailFamily, SignatureFindingsAreOredIntoTheCallersValue) {
  char version[100], date[256], name[256];
  unsigned char h[4][256];
  char info[1000];
  int length = 0;
  bool mustBeSigned = false;
  int code = 0x80000040;
  checkDeMailWithInfosSSL(deMailPath("forged-signature.eml").c_str(), 0, 0, 0, version, &mustBeSigned, date,
                          name, h[0], h[1], h[2], h[3], &length, info, &code,
                          testutil::pkiPath("root.pem").c_str(), "");
  EXPECT_EQ(code, 0x80000041);
}

// Values are whole header lines, "Name: value", with encoded words decoded. The key keeps the
// spelling of the first occurrence, and a later header differing only in case adds no key.
TEST(DeMailFamily, HeaderMapDecodesUnfoldsAndKeepsTheFirstSpelling) {
  const std::unique_ptr<HeaderMap> map(getDeMailHeaderMap(deMailPath("base.eml")));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("Subject"), "Subject: Prüfung der Größe");
  EXPECT_EQ(map->at("To"), "To: Max Mustermann <max@example.de-mail.de>");
  EXPECT_EQ(map->at("X-DE-MAIL-MESSAGE-ID"), "X-DE-MAIL-MESSAGE-ID: <dm0@provider.example>");
  EXPECT_EQ(map->at("x-de-mail-message-type"), "x-de-mail-message-type: Nachricht");
  EXPECT_EQ(map->count("X-De-Mail-Message-Type"), 0u);

  TempDir dir;
  // A folded Subject followed by a lower-case duplicate. The map must keep one unfolded line with
  // the whitespace collapsed, "Subject: first folded", and drop "second".
  writeFile(dir.file("twice.eml"), "Subject:  first \r\n  folded\r\nsubject: second\r\n\r\nbody\r\n");
  const std::unique_ptr<HeaderMap> twice(getDeMailHeaderMap(dir.file("twice.eml")));
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, (HeaderMap{{"Subject", "Subject: first folded"}}));
  EXPECT_EQ(getDeMailHeaderMap(dir.file("absent.eml")), nullptr);
}

// The parts must tile the file: the first starts at 0, each ends where the next begins, and the
// last ends at the file size. Each value is the part's From_ line without its line end.
TEST(DeMailFamily, MailBoxPartsInFileOrderWithTheirChecks) {
  const std::string mbox = deMailPath("mbox3.mbox");
  const std::string bytes = readFile(mbox);
  const std::unique_ptr<HeaderMap> items = listing(mbox);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(getMailBoxItemCount(mbox.c_str()), 3);
  const auto ranges = rangesOf(*items);
  EXPECT_EQ(ranges.front().first, 0);
  EXPECT_EQ(ranges[0].second, ranges[1].first);
  EXPECT_EQ(ranges[1].second, ranges[2].first);
  EXPECT_EQ(ranges.back().second, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(items->begin()->second, "From sender0@example.org Sat Dec 12 10:00:00 2026");

  const std::string root = testutil::pkiPath("root.pem");
  EXPECT_EQ(check(mbox, root, "", &ranges[0]).code, 0);
  EXPECT_EQ(check(mbox, root, "", &ranges[1]).code, F | VESK_DEMAIL_BODY_CHANGED);
  const Outcome signedPart = check(mbox, root, "", &ranges[2]);
  EXPECT_EQ(signedPart.code, 0);
  EXPECT_TRUE(signedPart.mustBeSigned);
  EXPECT_EQ(signedPart.signatureCode, 0);

  // The third part's header map must equal the map of signed.eml, tying that byte range to that
  // message.
  const std::unique_ptr<HeaderMap> part(
      getDeMailInBoxHeaderMap(mbox.c_str(), ranges[2].first, ranges[2].second));
  const std::unique_ptr<HeaderMap> whole(getDeMailHeaderMap(deMailPath("signed.eml")));
  ASSERT_TRUE(part && whole);
  EXPECT_EQ(*part, *whole);
}

// The mailbox holds a quoted ">From here" line, yet the saved part must equal base.eml byte for
// byte, so saving strips one '>' from quoted From lines.
TEST(DeMailFamily, SavedPartIsTheMessageWithItsFromLinesUnescaped) {
  const std::string mbox = deMailPath("mbox3.mbox");
  const std::string before = readFile(mbox);
  const auto ranges = rangesOf(*listing(mbox));
  TempDir dir;
  const std::string target = dir.file("saved.eml");
  ASSERT_EQ(saveDeMailFromMailBox(mbox.c_str(), target.c_str(), ranges[0].first, ranges[0].second), 0);
  EXPECT_EQ(readFile(target), readFile(deMailPath("base.eml")));
  EXPECT_NE(before.find("\n>From here"), std::string::npos);
  // An empty CA file still yields 0, because this unsigned message needs no anchor.
  EXPECT_EQ(check(target, "").code, 0);

  // Replaced whole by the next save.
  ASSERT_EQ(saveDeMailFromMailBox(mbox.c_str(), target.c_str(), ranges[2].first, ranges[2].second), 0);
  EXPECT_EQ(readFile(target), readFile(deMailPath("signed.eml")));
}

// Works on a copy, so the file can be compared afterwards to show that no refused call wrote to
// it.
TEST(DeMailFamily, SavingRefusesTheMailBoxItselfAndBadRanges) {
  TempDir dir;
  const std::string mbox = dir.file("box.mbox");
  writeFile(mbox, readFile(deMailPath("mbox3.mbox")));
  const std::string before = readFile(mbox);
  // The symlink is a second name for the mailbox. Saving through it must also count as the same
  // file, so the comparison is by file and not by path string.
  ASSERT_EQ(::symlink(mbox.c_str(), dir.file("link.mbox").c_str()), 0);
  const auto ranges = rangesOf(*listing(mbox));
  EXPECT_EQ(saveDeMailFromMailBox(mbox.c_str(), mbox.c_str(), ranges[0].first, ranges[0].second),
            VESK_DEMAIL_E_SAME_FILE);
  EXPECT_EQ(
      saveDeMailFromMailBox(mbox.c_str(), dir.file("link.mbox").c_str(), ranges[0].first, ranges[0].second),
      VESK_DEMAIL_E_SAME_FILE);
  const int64_t size = static_cast<int64_t>(before.size());
  // The ranges are a negative begin, an empty range, a reversed range and an end past the file.
  // The check on the same ranges reports the file as unreadable.
  for (const auto& [b, e] :
       std::vector<std::pair<int64_t, int64_t>>{{-1, 10}, {10, 10}, {20, 10}, {0, size + 1}}) {
    EXPECT_EQ(saveDeMailFromMailBox(mbox.c_str(), dir.file("out.eml").c_str(), b, e), VESK_DEMAIL_E_RANGE);
    const std::pair<int64_t, int64_t> range{b, e};
    EXPECT_EQ(check(mbox, "", "", &range).code, F | VESK_DEMAIL_UNREADABLE);
  }
  EXPECT_EQ(saveDeMailFromMailBox(mbox.c_str(), dir.file("no/such/dir.eml").c_str(), ranges[0].first,
                                  ranges[0].second),
            VESK_DEMAIL_E_WRITE);
  // None of the refused saves may touch the mailbox or leave an output file behind.
  EXPECT_EQ(readFile(mbox), before);
  EXPECT_FALSE(testutil::fileExists(dir.file("out.eml")));
}

TEST(DeMailFamily, ThousandPartsListedAndChecked) {
  const std::string mbox = deMailPath("mbox1000.mbox");
  const std::unique_ptr<HeaderMap> items = listing(mbox);
  ASSERT_TRUE(items);
  EXPECT_EQ(getMailBoxItemCount(mbox.c_str()), 1000);
  const auto ranges = rangesOf(*items);
  ASSERT_EQ(ranges.size(), 1000u);
  // Keys order by their text, so the part at 1,000-odd bytes does not follow the one at 0.
  EXPECT_NE(items->begin()->first.substr(0, 2), std::to_string(ranges[1].first).substr(0, 2));
  // Checks every 97th part, that is parts 0, 97, …, 970: eleven in all.
  for (size_t i = 0; i < ranges.size(); i += 97) EXPECT_EQ(check(mbox, "", "", &ranges[i]).code, 0) << i;
}

// Leaves the process `room` bytes to allocate: the address space is bounded at what it has,
// whatever malloc can still hand out of it is taken (largest blocks first), and `room` bytes of
// the largest blocks are given back. For a child process: nothing taken is freed otherwise.
bool leaveRoom(size_t room) {
  // Caps the address space at its present size, so every later allocation has to come from memory
  // already mapped. A size of 0 means /proc could not be read.
  const rlim_t bytes = static_cast<rlim_t>(testutil::procStatusKiB("VmSize:")) * 1024;
  const rlimit limit{bytes, bytes};
  if (bytes == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return false;
  // Taking the largest blocks first and then ever smaller ones fills the gaps the large blocks
  // leave, down to 32 bytes, which is still room for the chain pointer.
  constexpr size_t kSizes[] = {1u << 20, 1u << 16, 1u << 12, 1u << 8, 32};
  void* taken[std::size(kSizes)] = {};  // per size, a chain through the blocks' first bytes
  // Each block stores the previous head of its chain in its first bytes, so keeping track of the
  // taken blocks needs no extra memory.
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    while (void* block = std::malloc(kSizes[i])) {
      *static_cast<void**>(block) = taken[i];
      taken[i] = block;
    }
  }
  size_t given = 0;
  // Frees the largest blocks first until at least `room` is given back, which can overshoot by up
  // to one block. For example, room 8 KiB with 1 MiB blocks taken frees one whole MiB.
  for (size_t i = 0; i < std::size(kSizes) && given < room; ++i) {
    while (taken[i] && given < room) {
      void* next = *static_cast<void**>(taken[i]);
      std::free(taken[i]);
      taken[i] = next;
      given += kSizes[i];
    }
  }
  return true;
}

// With little memory left the check answers all the same: its finding, or VESK_E_MEMORY when an
// allocation failed, never an end of the process inside gmime, whose allocator aborts.
TEST(DeMailFamily, CheckWithoutRoomAnswersOutOfMemory) {
  if (testutil::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not take a bound";
  const std::string message = deMailPath("signed.eml");
  const std::string root = testutil::pkiPath("root.pem");
  // gmime is loaded first: a child without room could not load it at all.
  ASSERT_EQ(check(message, root).code, 0);
  // The final expectation needs both answers, so the room sizes must range from too little for the
  // check to enough for it.
  std::set<long> answers;
  for (const size_t roomKiB : {0, 8, 16, 24, 32, 48, 64, 128, 256, 512, 1024, 2048, 4096, 65536}) {
    // The child takes the memory and the bound, leaving the test process unaffected. -1000 marks a
    // child that could not set the bound, and it fails the result expectation.
    const testutil::ChildRun run = testutil::runInChild([&] {
      if (!leaveRoom(roomKiB * 1024)) return -1000L;
      return long{check(message, root).code};
    });
    // `ended` false means the child died of a signal, such as an abort inside gmime's allocator.
    EXPECT_TRUE(run.ended) << roomKiB << " KiB: signal " << run.signal;
    EXPECT_TRUE(run.result == 0 || run.result == VESK_E_MEMORY) << roomKiB << " KiB: " << run.result;
    answers.insert(run.result);
  }
  EXPECT_EQ(answers, (std::set<long>{VESK_E_MEMORY, 0}));
}

// The walk hands over the parts the listing gives, in file order, and ends at the first nonzero
// answer of its visitor; without a visitor it counts.
TEST(DeMailFamily, WalkHandsOverTheListedPartsInFileOrder) {
  const std::string mbox = deMailPath("mbox1000.mbox");
  const auto listed = rangesOf(*listing(mbox));
  struct Walked {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    std::vector<std::string> froms;
    size_t stopAt = SIZE_MAX;
  };
  // The visitor records each part and answers 1 once it has seen `stopAt` parts. The default
  // SIZE_MAX is never reached, so the walk runs to the end.
  const auto visit = [](void* context, int64_t begin, int64_t end, const char* from) {
    auto& walked = *static_cast<Walked*>(context);
    walked.ranges.emplace_back(begin, end);
    walked.froms.emplace_back(from);
    return walked.ranges.size() == walked.stopAt ? 1 : 0;
  };
  Walked all;
  // The walk returns the number of parts it handed over.
  EXPECT_EQ(walkMailBoxItems(mbox.c_str(), visit, &all), 1000);
  EXPECT_EQ(all.ranges, listed);
  const std::unique_ptr<HeaderMap> items = listing(mbox);
  // Checks every 111th part: the From line handed over must equal the listing's value under the
  // key "begin:end" for the same range.
  for (size_t i = 0; i < all.ranges.size(); i += 111) {
    const std::string key = std::to_string(all.ranges[i].first) + ":" + std::to_string(all.ranges[i].second);
    EXPECT_EQ(all.froms[i], items->at(key)) << i;
  }

  Walked first;
  first.stopAt = 3;
  // A stop at the third part returns 3, and exactly the first three ranges were seen.
  EXPECT_EQ(walkMailBoxItems(mbox.c_str(), visit, &first), 3);
  const std::vector<std::pair<int64_t, int64_t>> firstThree(listed.begin(), listed.begin() + 3);
  EXPECT_EQ(first.ranges, firstThree);

  // Without a visitor the walk only counts. A null path is an argument error, and a missing file
  // is a file error.
  EXPECT_EQ(walkMailBoxItems(mbox.c_str(), nullptr, nullptr), 1000);
  EXPECT_EQ(walkMailBoxItems(nullptr, visit, &all), VESK_E_ARGUMENT);
  EXPECT_EQ(walkMailBoxItems("/nonexistent/box.mbox", visit, &all), VESK_DEMAIL_E_FILE);
}

TEST(DeMailFamily, UnreadableAndOversizedMailBoxesAreRefusedWhole) {
  TempDir dir;
  EXPECT_EQ(getMailBoxItemCount(dir.file("absent.mbox").c_str()), VESK_DEMAIL_E_FILE);
  EXPECT_EQ(listing(dir.file("absent.mbox")), nullptr);
  // A directory is refused like a missing file.
  EXPECT_EQ(getMailBoxItemCount(dir.path().c_str()), VESK_DEMAIL_E_FILE);

  // A sparse file of 2 GiB: positions no longer fit the part record.
  const std::string big = dir.file("big.mbox");
  writeFile(big, "From a@b Sat Dec 12 10:00:00 2026\r\n");
  // truncate extends the file sparsely to the limit without writing data. Count, listing and check
  // must each refuse the file whole.
  ASSERT_EQ(::truncate(big.c_str(), VESK_DEMAIL_MAX_FILE), 0);
  EXPECT_EQ(getMailBoxItemCount(big.c_str()), VESK_DEMAIL_E_TOO_LARGE);
  EXPECT_EQ(listing(big), nullptr);
  EXPECT_EQ(check(big, "").code, F | VESK_DEMAIL_UNREADABLE);

  // Without a From_ line there are no parts; "From " inside a paragraph starts none.
  writeFile(dir.file("plain.mbox"), "Subject: x\r\n\r\ntext\r\nFrom here\r\n");
  EXPECT_EQ(getMailBoxItemCount(dir.file("plain.mbox").c_str()), 0);
  // A mailbox with no parts still yields a listing, just an empty one, unlike a refused file.
  ASSERT_TRUE(listing(dir.file("plain.mbox")));
}

TEST(DeMailFamily, BrokenHeaderSectionsAndSignaturesHaveTheirCodes) {
  TempDir dir;
  const std::string base = readFile(deMailPath("signed.eml"));
  // Each case's bytes are written over the same file before checking. 21 is the length of
  // "X-De-Mail-Signature: ", so four characters of the signature value become "!!!!". The 16
  // characters of "c=relaxed/simple" become a bare "c", which raises two findings at once.
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"continuation first", " folded\r\nFrom: a\r\n\r\n", F | VESK_DEMAIL_HEADER_SECTION},
      {"no colon", "From a\r\n\r\n", F | VESK_DEMAIL_HEADER_SECTION},
      {"signature not base64", std::string(base).replace(base.find("X-De-Mail-Signature: ") + 21, 4, "!!!!"),
       F | VESK_DEMAIL_SIGNATURE_UNREADABLE},
      {"tag without value", std::string(base).replace(base.find("c=relaxed/simple"), 16, "c"),
       F | VESK_DEMAIL_TAG_SYNTAX | VESK_DEMAIL_CANON_UNKNOWN},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("m.eml"), c.bytes);
    EXPECT_EQ(check(dir.file("m.eml"), testutil::pkiPath("root.pem")).code, c.code) << c.name;
  }
}

// gmime is opened on the first header section read; a process where it cannot be opened (it is
// missing, or lacks a function) reads no message and judges none: the check says so, with its
// buffers left as they were, rather than calling the file unreadable. The mailbox functions, which
// do without gmime, still work.
TEST(DeMailFamily, WithoutGMimeNoMessageIsRead) {
  // Resets the library name even when an ASSERT leaves the loop early, so later tests load gmime
  // normally.
  struct Restore {
    ~Restore() { vesk::demail::setGMimeLibraryForTesting(""); }
  } restore;
  // The first name does not exist, and libz exists but lacks gmime's functions: the two failures
  // described above.
  for (const char* library : {"libveskapi-test-absent.so.0", "libz.so.1"}) {
    SCOPED_TRACE(library);
    vesk::demail::setGMimeLibraryForTesting(library);
    const Outcome o = check(deMailPath("base.eml"), testutil::pkiPath("root.pem"));
    EXPECT_EQ(o.code, VESK_DEMAIL_E_MIME);
    EXPECT_EQ(o.info, "");
    EXPECT_EQ(o.version, "");
    // The listing and count still work without gmime, while the part check and the header map do
    // not.
    const std::unique_ptr<HeaderMap> items(getMailBoxItems(deMailPath("mbox3.mbox").c_str()));
    ASSERT_TRUE(items);
    const auto ranges = rangesOf(*items);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(check(deMailPath("mbox3.mbox"), testutil::pkiPath("root.pem"), "", &ranges[0]).code,
              VESK_DEMAIL_E_MIME);
    EXPECT_EQ(getDeMailHeaderMap(deMailPath("base.eml")), nullptr);
    EXPECT_EQ(getMailBoxItemCount(deMailPath("mbox3.mbox").c_str()), 3);
  }
  // Setting the default name back must let the next check open gmime and pass again after the
  // failed attempts.
  vesk::demail::setGMimeLibraryForTesting("");
  EXPECT_EQ(check(deMailPath("base.eml"), testutil::pkiPath("root.pem")).code, 0);
  EXPECT_TRUE(std::unique_ptr<HeaderMap>(getDeMailHeaderMap(deMailPath("base.eml"))));
}

}  // namespace
