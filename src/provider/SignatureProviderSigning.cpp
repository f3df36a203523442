// Document signing: the validity gate, the timestamp server, the choice of the signing call by
// family and kind, the timestamp signer of a timestamped PDF signature, the DSS step after it.

#include <veskapi/core/SignatureProvider.h>

#include <veskapi/core/CertRaw.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignHashResult.h>
#include <veskapi/core/SignSession.h>
#include <veskapi/core/SignatureDescriptor.h>
#include <veskapi/core/SignatureFormField.h>
#include <veskapi/core/SigningDateTexts.h>

#include <vesk/rawkey.h>
#include <vesk/signing.h>

#include "cert/DnValue.h"
#include "foundation/Log.h"
#include "foundation/PinnedFile.h"
#include "foundation/ReplaceFile.h"
#include "provider/PlatformFailure.h"
#include "provider/VisibleSignatureContent.h"

#include <exception>
#include <string>
#include <vector>

namespace veskapi::core {
namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

// What the signing calls receive of a session: its handle and its chain.
struct SessionArguments {
  void* handle = nullptr;
  const vesk_chain_entry* chain = nullptr;
  int chainSize = 0;
};

// An open session gives its handle; a given session, open or not, gives its chain entries (which
// have the platform's chain-entry layout).
SessionArguments sessionArguments(CSignSession* session, const log4cxx::LoggerPtr& logger) {
  SessionArguments out;
  if (!session) return out;
  if (session->isSessionOpen()) {
    VLOG_DEBUG(logger, "using existing sign session");
    out.handle = session->getSessionHandle();
  }
  static_assert(sizeof(CertificateChainEntry) == sizeof(vesk_chain_entry), "chain entry layouts differ");
  out.chain = reinterpret_cast<const vesk_chain_entry*>(session->getCertificateChainList());
  out.chainSize = out.chain ? session->getCertificateChainListSize() : 0;
  return out;
}

// The raw PKCS#1 road of the SSL family: the digest held by the input file, signed by the key of the
// session, the signature value written whole to the output.
int signDigestFile(const wxString& inFile, const wxString& outFile, const CSignatureDescriptor& descriptor,
                   void* x509, void* session, const log4cxx::LoggerPtr& logger) {
  // Replacing the digest with its own signature would lose the input.
  if (detail::sameFile(utf8(inFile), utf8(outFile))) {
    VLOG_ERROR(logger, "SignHashRawSSL: the output names the digest file: " << outFile);
    return SIGN_FATAL;
  }
  CSignHashInput digest;
  if (!digest.LoadFromFile(inFile, descriptor.getSignatureHashAlgo())) {
    VLOG_ERROR(logger, "SignHashRawSLL == NULL");
    return SIGN_FATAL;
  }
  // Before the key signs: a card may ask for its PIN for a signature that could never be saved.
  if (!detail::writableTarget(outFile)) {
    VLOG_ERROR(logger, "SignHashRawSSL: the output cannot be written: " << outFile);
    return SIGN_FATAL;
  }
  VLOG_INFO(logger, "calling SignHashRawSSL");
  std::vector<unsigned char> output(VESK_RAW_OUTPUT_CAPACITY);
  unsigned int length = 0;
  const int code =
      SignHashRawSSL(digest.GetDataValue(), digest.GetDataSize(), output.data(), &length, x509, session,
                     digest.GetHashAlgorithm(), descriptor.isRASSignatuePadding() ? 1 : 0);
  if (code != 0) return code;
  CSignHashResult signature;
  if (length <= output.size()) signature.AssignData(output.data(), length);
  if (!signature.SaveToFile(outFile)) {
    VLOG_ERROR(logger, "SignHashRawSSL: error on save file: " << outFile);
    return SIGN_FATAL;
  }
  return SIGN_OK;
}

}  // namespace

CSignatureStatus CSignatureProvider::SignDocument(wxString inFile, wxString outFile,
                                                  CSignatureDescriptor* descriptor, CCertRaw* signer,
                                                  CSignSession* session) {
  VLOG_INFO(m_logger, "entering SignDocument");
  const wxDateTime now = wxDateTime::Now();
  SetTimeStampSignCert(nullptr);
  auto leave = [&](CSignatureStatus status) {
    VLOG_INFO(m_logger, "leaving SignDocument, result = " << status.getErrorDescription() << "\n");
    return status;
  };
  if (!descriptor || !signer) {
    VLOG_ERROR(m_logger, "SignDocument needs a signature descriptor and a signer certificate");
    return leave(statusOf(SIGN_FATAL));
  }

  wxString reason;
  if (!signer->isValidSigningTime(now, &reason)) {
    CSignatureStatus status = statusOf(SIGN_CERT_NOT_VALID);
    detail::appendToDescription(status, reason);
    return leave(status);
  }

  const bool ssl = signFamily() != SignFamily::Plain;
  const std::string tsUrl = descriptor->isTimestampedSignature() ? utf8(descriptor->getTimestampURL()) : "";
  const char* ts = descriptor->isTimestampedSignature() ? tsUrl.c_str() : nullptr;
  if (ssl) {
    VLOG_DEBUG(m_logger, "before setTsServerUrlSSL: " << wxString::FromUTF8(tsUrl.c_str()));
    setTsServerUrlSSL(ts);
    VLOG_DEBUG(m_logger, "after setTsServerUrlSSL");
  } else {
    setTsServerUrl(ts);
    m_plainTimestampServer = tsUrl;
  }
  // The process-wide setting above is another thread's as soon as it is made: the signing call
  // takes this provider's server, and the store its authority must chain to, with it.
  const vesk::CallTimestampServer callServer(ssl ? 1 : 0, tsUrl, ssl ? utf8(getCApath()) : std::string());

  const SessionArguments s = sessionArguments(session, m_logger);

  // The signature and the DSS data after it are made on one version of the input; a call that
  // signs over its input waits for any other call writing that file, and holds it until it ends.
  const detail::PinnedFile version(inFile, outFile);
  if (version.error()) return leave(statusOf(version.error()));

  const std::string in = utf8(inFile);
  const std::string out = utf8(outFile);
  std::vector<unsigned char> token(VESK_TOKEN_CAPACITY);
  uint32_t tokenLen = 0;
  const int properties = descriptor->getProperties();
  const int hash = descriptor->getSignatureHashAlgo();
  const int lock = descriptor->getLockAfterSignLockAction();
  void* x509 = signer->getSSLx509Cert();
  const int signerId = signer->getCryptoApiID();
  const bool pdf = (properties & SP_EMBEDDED) != 0;

  int code = SIGN_OK;
  try {
    if (pdf) {
      const std::string reasonText = utf8(descriptor->getReason());
      const std::string location = utf8(descriptor->getLocation());
      // /Name as the certificate holds its common name, which the signer-name check compares with.
      const std::string name = utf8(detail::dnValueAsHeld(signer->getDisplayname()));
      const CSignatureFormField* layout = descriptor->getFormfields();
      if ((properties & SP_VISIBLE) && layout && layout->getSignature()) {
        const int page = detail::pdfPageArgument(*descriptor);
        detail::VisibleSignatureContent content =
            detail::visibleSignatureContent(layout, descriptor, signer, now);
        const int anchor = descriptor->getFormfieldAnchor();
        const int x = descriptor->getFormfieldXOrigin(), y = descriptor->getFormfieldYOrigin();
        const int w = descriptor->getFormfieldBoxWidth(), h = descriptor->getFormfieldBoxHeight();
        const int layers = descriptor->isShowAdobeLayer() ? 1 : 0;
        const int png = descriptor->isIgnorePNGTransparency() ? 1 : 0;
        code =
            ssl ? SignPDFDocumentVisibleSSL2008(
                      in.c_str(), out.c_str(), page, anchor, x, y, w, h, 0, reasonText.c_str(),
                      location.c_str(), name.c_str(), content.signingTime, x509, s.handle, layers,
                      content.backgroundFlag, content.backgroundText, content.recordArray(),
                      content.recordCount(), hash, s.chain, s.chainSize, token.data(), &tokenLen, lock, png)
                : SignPDFDocumentVisible2008(
                      in.c_str(), out.c_str(), page, anchor, x, y, w, h, signerId, 0, reasonText.c_str(),
                      location.c_str(), name.c_str(), content.signingTime, s.handle, layers,
                      content.backgroundFlag, content.backgroundText, content.recordArray(),
                      content.recordCount(), hash, s.chain, s.chainSize, token.data(), &tokenLen, lock, png);
        if (code == SIGN_OK) detail::logAppearanceNote(m_logger, "SignDocument");
      } else {
        char date[kPdfDateTextSize] = {};
        buildPDFSigningDateTimeChr(date, now);
        VLOG_DEBUG(m_logger, "creating an invisible signature object");
        code = ssl ? SignPDFDocumentSSL2008(in.c_str(), out.c_str(), reasonText.c_str(), location.c_str(),
                                            name.c_str(), date, x509, s.handle, hash, s.chain, s.chainSize,
                                            token.data(), &tokenLen, lock)
                   : SignPDFDocument2008(in.c_str(), out.c_str(), signerId, reasonText.c_str(),
                                         location.c_str(), name.c_str(), date, s.handle, hash, s.chain,
                                         s.chainSize, token.data(), &tokenLen, lock);
      }
    } else if (properties & SP_TIFF_EMBEDDED) {
      VLOG_INFO(m_logger, "create a embedded tiff signature(s)");
      VLOG_INFO(m_logger, (ssl ? "calling SignTIFFDocumentSSL" : "calling SignTIFFDocument"));
      code = ssl ? SignTIFFDocumentSSL(in.c_str(), out.c_str(), nullptr, x509, s.handle, hash, s.chain,
                                       s.chainSize)
                 : SignTIFFDocument(in.c_str(), out.c_str(), signerId, nullptr, s.handle, hash, s.chain,
                                    s.chainSize);
    } else if (properties & SP_ENVELOPED) {
      VLOG_INFO(m_logger, "create a detached signature - aka S/MIME aka PKCS#7-Style P7M");
      VLOG_INFO(m_logger,
                (ssl ? "calling SignDocumentEnvelopedSSL2008" : "calling SignDocumentEnveloped2008"));
      code = ssl ? SignDocumentEnvelopedSSL2008(in.c_str(), out.c_str(), x509, s.handle, hash, s.chain,
                                                s.chainSize)
                 : SignDocumentEnveloped2008(in.c_str(), out.c_str(), signerId, s.handle, hash, s.chain,
                                             s.chainSize);
    } else if (properties != SP_DIGEST) {
      VLOG_INFO(m_logger, "create a detached signature - aka S/MIME aka PKCS#7-Style");
      VLOG_INFO(m_logger, (ssl ? "calling SignDocumentDetachedSSL2008" : "calling SignDocumentDetached2008"));
      code = ssl ? SignDocumentDetachedSSL2008(in.c_str(), out.c_str(), x509, s.handle, hash, s.chain,
                                               s.chainSize)
                 : SignDocumentDetached2008(in.c_str(), out.c_str(), signerId, s.handle, hash, s.chain,
                                            s.chainSize);
    } else {
      VLOG_INFO(m_logger, "create a digest signature - aka PKCS#1-Style");
      if (ssl) {
        code = signDigestFile(inFile, outFile, *descriptor, x509, s.handle, m_logger);
      } else {
        VLOG_ERROR(m_logger, "SignHashRaw not implemented");
        code = SIGN_FATAL;
      }
    }
  } catch (const std::exception& e) {
    // Only the library's signing calls are guarded; the raw road, like SignHash, lets its
    // exceptions reach the caller.
    if (properties == SP_DIGEST) throw;
    VLOG_FATAL(m_logger, "fatal execution error occured on processing document "
                             << inFile << " -> " << wxString::FromUTF8(e.what()));
    code = SIGN_FATAL;
  } catch (...) {
    if (properties == SP_DIGEST) throw;
    VLOG_FATAL(m_logger, "fatal execution error occured on processing document " << inFile);
    code = SIGN_FATAL;
  }

  if (code == SIGN_OK && descriptor->isTimestampedSignature() && tokenLen != 0) {
    CPkcs7info parsed(token.data(), tokenLen, ssl, getCApath());
    if (parsed.getError() == 0 && parsed.isTimeStamp()) SetTimeStampSignCert(parsed.getSignerCert(0));
  }
  if (code == SIGN_OK && pdf && IsAddDSSInformationToPDF())
    return leave(appendDSSAfterSigning(outFile, signer, session, descriptor, now));
  CSignatureStatus status = statusOf(code);
  // A code of the platform's signing call carries its reason when a card, the signature's check or
  // the timestamp server gave one, after why the session given did not open.
  detail::addSessionFailure(status, m_logger, "SignDocument", session);
  detail::addSigningFailure(status, m_logger, "SignDocument");
  detail::addDrawingFailure(status, m_logger, "SignDocument");
  return leave(status);
}

}  // namespace veskapi::core
