// Detached and enveloping CMS files of both families, and the families' timestamp servers: the
// process-wide setters and the server of one thread's calls.

#include "cms/CmsSigner.h"
#include "common/Guard.h"
#include "common/ProcessSettings.h"
#include "files/FdIo.h"
#include "files/FileVersions.h"
#include "files/OutputFile.h"
#include "files/RegularFile.h"
#include "signing/KeySigning.h"
#include "signing/SigningKey.h"

#include <vesk/signing.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

// A null URL is handed on as the empty string; whenever setTimestampServer refuses the value, the
// caller gets VESK_E_ARGUMENT.
int setServer(HttpFamily family, const char* url) {
  return setTimestampServer(family, url ? url : "") ? VESK_OK : VESK_E_ARGUMENT;
}

// Every refusal that needs no key comes before the key signs. The input is digested once through
// one descriptor, then signed. The output is created only after signing succeeds, so a failed
// signature never creates or truncates it. It becomes visible only through the final commit.
int signFile(const char* input, const char* output, bool enveloping, const SigningKey& key) {
  if (!input || !*input || !output || !*output) return VESK_E_ARGUMENT;
  // One version of the input throughout, held for writing when the output goes over it.
  const ScopedVersion version(input, output);
  if (const int code = version.error()) return code;
  // One descriptor for the digest and the enveloped copy: both are of the same file.
  const UniqueFd in = openRegularFile(input);
  if (!in.valid()) return VESK_SIGN_E_INPUT;
  // A detached CMS holds no content, so writing it over its input would leave a signature without
  // the file it signs. An enveloping output may replace its input because the content is copied
  // from the descriptor already open.
  if (!enveloping && sameFile(input, output)) return VESK_SIGN_E_OUTPUT;
  // Before the key signs: a card may ask for its PIN, and a timestamp server be asked, for an
  // output that could never be written.
  if (!writableOutput(output)) return VESK_SIGN_E_OUTPUT;
  std::string digest;
  unsigned long long size = 0;
  // The size read here is what writeEnveloping later copies, so the enveloped content is exactly
  // the bytes that were digested.
  if (!digestFile(in.get(), key.md, &digest, &size)) return VESK_SIGN_E_INPUT;
  CmsSignResult result;
  // A nonzero code from cmsCode returns before any output exists.
  if (const int code = cmsCode(signDetached(key.request(true), digest, &result))) return code;
  std::optional<OutputFile> out = OutputFile::create(output);
  if (!out) return VESK_SIGN_E_OUTPUT;
  bool written = false;
  if (enveloping) {
    // The same descriptor and size feed the copy, so the bytes enveloped are the bytes the
    // signature covers.
    written = writeEnveloping(result.der, in.get(), size, out->fd());
  } else {
    written = writeAll(out->fd(), result.der.data(), result.der.size());
  }
  // The enveloping write also reads the input, and its failure is reported as an input fault.
  if (!written) return enveloping ? VESK_SIGN_E_INPUT : VESK_SIGN_E_OUTPUT;
  return out->commitOr(VESK_SIGN_E_OUTPUT);
}

// A nonzero code from `find` is returned unchanged and the file is never opened. guarded supplies
// VESK_E_INTERNAL as its fallback for the whole lookup and signing.
template <typename Find>
int signWith(const char* input, const char* output, bool enveloping, Find&& find) {
  return guarded<int>(VESK_E_INTERNAL, [&]() -> int {
    SigningKey key;
    if (const int code = find(&key)) return code;
    return signFile(input, output, enveloping, key);
  });
}

}  // namespace

// Not run through guarded here, so exceptions from signFile pass to the caller.
int signDetachedWithKey(const char* input, const char* output, const SigningKey& key) {
  return signFile(input, output, false, key);
}

// Any family other than 1 is taken as the plain family. The thread's previous setting is kept so
// the destructor can put it back, which makes nested objects restore correctly only when destroyed
// in reverse order.
CallTimestampServer::CallTimestampServer(int family, const std::string& url, const std::string& caDirectory)
    : m_family(family == 1 ? 1 : 0) {
  std::optional<CallTimestamp> previous = exchangeCallTimestamp(
      m_family == 1 ? HttpFamily::Ssl : HttpFamily::Plain, CallTimestamp{url, caDirectory});
  if (previous) {
    m_hadPrevious = true;
    m_previousUrl = std::move(previous->url);
    m_previousCaDirectory = std::move(previous->caDirectory);
  }
}

CallTimestampServer::~CallTimestampServer() {
  std::optional<CallTimestamp> previous;
  // When there was no earlier setting, nothing is handed back to exchangeCallTimestamp.
  if (m_hadPrevious) previous = CallTimestamp{m_previousUrl, m_previousCaDirectory};
  exchangeCallTimestamp(m_family == 1 ? HttpFamily::Ssl : HttpFamily::Plain, std::move(previous));
}

}  // namespace vesk

using vesk::SigningKey;

extern "C" int setTsServerUrl(const char* url) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::setServer(vesk::HttpFamily::Plain, url); });
}

extern "C" int setTsServerUrlSSL(const char* url) {
  return vesk::guarded<int>(VESK_E_INTERNAL, [&] { return vesk::setServer(vesk::HttpFamily::Ssl, url); });
}

// Each of the four signing entry points differs only in whether the output envelops the content
// and in how the key is found: by signer id for the plain family, by signer pointer for the SSL
// family.
extern "C" int SignDocumentEnveloped2008(const char* input, const char* output, int signerId, void* session,
                                         int hash, const vesk_chain_entry* chain, int chainSize) {
  return vesk::signWith(input, output, true, [&](SigningKey* key) {
    return vesk::plainSigningKey(signerId, session, hash, chain, chainSize, key);
  });
}

extern "C" int SignDocumentEnvelopedSSL2008(const char* input, const char* output, void* signer,
                                            void* session, int hash, const vesk_chain_entry* chain,
                                            int chainSize) {
  return vesk::signWith(input, output, true, [&](SigningKey* key) {
    return vesk::sslSigningKey(signer, session, hash, chain, chainSize, key);
  });
}

extern "C" int SignDocumentDetached2008(const char* input, const char* output, int signerId, void* session,
                                        int hash, const vesk_chain_entry* chain, int chainSize) {
  return vesk::signWith(input, output, false, [&](SigningKey* key) {
    return vesk::plainSigningKey(signerId, session, hash, chain, chainSize, key);
  });
}

extern "C" int SignDocumentDetachedSSL2008(const char* input, const char* output, void* signer, void* session,
                                           int hash, const vesk_chain_entry* chain, int chainSize) {
  return vesk::signWith(input, output, false, [&](SigningKey* key) {
    return vesk::sslSigningKey(signer, session, hash, chain, chainSize, key);
  });
}
