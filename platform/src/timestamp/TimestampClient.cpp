// The RFC 3161 client of vesk/timestamp.h.

#include <vesk/timestamp.h>

#include "common/DerOf.h"
#include "common/Guard.h"
#include "common/OsslPtr.h"
#include "http/HttpClient.h"
#include "http/NetworkFailure.h"
#include "keystore/KeyStoreTrust.h"
#include "timestamp/TimestampAuthority.h"

#include <openssl/rand.h>
#include <openssl/ts.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace vesk {
namespace {

using TsReqPtr = OsslPtr<TS_REQ, TS_REQ_free>;
using TsMsgImprintPtr = OsslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TsVerifyCtxPtr = OsslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using Asn1IntegerPtr = OsslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;

// Returns a positive 63-bit nonce, or null when the random generator fails; request reports that
// as Argument.
Asn1IntegerPtr randomNonce() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return nullptr;
  bytes[0] &= 0x7F;  // positive, so the DER form has no sign byte to disagree about
  BignumPtr bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return Asn1IntegerPtr(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
}

// Builds a version 1 TimeStampReq with the imprint, its digest algorithm (parameters NULL), the
// nonce and certReq set. Any failing step yields an empty string, which request treats as an
// argument failure.
std::string buildQuery(int digestNid, const unsigned char* imprint, std::size_t len,
                       const ASN1_INTEGER* nonce) {
  TsReqPtr req(TS_REQ_new());
  TsMsgImprintPtr mi(TS_MSG_IMPRINT_new());
  X509AlgorPtr alg(X509_ALGOR_new());
  if (!req || !mi || !alg) return {};
  X509_ALGOR_set0(alg.get(), OBJ_nid2obj(digestNid), V_ASN1_NULL, nullptr);
  // The cast to int holds because request has already required the imprint length to equal the
  // digest size.
  if (!TS_MSG_IMPRINT_set_algo(mi.get(), alg.get()) ||
      !TS_MSG_IMPRINT_set_msg(mi.get(), const_cast<unsigned char*>(imprint), static_cast<int>(len)) ||
      !TS_REQ_set_version(req.get(), 1) || !TS_REQ_set_msg_imprint(req.get(), mi.get()) ||
      !TS_REQ_set_nonce(req.get(), nonce) || !TS_REQ_set_cert_req(req.get(), 1))
    return {};
  return derOf<std::string>(req.get(), i2d_TS_REQ);
}

// The outcome of a request, and the cause of its failure for the thread's network note.
struct Verdict {
  // The outcome is what requestTimestamp returns; `why` is only recorded for outcomes other than
  // Ok and Argument.
  TimestampOutcome outcome;
  std::string why;
};

// Builds a POST with the RFC 3161 query and reply media types, capped at kMaxTimestampAnswer.
// exchangeTimestampQuery overrides the cap and other fields afterwards.
HttpRequest queryRequest(const std::string& url, HttpFamily family, const std::string& query) {
  HttpRequest request;
  request.family = family;
  request.url = url;
  request.post = true;
  request.body = query;
  request.contentType = "application/timestamp-query";
  request.accept = "application/timestamp-reply";
  request.capacity = kMaxTimestampAnswer;
  return request;
}

// The steps run in this order: check the arguments, build the query, fetch the answer, parse it,
// check its status, compare it with the query, then judge the token's authority. `*out` is written
// only after every step has passed.
Verdict request(const std::string& url, int family, int digestNid, const unsigned char* imprint,
                std::size_t imprintLen, TimestampToken* out, const TimestampAnchor& anchor) {
  const EVP_MD* md = EVP_get_digestbynid(digestNid);
  // The imprint must be exactly one digest long, for example 32 bytes when digestNid names
  // SHA-256.
  if (url.empty() || !out || !imprint || !md || imprintLen != static_cast<size_t>(EVP_MD_get_size(md)))
    return {TimestampOutcome::Argument, {}};
  Asn1IntegerPtr nonce = randomNonce();
  if (!nonce) return {TimestampOutcome::Argument, {}};
  const std::string query = buildQuery(digestNid, imprint, imprintLen, nonce.get());
  if (query.empty()) return {TimestampOutcome::Argument, {}};

  HttpResponse answer =
      httpFetch(queryRequest(url, family == 1 ? HttpFamily::Ssl : HttpFamily::Plain, query));
  if (answer.outcome == HttpOutcome::TooLarge) return {TimestampOutcome::TooLarge, std::move(answer.error)};
  if (answer.outcome != HttpOutcome::Ok) return {TimestampOutcome::Transport, std::move(answer.error)};

  const unsigned char* p = reinterpret_cast<const unsigned char*>(answer.body.data());
  TsRespPtr resp(d2i_TS_RESP(nullptr, &p, static_cast<long>(answer.body.size())));
  // The parse must consume the whole body, so bytes trailing the TimeStampResp make the answer
  // Malformed.
  if (!resp || p != reinterpret_cast<const unsigned char*>(answer.body.data()) + answer.body.size())
    return {TimestampOutcome::Malformed, "the answer is not a timestamp answer (no TimeStampResp)"};
  const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get())));
  // Only granted and grantedWithMods pass. Any other status is refused, and its number goes into
  // the failure note.
  if (status != TS_STATUS_GRANTED && status != TS_STATUS_GRANTED_WITH_MODS)
    return {TimestampOutcome::Refused,
            "the authority did not grant a timestamp (status " + std::to_string(status) + ")"};
  PKCS7* token = TS_RESP_get_token(resp.get());
  TS_TST_INFO* info = TS_RESP_get_tst_info(resp.get());
  if (!token || !info || !PKCS7_type_is_signed(token))
    return {TimestampOutcome::Malformed, "the answer is granted but holds no signed timestamp token"};

  // Imprint and nonce by OpenSSL's own comparison, from the request as sent; the signature below.
  const unsigned char* q = reinterpret_cast<const unsigned char*>(query.data());
  // Re-parsing the query as sent gives the verify context the exact imprint and nonce. The flags
  // replace its defaults, so OpenSSL checks only the version, imprint and nonce here, and
  // judgeTimestampToken checks the signature.
  TsReqPtr sent(d2i_TS_REQ(nullptr, &q, static_cast<long>(query.size())));
  TsVerifyCtxPtr ctx(sent ? TS_REQ_to_TS_VERIFY_CTX(sent.get(), nullptr) : nullptr);
  if (!ctx) return {TimestampOutcome::Malformed, "the request could not be compared with the answer"};
  TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_IMPRINT | TS_VFY_NONCE);
  if (TS_RESP_verify_response(ctx.get(), resp.get()) != 1)
    return {TimestampOutcome::Mismatch, "the token is for another imprint or nonce than the ones sent"};

  TrustStorePtr store;
  // Without a required anchor the store stays null, and judgeTimestampToken then skips the
  // anchoring step. Family 1 anchors in the CA directory; any other family uses the key store.
  if (anchor.required) store = family == 1 ? directoryTrustStore(anchor.caDirectory) : keyStoreTrustStore();
  Der tokenDer = derOf(token, i2d_PKCS7);
  if (tokenDer.empty() || tokenDer.size() > static_cast<size_t>(INT_MAX))
    return {TimestampOutcome::Malformed, "the token could not be encoded"};
  X509Ptr signer;
  // NotAuthority and NotValidAtTime are both reported as BadSignature, each with its own note. The
  // default branch is the one that NotValidAtTime reaches.
  switch (judgeTimestampToken(tokenDer.data(), static_cast<int>(tokenDer.size()), store.get(), &signer)) {
    case AuthorityVerdict::Ok:
      break;
    case AuthorityVerdict::Malformed:
      return {TimestampOutcome::Malformed, "the token is not one signed TSTInfo with a time"};
    case AuthorityVerdict::Untrusted:
      return {TimestampOutcome::Untrusted,
              "the token's authority does not chain to a trust anchor of the store"};
    case AuthorityVerdict::Signature:
      return {TimestampOutcome::BadSignature,
              "the token's signature does not verify with the certificate it names"};
    case AuthorityVerdict::NotAuthority:
      return {TimestampOutcome::BadSignature, "the token's signer is no timestamping authority"};
    case AuthorityVerdict::Unsupported:
      return {TimestampOutcome::Unsupported,
              "the token's signature is of a key or digest algorithm that no signature is verified with"};
    default:
      return {TimestampOutcome::BadSignature, "the token's signer was not valid at the token's time"};
  }

  // The response is the whole answer body, the token is its DER re-encoding, and the signer is the
  // authority's certificate that the judgement handed back.
  const auto* body = reinterpret_cast<const unsigned char*>(answer.body.data());
  out->response.assign(body, body + answer.body.size());
  out->token = std::move(tokenDer);
  out->signer = derOf(signer.get(), i2d_X509);
  const std::optional<time_t> gen = timestampTime(TS_TST_INFO_get_time(info));
  // judgeTimestampToken has already refused a token without a genTime. VESK_TIME_ABSENT therefore
  // appears only if the second conversion fails.
  out->genTime = gen ? static_cast<vesk_time>(*gen) : VESK_TIME_ABSENT;
  return {TimestampOutcome::Ok, {}};
}

}  // namespace

// The network note is reset before any work begins. Argument failures are never recorded as
// network failures. If the request does not return normally, the guard answers Malformed.
TimestampOutcome requestTimestamp(const std::string& url, int family, int digestNid,
                                  const unsigned char* imprint, std::size_t imprintLen, TimestampToken* out,
                                  const TimestampAnchor& anchor) {
  beginNetworkStep();
  return guarded<TimestampOutcome>(TimestampOutcome::Malformed, [&] {
    const Verdict verdict = request(url, family, digestNid, imprint, imprintLen, out, anchor);
    if (verdict.outcome != TimestampOutcome::Ok && verdict.outcome != TimestampOutcome::Argument)
      noteNetworkFailure("timestamp request to", url, verdict.why);
    return verdict.outcome;
  });
}

// Sends a ready-made query over the plain transport, with the caller's timeout and cap, direct and
// without following redirects. The answer is returned raw, without being parsed or judged.
bool exchangeTimestampQuery(const std::string& url, const std::string& query, unsigned int timeoutMs,
                            std::size_t capacity, std::string* answer, std::string* failure) {
  beginNetworkStep();
  return guarded(false, [&] {
    // Null outputs fail at once, and nothing is recorded in the network note.
    if (!answer || !failure) return false;
    answer->clear();
    failure->clear();
    HttpRequest request = queryRequest(url, HttpFamily::Plain, query);
    request.capacity = capacity;
    request.timeoutMs = timeoutMs;
    request.direct = true;
    request.followRedirects = false;
    HttpResponse response = httpFetch(request);
    // On failure `*answer` stays empty, and `*failure` holds the transport's error text, which is
    // also recorded in the note.
    if (response.outcome != HttpOutcome::Ok) {
      noteNetworkFailure("timestamp request to", url, response.error);
      *failure = std::move(response.error);
      return false;
    }
    answer->swap(response.body);
    return true;
  });
}

}  // namespace vesk
