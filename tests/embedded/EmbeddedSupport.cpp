/*
 * Makes, once per process, the signed PDFs of make-embedded.sh and the framed PDFs of
 * frame-pdfs.py over the loopback peer's PKI, each handed to the peer's keptForPort with a key
 * over the scripts and the peer's certificates. pdfsig is run on those documents and its printed
 * lines are read into per-signature verdicts. EmbeddedFixture configures a provider and
 * descriptor, keeps every input alive, and checks documents through them; outcomeOf reads a result
 * both from its items and from its report, loosening the form comparison for the kinds of item the
 * writer form shows differently.
 */
#include "embedded/EmbeddedSupport.h"

#include <veskapi/core/SignatureInfoItem.h>
#include <veskapi/core/VerificationTypes.h>

#include "support/RevocationPeer.h"
#include "support/TestPki.h"
#include "support/TestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace embedded {

namespace {

// VESKAPI_TEST_SOURCE_DIR comes from the build; the trailing slash lets script names be appended
// directly.
const std::string kPki = std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/";

// What make-embedded.sh's documents are made of.
std::string embeddedKey(testutil::RevocationPeer& peer) {
  // The '\0' separators keep piece boundaries in the key: "ab" + "c" and "a" + "bc" would
  // otherwise give the same text. Changing either script or any of the three certificates changes
  // the key.
  return testutil::textKey(testutil::readFile(kPki + "make-embedded.sh") + '\0' +
                           testutil::readFile(kPki + "make-pdfs.sh") + '\0' + peer.der("root") + '\0' +
                           peer.der("inter") + '\0' + peer.der("signer"));
}

}  // namespace

const std::string& pdfDir() {
  // make-embedded.sh signs over the peer's PKI, so its documents are made for the peer's port,
  // and kept for it: every suite runs in a process of its own.
  static const std::string dir = [] {
    testutil::RevocationPeer& peer = testutil::revocationPeer();
    const std::string pki = kPki;
    const std::string key = embeddedKey(peer);
    return peer.keptForPort("embedded", key, [&](const std::string& out) {
      // PDF_PKI_DIR points the script at the peer's PKI folder.
      testutil::ScopedEnv pkiDir("PDF_PKI_DIR", peer.pkiDir().c_str());
      std::string log;
      // `run` yields the script's exit status; the collected log is printed only when it fails,
      // and false reports the failure to keptForPort.
      if (testutil::run({"bash", pki + "make-embedded.sh", out}, &log) == 0) return true;
      std::fprintf(stderr, "make-embedded.sh failed:\n%s\n", log.c_str());
      return false;
    });
  }();
  return dir;
}

std::string pdf(const std::string& name) { return pdfDir() + "/" + name; }

const std::string& framePdfDir() {
  static const std::string dir = [] {
    testutil::RevocationPeer& peer = testutil::revocationPeer();
    // Calls pdfDir first so the signed PDFs exist before frame-pdfs.py reads them.
    const std::string in = pdfDir();
    // Chains embeddedKey in, so the framed documents follow any change to the signed ones as well
    // as to frame-pdfs.py.
    const std::string key =
        testutil::textKey(testutil::readFile(kPki + "frame-pdfs.py") + '\0' + embeddedKey(peer));
    return peer.keptForPort("frames", key, [&](const std::string& out) {
      std::string log;
      if (testutil::run({"/usr/bin/python3", kPki + "frame-pdfs.py", in, out}, &log) == 0) return true;
      std::fprintf(stderr, "frame-pdfs.py failed:\n%s\n", log.c_str());
      return false;
    });
  }();
  return dir;
}

std::string framePdf(const std::string& name) { return framePdfDir() + "/" + name; }

namespace {

std::string pdfsigOutput(const std::string& file) {
  std::string out;
  // The paths reach the shell as $1 and $2 ("sh" is $0), never spliced into the command text;
  // "sql:" selects NSS's SQLite database, and 2>&1 puts pdfsig's errors into the same output.
  testutil::run({"sh", "-c", "exec pdfsig -nssdir \"sql:$1\" \"$2\" 2>&1", "sh", pdfDir() + "/nssdb", file},
                &out);
  return out;
}

}  // namespace

std::vector<std::optional<bool>> pdfsigIntegrity(const std::string& file, std::string* output) {
  const std::string out = pdfsigOutput(file);
  std::vector<std::optional<bool>> verdicts;
  std::istringstream lines(out);
  const std::string mark = "Signature Validation: ";
  // Only lines holding the mark count, one verdict each in the order pdfsig prints them; other
  // lines are skipped.
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    const std::string verdict = line.substr(at + mark.size());
    if (verdict == "Signature is Valid.")
      verdicts.emplace_back(true);
    else if (verdict == "Digest Mismatch." || verdict == "Signature is Invalid.")
      verdicts.emplace_back(false);
    else
      verdicts.emplace_back(std::nullopt);
  }
  // The output is handed back only when a place for it was given.
  if (output) *output = out;
  return verdicts;
}

std::vector<bool> pdfsigWholeDocument(const std::string& file, std::string* output) {
  const std::string out = pdfsigOutput(file);
  std::vector<bool> opinions;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Matches whole lines, leading spaces included; any other line is ignored.
    if (line == "  - Total document signed")
      opinions.push_back(true);
    else if (line == "  - Not total document signed")
      opinions.push_back(false);
  }
  if (output) *output = out;
  return opinions;
}

bool logged(const testutil::LogLines& log, const std::string& text) {
  for (const std::string& line : log.texts())
    if (line == text) return true;
  return false;
}

// Sets the same descriptor as the concurrent test's Checker; the resolver is a member declared
// before the provider, so it outlives the provider.
void EmbeddedFixture::configure(bool ssl) {
  descriptor.setSSLActive(ssl);
  descriptor.setSslCaPath(wx(stores.caDir()));
  descriptor.setVerificationModel(veskapi::core::SHELL_MODEL);
  descriptor.setVerificationMethod(veskapi::core::OCSP_CHECK);
  descriptor.setURL(wx(testutil::revocationPeer().url("/ocsp")));
  descriptor.setVerificationObject(kAllSteps);
  provider.AttachErrorCodeResolver(&resolver);
}

veskapi::core::CInputDescriptor* EmbeddedFixture::input(const std::string& file,
                                                        const std::string& signatureFile) {
  // unique_ptr keeps each input at a fixed address while the vector grows, so earlier results can
  // still borrow theirs.
  inputs.push_back(std::make_unique<veskapi::core::CInputDescriptor>(wx(file), wx(signatureFile)));
  return inputs.back().get();
}

Result EmbeddedFixture::checkAll(const std::string& file, veskapi::core::IProgressMonitor* monitor) {
  // File names are relative to pdfDir(), whose first call makes the documents.
  return Result(provider.CheckEmbeddedSignatures(input(pdf(file)), &descriptor, monitor));
}

Result EmbeddedFixture::checkOne(const std::string& file, int index,
                                 veskapi::core::IProgressMonitor* monitor) {
  return Result(provider.CheckEmbeddedSignature(input(pdf(file)), index, &descriptor, monitor));
}

std::string hexCode(unsigned int code) {
  char text[16];
  // "0x" and at most eight hex digits fit the buffer; digits are upper case and unpadded, so 0
  // gives "0x0" and 0x80000001 gives "0x80000001".
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

// `allowed` is taken by value, so the differences added below stay local to this call.
Outcome outcomeOf(veskapi::core::CVerificationResult& result, testutil::FormDifferences allowed) {
  Outcome outcome;
  bool codeOnly = false;
  bool pkcs1 = false;
  bool noSigner = false;
  wxList* items = result.getResults();
  for (wxList::compatibility_iterator node = items->GetFirst(); node; node = node->GetNext()) {
    auto* item = static_cast<veskapi::core::CVerificationResultItem*>(node->GetData());
    outcome.items.push_back(item);
    outcome.positions.push_back(item->getSignaturIndex());
    outcome.detailed.push_back(item->hasSignature());
    // Each flag is set once any item has that kind, and then loosens the comparison for the whole
    // report.
    codeOnly = codeOnly || !item->hasSignature();
    noSigner = noSigner || (item->hasSignature() && !item->getCertificate());
    pkcs1 = pkcs1 || (item->getSI() && item->getSI()->getSigType() == veskapi::core::SIGKIND_PDF_PKCS1);
  }
  // The writer form leaves out the empty record elements of an item without record, and names
  // no issuers of a PKCS#1 signer; without signer certificate the text form has no issuer and the
  // writer form no chain.
  if (codeOnly) {
    allowed.absentFromWriterForm("/verification/signatures/signature/details");
    allowed.absentFromWriterForm("/verification/signatures/signature/certchain");
  }
  if (pkcs1) allowed.absentFromWriterForm("/verification/signatures/signature/certchain/cacerts");
  if (noSigner) {
    allowed.absentFromTextForm("/verification/signatures/signature/details/issuer");
    allowed.absentFromWriterForm("/verification/signatures/signature/certchain");
  }
  outcome.root = agreeingForms(result, allowed);
  // Codes come from the report's signature elements in their order; an element without
  // status/resultcode is recorded as "(none)".
  if (const testutil::XmlElement* signatures = outcome.root.find("signatures")) {
    for (const testutil::XmlElement& s : signatures->children) {
      const testutil::XmlElement* code = s.find("status/resultcode");
      outcome.codes.push_back(code ? code->text : std::string("(none)"));
    }
  }
  return outcome;
}

}  // namespace embedded
