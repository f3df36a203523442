// The platform's shared pieces: the parsed-object cache, certificates offered from one parse to the
// next questions, returned texts, UTF-8 repair.

#include "common/Guard.h"
#include "common/LazyLibrary.h"
#include "common/NameText.h"
#include "common/OfferedCertificates.h"
#include "common/ParsedCache.h"
#include "common/ReturnedText.h"
#include "common/Utf8.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testutil::bytes;

struct Parsed {
  std::string text;
};

// With a bound of two entries, the trace is: a misses, then hits; b misses; a hits and becomes
// most recent; c misses and evicts b; a hits; b misses again. That is three hits, four misses and
// four parses.
TEST(ParsedCache, ParsesEachDerOnceWhileCached) {
  vesk::ParsedCache<Parsed> cache(2);
  int parses = 0;
  // The parse counter shows whether get ran the parser or answered from the cache.
  const auto parse = [&](const unsigned char* p, size_t n) {
    ++parses;
    return std::make_shared<const Parsed>(Parsed{std::string(reinterpret_cast<const char*>(p), n)});
  };
  const std::string a = "first", b = "second", c = "third";
  EXPECT_EQ(cache.get(bytes(a), a.size(), parse)->text, "first");
  EXPECT_EQ(cache.get(bytes(a), a.size(), parse)->text, "first");
  EXPECT_EQ(parses, 1);
  cache.get(bytes(b), b.size(), parse);
  cache.get(bytes(a), a.size(), parse);  // a becomes the most recently used
  cache.get(bytes(c), c.size(), parse);  // evicts b, the least recently used
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(parses, 3);
  cache.get(bytes(a), a.size(), parse);
  EXPECT_EQ(parses, 3);
  cache.get(bytes(b), b.size(), parse);
  EXPECT_EQ(parses, 4);
  EXPECT_EQ(cache.hits(), 3u);
  EXPECT_EQ(cache.misses(), 4u);
}

// A bound of eight entries and ten bytes, where bytes() adds up the lengths of the cached DER
// inputs. Here the byte bound decides evictions before the entry bound is reached.
TEST(ParsedCache, ByteBoundEvictsTheOldestButKeepsTheNewest) {
  vesk::ParsedCache<Parsed> cache(8, 10);
  int parses = 0;
  const auto parse = [&](const unsigned char* p, size_t n) {
    ++parses;
    return std::make_shared<const Parsed>(Parsed{std::string(reinterpret_cast<const char*>(p), n)});
  };
  const std::string a = "aaaa", b = "bbbb", c = "cccc", huge = "a DER longer than the bound";
  cache.get(bytes(a), a.size(), parse);
  cache.get(bytes(b), b.size(), parse);
  EXPECT_EQ(cache.bytes(), 8u);
  // Adding c makes 4+4+4 = 12 bytes, which is over 10. The oldest entry, a, goes and leaves 8
  // bytes.
  cache.get(bytes(c), c.size(), parse);  // 12 bytes: a goes
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 8u);
  EXPECT_EQ(cache.cached(bytes(a), a.size()), nullptr);
  ASSERT_NE(cache.cached(bytes(b), b.size()), nullptr);
  EXPECT_EQ(cache.cached(bytes(b), b.size())->text, "bbbb");
  // huge is 27 bytes. It pushes out b and c, but it stays in the cache by itself even though it
  // alone is over the bound.
  cache.get(bytes(huge), huge.size(), parse);  // alone above the bound, yet kept
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), huge.size());
  EXPECT_NE(cache.cached(bytes(huge), huge.size()), nullptr);
  // There were four misses (a, b, c, huge), so the cached() lookups above ran no parse.
  EXPECT_EQ(parses, 4);  // looking into the cache never parses
}

// A null result from the parser is cached like a success, so the same bad bytes are not parsed a
// second time.
TEST(ParsedCache, RemembersFailedParses) {
  vesk::ParsedCache<Parsed> cache(4);
  int parses = 0;
  const auto fail = [&](const unsigned char*, size_t) {
    ++parses;
    return std::shared_ptr<const Parsed>();
  };
  const std::string junk = "junk";
  EXPECT_EQ(cache.get(bytes(junk), junk.size(), fail), nullptr);
  EXPECT_EQ(cache.get(bytes(junk), junk.size(), fail), nullptr);
  EXPECT_EQ(parses, 1);
}

// Results are shared pointers, so eviction only drops the cache's own reference. The caller's copy
// stays valid.
TEST(ParsedCache, EvictedObjectStaysAliveForItsHolder) {
  vesk::ParsedCache<Parsed> cache(1);
  const auto parse = [](const unsigned char* p, size_t n) {
    return std::make_shared<const Parsed>(Parsed{std::string(reinterpret_cast<const char*>(p), n)});
  };
  const std::string a = "kept", b = "evicts";
  const auto held = cache.get(bytes(a), a.size(), parse);
  cache.get(bytes(b), b.size(), parse);
  EXPECT_EQ(held->text, "kept");
}

// Eight threads cycle through 12 keys in a cache of 8, so evictions happen alongside lookups. Each
// result must still match its own key, and the size must never go past the bound.
TEST(ParsedCache, ThreadsShareOneBoundedCache) {
  vesk::ParsedCache<Parsed> cache(8);
  std::atomic<int> parses{0};
  const auto parse = [&](const unsigned char* p, size_t n) {
    ++parses;
    return std::make_shared<const Parsed>(Parsed{std::string(reinterpret_cast<const char*>(p), n)});
  };
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string key = "der-" + std::to_string((i + t) % 12);
        if (cache.get(bytes(key), key.size(), parse)->text != key) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(cache.size(), 8u);
}

// A certificate of the test PKI, parsed.
vesk::X509Ptr parsedPkiCert(const std::string& der) {
  const unsigned char* p = bytes(der);
  // d2i_X509 moves p forward and returns null on bad input. X509Ptr takes ownership of what it
  // returns.
  return vesk::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// An offer belongs to the calling thread. A certificate is taken by an exact match of its DER
// bytes, and only once.
TEST(OfferedCertificates, EachIsTakenOnceByItsOwnBytesInItsOwnThread) {
  const std::string signer = testutil::pkiDer("signer"), inter = testutil::pkiDer("inter");
  std::vector<std::pair<std::string, vesk::X509Ptr>> offer;
  offer.emplace_back(signer, parsedPkiCert(signer));
  offer.emplace_back(inter, parsedPkiCert(inter));
  const X509* offeredSigner = offer[0].second.get();
  vesk::offerCertificates(std::move(offer));

  // Another thread holds no offer of its own.
  std::thread([&] { EXPECT_EQ(vesk::takeOfferedCertificate(signer), nullptr); }).join();
  // A prefix one byte short of the signer's DER does not match.
  EXPECT_EQ(vesk::takeOfferedCertificate(signer.substr(0, signer.size() - 1)), nullptr);
  const vesk::X509Ptr taken = vesk::takeOfferedCertificate(signer);
  // The taken object is the same one that was offered, not a new parse.
  EXPECT_EQ(taken.get(), offeredSigner);
  EXPECT_EQ(vesk::takeOfferedCertificate(signer), nullptr);

  // A new offer replaces what was left of the last.
  std::vector<std::pair<std::string, vesk::X509Ptr>> next;
  next.emplace_back(signer, parsedPkiCert(signer));
  vesk::offerCertificates(std::move(next));
  // inter was left over from the first offer. The second offer drops it.
  EXPECT_EQ(vesk::takeOfferedCertificate(inter), nullptr);
  EXPECT_NE(vesk::takeOfferedCertificate(signer), nullptr);
}

// Each bad byte or bad sequence becomes U+FFFD, encoded as EF BF BD. A NUL byte is replaced the
// same way.
TEST(Utf8, RepairReplacesWhatIsNotCleanText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"M\xC3\xBCller", "M\xC3\xBCller"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"cut \xC3", "cut \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // isCleanUtf8 is true exactly when repair leaves the text unchanged.
    EXPECT_EQ(vesk::isCleanUtf8(c.in), c.in == c.out);
    EXPECT_EQ(vesk::repairUtf8(c.in), c.out);
    // returnText hands back the repaired text as a C string, and gives null for an absent value.
    const char* returned = vesk::returnText(c.in);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(std::string(returned), c.out);
  }
  EXPECT_EQ(vesk::returnText(std::nullopt), nullptr);
}

// A call that runs out of memory says so, rather than reporting a fault of its own.
TEST(Guarded, RunningOutOfMemoryIsItsOwnCode) {
  // bad_alloc turns a VESK_E_INTERNAL fallback into VESK_E_MEMORY. Any other exception yields the
  // fallback as given.
  EXPECT_EQ(vesk::guarded<int>(VESK_E_INTERNAL, []() -> int { throw std::bad_alloc(); }), VESK_E_MEMORY);
  EXPECT_EQ(vesk::guarded<int>(VESK_E_INTERNAL, []() -> int { throw std::runtime_error("other"); }),
            VESK_E_INTERNAL);
  // With a fallback of 0 or false, a bad_alloc still yields that fallback.
  EXPECT_EQ(vesk::guarded<int>(0, []() -> int { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(vesk::guarded<bool>(false, []() -> bool { throw std::bad_alloc(); }), false);
}

// A library opened on first use: zlib, whose one function the binds below look up.
struct LazyZlibApi {
  // Filled in by the binder through resolveSymbols.
  const char* (*version)();
};
// These count how often each binder runs, so the test can see when LazyLibrary binds again.
int g_lazyZlibBinds = 0;
int g_lazyLackingBinds = 0;

// The first bind runs out of memory, the second is told so by the loader, the third binds.
bool bindLazyZlib(void* handle, LazyZlibApi& api, std::string& error) {
  if (++g_lazyZlibBinds == 1) throw std::bad_alloc();
  if (g_lazyZlibBinds == 2) {
    error = "libz.so.1: failed to map segment from shared object: Cannot allocate memory";
    return false;
  }
  // Looks up the named symbol in the opened library, stores it in api.version, and reports failure
  // through error.
  return vesk::resolveSymbols(handle, error, "zlibVersion", api.version);
}

bool bindLazyLacking(void* handle, LazyZlibApi& api, std::string& error) {
  ++g_lazyLackingBinds;
  // Asks for a symbol the library does not export, so binding fails and writes a message into
  // error.
  return vesk::resolveSymbols(handle, error, "veskNoSuchFunction", api.version);
}

// A try that ran out of memory says nothing of the library, and the next call tries again; a
// library that lacks a function is not tried again, and one that bound is not bound again.
TEST(LazyLibrary, OnlyATryThatRanOutOfMemoryIsTriedAgain) {
  // Three gets, three binds. The first get lets bad_alloc escape. The second returns null with the
  // loader's message, which reports a lack of memory. The third binds.
  vesk::LazyLibrary<LazyZlibApi> zlib("libz.so.1", &bindLazyZlib);
  EXPECT_THROW(zlib.get(), std::bad_alloc);
  std::string error;
  EXPECT_EQ(zlib.get(&error), nullptr);
  EXPECT_NE(error.find("Cannot allocate memory"), std::string::npos) << error;
  const LazyZlibApi* api = zlib.get(&error);
  ASSERT_NE(api, nullptr);
  // The real zlibVersion is called through the resolved pointer, and its result must start with
  // "1.".
  EXPECT_EQ(std::string(api->version()).substr(0, 2), "1.");
  // Once bound, get returns the same table without running the binder again.
  EXPECT_EQ(zlib.get(), api);
  EXPECT_EQ(g_lazyZlibBinds, 3);

  vesk::LazyLibrary<LazyZlibApi> lacking("libz.so.1", &bindLazyLacking);
  EXPECT_EQ(lacking.get(&error), nullptr);
  // The message names the absent function. After this, later gets return null at once without
  // binding again.
  EXPECT_NE(error.find("veskNoSuchFunction missing"), std::string::npos) << error;
  EXPECT_EQ(lacking.get(), nullptr);
  EXPECT_EQ(g_lazyLackingBinds, 1);
}

TEST(NameText, EscapesWhatCouldStartAKey) {
  // '=' becomes \3D and '\' becomes \5C, so a value cannot look like the start of a new key.
  // Commas and spaces are kept.
  EXPECT_EQ(vesk::escapeDnValue("a=b\\c, commonName=X"), "a\\3Db\\5Cc, commonName\\3DX");
  // An embedded NUL is written as \00.
  EXPECT_EQ(vesk::escapeDnValue(std::string("nul\0here", 8)), "nul\\00here");
  // Multibyte UTF-8 passes through unchanged.
  EXPECT_EQ(vesk::escapeDnValue("M\xC3\xBCller, Max"), "M\xC3\xBCller, Max");
}

TEST(NameText, OwnLongNames) {
  // Each OID is paired with the long name that attributeLongName must give for it.
  const std::vector<std::pair<const char*, const char*>> reserved{
      {"1.2.840.113549.1.9.1", "emailAddress"},
      {"2.5.4.1", "aliasedEntryName"},
      {"2.5.4.2", "knowldgeinformation"},
      {"2.5.4.3", "commonName"},
      {"2.5.4.4", "surname"},
      {"2.5.4.5", "serialNumber"},
      {"2.5.4.6", "countryName"},
      {"2.5.4.7", "localityName"},
      {"2.5.4.8", "stateOrProvinceName"},
      {"2.5.4.9", "streetAddress"},
      {"2.5.4.10", "organizationName"},
      {"2.5.4.11", "organizationalUnitName"},
      {"2.5.4.12", "title"},
      {"2.5.4.13", "description"},
      {"2.5.4.16", "postalAddress"},
      {"2.5.4.42", "givenName"},
      {"2.5.4.65", "pseudonym"},
      {"2.5.29.17", "subjectAltName"},
      {"2.5.29.18", "issuerAltName"},
      {"0.2.262.1.10.7.20", "nameDistinguisher"},
      {"2.5.4.45", "uniqueIdentifier"},
  };
  for (const auto& [oid, name] : reserved)
    EXPECT_EQ(vesk::attributeLongName(oid).value_or("<none>"), name) << oid;
  // An OID outside the table has no long name.
  EXPECT_FALSE(vesk::attributeLongName("1.3.6.1.4.1.99999.3").has_value());
}

}  // namespace
