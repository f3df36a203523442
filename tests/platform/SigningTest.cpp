// The signing family: detached, enveloping, TIFF and PDF signatures of both families, judged by
// what openssl, pdfsig, qpdf, tiffinfo and tiff-sign.py make of the outputs; signature timestamps from the
// loopback authority and its refusals; atomic outputs and their modes; read-only form fields.

#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/tiff.h>

#include "support/RevocationPeer.h"
#include "support/TestCms.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestTokens.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using testutil::ActiveKeyStore;
using testutil::fileExists;
using testutil::keyFileOf;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::qpdfCheck;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using testutil::Family;
// Selects which signing call signFile makes for a family.
enum class Kind { Detached, Enveloping, Pdf };

// The signer's key store (my/ holds signer.p12 without password) and a session on it.
class Signer {
 public:
  // The key file goes into the store before OpenSignSession(0) runs, so the session can find it.
  Signer() {
    m_store.addKeyFile("signer.p12", keyFileOf("signer"));
    const std::string der = pkiDer("signer");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 moves p forward and gives null for bad DER; a null certificate reaches the ssl
    // calls as it is.
    m_cert.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // m_chainDer is filled completely before any pointer into it is taken; a later push_back could
    // move the strings and leave m_chain pointing at old buffers.
    for (const char* name : {"inter", "root"}) m_chainDer.push_back(pkiDer(name));
    for (const std::string& d : m_chainDer)
      m_chain.push_back(
          {reinterpret_cast<const unsigned char*>(d.data()), static_cast<uint32_t>(d.size()), 0});
    // Opened last, once the key store holds the key; it may be null, which the destructor checks.
    m_session = OpenSignSession(0);
  }
  ~Signer() {
    if (m_session) CloseSignSession(m_session);
  }
  X509* cert() const { return m_cert.get(); }
  void* session() const { return m_session; }
  ActiveKeyStore& store() { return m_store; }
  const vesk_chain_entry* chain() const { return m_chain.data(); }
  int chainSize() const { return static_cast<int>(m_chain.size()); }

 private:
  ActiveKeyStore m_store;
  // Owns the decoded certificate and frees it with X509_free.
  std::unique_ptr<X509, decltype(&X509_free)> m_cert{nullptr, X509_free};
  std::vector<std::string> m_chainDer;
  // Each entry points into a string of m_chainDer, so the two vectors must not change after the
  // constructor.
  std::vector<vesk_chain_entry> m_chain;
  // Null until the constructor opens a session, so a failed open is not closed.
  void* m_session = nullptr;
};

// Buffer for a timestamp token that the PDF calls hand out; length stays 0 when no token comes
// back.
struct Token {
  unsigned char bytes[VESK_TOKEN_CAPACITY];
  uint32_t length = 0;
};

// Dispatches to the plain or ssl call of a kind. The plain family passes 0 where the ssl family
// passes the signer's certificate; hash defaults to 1 and the token is optional.
int signFile(const Signer& s, Family f, Kind k, const std::string& in, const std::string& out, int hash = 1,
             Token* token = nullptr) {
  Token local;
  // Falls back to a local token, so callers that ignore the token need not supply one.
  Token* t = token ? token : &local;
  const bool plain = f == Family::Plain;
  switch (k) {
    case Kind::Detached:
      // Detached: the output holds the signature only, and the input stays apart as its content.
      return plain ? SignDocumentDetached2008(in.c_str(), out.c_str(), 0, s.session(), hash, s.chain(),
                                              s.chainSize())
                   : SignDocumentDetachedSSL2008(in.c_str(), out.c_str(), s.cert(), s.session(), hash,
                                                 s.chain(), s.chainSize());
    case Kind::Enveloping:
      return plain ? SignDocumentEnveloped2008(in.c_str(), out.c_str(), 0, s.session(), hash, s.chain(),
                                               s.chainSize())
                   : SignDocumentEnvelopedSSL2008(in.c_str(), out.c_str(), s.cert(), s.session(), hash,
                                                  s.chain(), s.chainSize());
    case Kind::Pdf:
      // The reason is UTF-8. The literal is split because a hex escape takes every hex digit that
      // follows it, and "f" is a hex digit, so the escape would otherwise run on into "ft".
      return plain
                 ? SignPDFDocument2008(in.c_str(), out.c_str(), 0,
                                       "Gepr\xc3\xbc"
                                       "ft",
                                       "Berlin", "Erika", "D:20260101120000+01'00'", s.session(), hash,
                                       s.chain(), s.chainSize(), t->bytes, &t->length, 0)
                 : SignPDFDocumentSSL2008(in.c_str(), out.c_str(),
                                          "Gepr\xc3\xbc"
                                          "ft",
                                          "Berlin", "Erika", "D:20260101120000+01'00'", s.cert(), s.session(),
                                          hash, s.chain(), s.chainSize(), t->bytes, &t->length, 0);
  }
  // Reached only for a Kind value outside the enum; -999 matches no library code.
  return -999;
}

// A two-page PDF rebuilt by qpdf from a rough text, in the layout `how` asks for.
std::string makePdf(const TempDir& dir, const std::string& name, const std::vector<std::string>& how = {}) {
  // The rough text has no cross-reference table; qpdf rebuilds it into a valid two-page PDF of 595
  // x 842 and 612 x 792 points.
  const std::string rough = dir.file(name + ".rough");
  writeFile(rough,
            "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
            "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
            "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n");
  const std::string plain = dir.file(name + ".plain.pdf");
  // qpdf exits with 3 when it only warned, as it does while repairing the missing table, so both 0
  // and 3 count as success.
  const int rc = run({"qpdf", rough, plain});
  EXPECT_TRUE(rc == 0 || rc == 3);
  // Without layout arguments the rebuilt file itself is the result.
  if (how.empty()) return plain;
  const std::string out = dir.file(name);
  // The second qpdf run applies the layout, such as object streams or linearisation, to the
  // rebuilt file.
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), how.begin(), how.end());
  argv.push_back(plain);
  argv.push_back(out);
  EXPECT_EQ(run(argv), 0);
  return out;
}

// An NSS database trusting the PKI's root, for pdfsig; made once per program.
const std::string& nssDb() {
  // A function-local static, so the folder is made on first use and removed at program exit, after
  // every test has used it.
  static const TempDir dir;  // removed when the program ends
  // The lambda runs only once, when the static is first initialised, so the database is built only
  // once per program.
  static const std::string db = [] {
    const std::string d = "sql:" + dir.path();
    // An empty password, so pdfsig can open the database without asking.
    run({"certutil", "-N", "-d", d, "--empty-password"});
    // Root trusted for TLS, mail and code; the intermediate added with no trust, only to build the
    // chain.
    run({"certutil", "-A", "-d", d, "-n", "root", "-t", "CT,C,C", "-i", pkiPath("root.pem")});
    run({"certutil", "-A", "-d", d, "-n", "inter", "-t", ",,", "-i", pkiPath("inter.pem")});
    return d;
  }();
  return db;
}

std::string pdfsig(const std::string& pdf) {
  std::string out;
  // -no-ocsp keeps pdfsig from trying to reach a responder while it verifies.
  run({"pdfsig", "-nssdir", nssDb(), "-no-ocsp", pdf}, &out);
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one character on, so overlapping matches count: "aa" in "aaa" gives 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool cmsVerifies(const std::string& sig, const std::string& content, const std::string& root,
                 std::string* extracted = nullptr) {
  // Temporary folder for the content that openssl writes out.
  TempDir dir;
  // -binary keeps line endings as they are; -purpose any accepts the signer certificate whatever
  // its key usage.
  std::vector<std::string> argv{"openssl",  "cms", "-verify", "-binary",          "-inform",
                                "DER",      "-in", sig,       "-CAfile",          root,
                                "-purpose", "any", "-out",    dir.file("content")};
  // An empty content path means an enveloping signature that carries its own content.
  if (!content.empty()) {
    argv.push_back("-content");
    argv.push_back(content);
  }
  std::string out;
  const bool ok = run(argv, &out) == 0;
  // The content is only read back after a successful verification.
  if (extracted && ok) *extracted = readFile(dir.file("content"));
  return ok;
}

std::string cmsPrint(const std::string& sig) {
  std::string out;
  // -noout with -print gives the CMS structure as text, where attribute names such as signingTime
  // can be searched.
  run({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", sig, "-noout"}, &out);
  return out;
}

// The CMS of the last signature of a PDF, as pdfsig dumps it.
std::string lastPdfSignature(const std::string& pdf, int index) {
  // A copy in a private folder, because the dump lands in the working folder under the file's
  // name.
  TempDir dir;
  const std::string copy = dir.file("x.pdf");
  writeFile(copy, readFile(pdf));
  std::string out;
  // pdfsig dumps into the working folder.
  run({"bash", "-c", "cd \"$1\" && pdfsig -nssdir \"$2\" -no-ocsp -dump x.pdf", "-", dir.path(), nssDb()},
      &out);
  // pdfsig numbers dumped signatures from 0 in file order; an index with no dump gives an empty
  // string.
  const std::string dumped = dir.file("x.pdf.sig" + std::to_string(index));
  return fileExists(dumped) ? readFile(dumped) : std::string();
}

// ---------------------------------------------------------------- detached and enveloping

struct FileCase {
  // The instance's name suffix; family, kind and hash pick the signing call and the digest.
  const char* name;
  Family family;
  Kind kind;
  int hash;
};

class FileSigning : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileSigning, OutputVerifiesInOpenssl) {
  const FileCase& c = GetParam();
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin"), out = dir.file("out.p7s");
  // The explicit length keeps the embedded NUL byte, which a plain C-string constructor would stop
  // at; 300000 more bytes make the input large.
  writeFile(in, std::string("Vertrag \xc3\xbc\0ber 100 Euro\r\n", 24) + std::string(300000, 'x'));
  ASSERT_EQ(signFile(signer, c.family, c.kind, in, out, c.hash), VESK_OK);
  std::string content;
  // A detached signature is verified over the input file; an enveloping one yields its content,
  // which must equal the input.
  ASSERT_TRUE(cmsVerifies(out, c.kind == Kind::Detached ? in : "", pkiPath("root.pem"), &content));
  EXPECT_EQ(content, readFile(in));
  const std::string printed = cmsPrint(out);
  // Both families put a signing time into the signed attributes of these files.
  EXPECT_NE(printed.find("signingTime"), std::string::npos);
  // ESSCertID for SHA-1, ESSCertIDv2 otherwise.
  EXPECT_NE(printed.find(c.hash == 0 ? "signingCertificate" : "signingCertificateV2"), std::string::npos);
  EXPECT_NE(printed.find("Test Issuing CA"), std::string::npos);  // the chain went in
  EXPECT_EQ(printed.find("timeStampToken"), std::string::npos);
}

// Hash numbers 0 to 4 cover SHA-1, SHA-256, SHA-384, SHA-512 and RIPEMD-160 in the plain detached
// cases.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileSigning,
    ::testing::Values(FileCase{"plain_detached_sha1", Family::Plain, Kind::Detached, 0},
                      FileCase{"plain_detached_sha256", Family::Plain, Kind::Detached, 1},
                      FileCase{"plain_detached_sha384", Family::Plain, Kind::Detached, 2},
                      FileCase{"plain_detached_sha512", Family::Plain, Kind::Detached, 3},
                      FileCase{"plain_detached_ripemd160", Family::Plain, Kind::Detached, 4},
                      FileCase{"ssl_detached_sha256", Family::Ssl, Kind::Detached, 1},
                      FileCase{"plain_enveloping_sha256", Family::Plain, Kind::Enveloping, 1},
                      FileCase{"ssl_enveloping_sha512", Family::Ssl, Kind::Enveloping, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSigningErrors, RefusalsLeaveNoOutputAndTheInputIntact) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin");
  writeFile(in, "content");
  const std::string out = dir.file("out.p7s");
  // 5 is past the highest hash number the cases use, and -1 is below the lowest; both are refused
  // before any output is made.
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, out, 5), VESK_SIGN_E_HASH);
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, out, -1), VESK_SIGN_E_HASH);
  // A detached signature cannot take its input's path as output, while enveloping in place is
  // accepted.
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, in), VESK_SIGN_E_OUTPUT);
  EXPECT_EQ(signFile(signer, Family::Ssl, Kind::Detached, in, dir.file("missing/out.p7s")),
            VESK_SIGN_E_OUTPUT);
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Enveloping, dir.file("absent"), out), VESK_SIGN_E_INPUT);
  // A folder as input is refused as bad input.
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, dir.path(), out), VESK_SIGN_E_INPUT);
  EXPECT_EQ(readFile(in), "content");
  EXPECT_FALSE(fileExists(out));
  EXPECT_FALSE(fileExists(dir.file("missing")));
  // Nothing but the input is left in the folder: no temporary file either.
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  // An exact listing, so any leftover temporary or partial output would show.
  EXPECT_EQ(listing, "in.bin\n");
}

TEST(FileSigningErrors, KeysComeOnlyFromSessionsOrUnprotectedStoreEntries) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin"), out = dir.file("out.p7s");
  writeFile(in, "content");
  // The ssl family has no key without a session.
  EXPECT_EQ(SignDocumentDetachedSSL2008(in.c_str(), out.c_str(), signer.cert(), nullptr, 1, nullptr, 0),
            VESK_SIGN_E_KEY);
  // The plain family opens the unprotected entry itself.
  EXPECT_EQ(SignDocumentDetached2008(in.c_str(), out.c_str(), 0, nullptr, 1, nullptr, 0), VESK_OK);
  EXPECT_TRUE(cmsVerifies(out, in, pkiPath("root.pem")) == false);  // no chain given: inter missing
  // A session of another certificate than the signer handle's.
  const std::string ecDer = pkiDer("signer-ec");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(ecDer.data());
  std::unique_ptr<X509, decltype(&X509_free)> ec(d2i_X509(nullptr, &p, static_cast<long>(ecDer.size())),
                                                 X509_free);
  EXPECT_EQ(SignDocumentDetachedSSL2008(in.c_str(), dir.file("o2").c_str(), ec.get(), signer.session(), 1,
                                        nullptr, 0),
            VESK_SIGN_E_KEY);
  // A closed session.
  void* closed = OpenSignSession(0);
  ASSERT_NE(closed, nullptr);
  CloseSignSession(closed);
  EXPECT_EQ(SignDocumentDetached2008(in.c_str(), dir.file("o3").c_str(), 0, closed, 1, nullptr, 0),
            VESK_SIGN_E_KEY);
  // Key refusals leave no output either.
  EXPECT_FALSE(fileExists(dir.file("o2")));
  EXPECT_FALSE(fileExists(dir.file("o3")));
}

TEST(FileSigningErrors, ProtectedStoreKeyNeedsASession) {
  ActiveKeyStore store;
  // The key file is password protected, so the plain family cannot open it by itself.
  store.addKeyFile("signer.p12", keyFileOf("signer", "geheim"));
  TempDir dir;
  const std::string in = dir.file("in.bin"), out = dir.file("out.p7s");
  writeFile(in, "content");
  EXPECT_EQ(SignDocumentDetached2008(in.c_str(), out.c_str(), 0, nullptr, 1, nullptr, 0), VESK_SIGN_E_KEY);
  EXPECT_FALSE(fileExists(out));
}

TEST(FileSigning, EnvelopingInPlaceReplacesTheFileWhole) {
  Signer signer;
  TempDir dir;
  const std::string file = dir.file("doc.txt");
  writeFile(file, "Inhalt");
  // Input and output are the same path, so the signed file replaces the plain one.
  ASSERT_EQ(signFile(signer, Family::Ssl, Kind::Enveloping, file, file), VESK_OK);
  std::string content;
  ASSERT_TRUE(cmsVerifies(file, "", pkiPath("root.pem"), &content));
  EXPECT_EQ(content, "Inhalt");
}

// ---------------------------------------------------------------- TIFF

int signTiff(const Signer& s, Family f, const std::string& in, const std::string& out, int hash = 1) {
  return f == Family::Plain ? SignTIFFDocument(in.c_str(), out.c_str(), 0, nullptr, s.session(), hash,
                                               s.chain(), s.chainSize())
                            : SignTIFFDocumentSSL(in.c_str(), out.c_str(), nullptr, s.cert(), s.session(),
                                                  hash, s.chain(), s.chainSize());
}

// tiff-sign.py from the source tree is the independent reader and signer of signed TIFFs used as
// reference.
int tiffTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3",
                                std::string(VESKAPI_TEST_SOURCE_DIR) + "/pki/tiff-sign.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// Every signature of `tif` verifies in openssl over the content serialisation tiff-sign.py computes;
// the platform's reader counts `count` of them and hands out the same signatures and content, and
// tiffinfo still reads the file.
void expectTiffSignaturesVerify(const std::string& tif, int count) {
  TempDir dir;
  // The platform's own count must agree with the count that the tool's dump is checked against
  // below.
  EXPECT_EQ(getTiffSignatureCount(tif.c_str()), count) << tif;
  EXPECT_EQ(run({"tiffinfo", tif}), 0) << tif;
  // The tool writes the content serialisation and one sig-N.der per signature, numbered from 0.
  ASSERT_EQ(tiffTool({"content", tif, dir.file("content")}), 0);
  ASSERT_EQ(tiffTool({"signatures", tif, dir.path()}), 0);
  const std::string content = readFile(dir.file("content"));
  // Sixteen bytes over the expected size, so a longer result shows as a length mismatch instead of
  // being cut off.
  std::vector<unsigned char> buffer(content.size() + 16);
  // length goes in as the capacity and comes back as the number of bytes written.
  int length = static_cast<int>(buffer.size());
  ASSERT_EQ(getTiffSignedData(tif.c_str(), 0, buffer.data(), &length), 0) << tif;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length)), content);
  for (int n = 0; n < count; ++n) {
    const std::string sig = dir.file("sig-" + std::to_string(n) + ".der");
    EXPECT_TRUE(cmsVerifies(sig, dir.file("content"), pkiPath("root.pem"))) << tif << " signature " << n;
    // 64 KiB capacity for one signature.
    std::vector<unsigned char> ours(65536);
    int oursLength = static_cast<int>(ours.size());
    ASSERT_EQ(getTiffSignature(tif.c_str(), n, ours.data(), &oursLength), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.data()), static_cast<size_t>(oursLength)),
              readFile(sig));
  }
  // No file past the last index, so the tool found exactly count signatures.
  EXPECT_FALSE(fileExists(dir.file("sig-" + std::to_string(count) + ".der"))) << tif;
}

struct TiffCase {
  const char* name;
  const char* input;  // of tests/pki/make-tiffs.sh
  Family family;
  int hash;
  int signatures;  // the input's own
};

class TiffSigning : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffSigning, SignedOnceAndTwiceEverySignatureVerifies) {
  const TiffCase& c = GetParam();
  Signer signer;
  TempDir dir;
  const std::string in = testutil::tiffPath(c.input), once = dir.file("once.tif"),
                    twice = dir.file("twice.tif");
  // The second signature is added to the once-signed output, so every earlier signature must
  // survive it.
  ASSERT_EQ(signTiff(signer, c.family, in, once, c.hash), VESK_OK);
  ASSERT_EQ(signTiff(signer, c.family, once, twice, c.hash), VESK_OK);
  // Each run adds exactly one signature to the input's own.
  expectTiffSignaturesVerify(once, c.signatures + 1);
  expectTiffSignaturesVerify(twice, c.signatures + 2);
  // The same image and tags for libtiff's own comparison (tiffcmp reads strips: tiles become strips first).
  std::string differences;
  // -s rewrites tiles as strips, so tiled inputs can go through tiffcmp too.
  ASSERT_EQ(run({"tiffcp", "-s", in, dir.file("in-strips.tif")}), 0);
  ASSERT_EQ(run({"tiffcp", "-s", twice, dir.file("twice-strips.tif")}), 0);
  EXPECT_EQ(run({"tiffcmp", dir.file("in-strips.tif"), dir.file("twice-strips.tif")}, &differences), 0)
      << differences;
  // Only the header's first-IFD offset changes; everything after the largest header stays in place.
  const std::string before = readFile(in), after = readFile(twice);
  // Signing adds data, so the file must grow.
  ASSERT_GT(after.size(), before.size());
  // Bytes from offset 16 on must be the input's; a classic header is 8 bytes with the first-IFD
  // offset at 4 to 7, a BigTIFF header 16 bytes with it at 8 to 15, so 16 covers both.
  EXPECT_EQ(after.compare(16, before.size() - 16, before, 16, std::string::npos), 0);
}

// The inputs cover both byte orders, tiles, BigTIFF, LZW and files that already hold one or two
// signatures from another signer.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TiffSigning,
    ::testing::Values(TiffCase{"plain_sha256", "plain.tif", Family::Plain, 1, 0},
                      TiffCase{"ssl_sha512", "plain.tif", Family::Ssl, 3, 0},
                      TiffCase{"plain_ripemd160", "plain.tif", Family::Plain, 4, 0},
                      TiffCase{"ssl_sha1", "plain.tif", Family::Ssl, 0, 0},
                      TiffCase{"after_a_foreign_signature", "signed1.tif", Family::Plain, 1, 1},
                      TiffCase{"after_two_foreign_signatures", "signed2.tif", Family::Ssl, 1, 2},
                      TiffCase{"big_endian_pages_exif", "pages-plain.tif", Family::Ssl, 2, 0},
                      TiffCase{"big_endian_pages_exif_signed", "pages.tif", Family::Plain, 1, 1},
                      TiffCase{"tiled", "tiled-plain.tif", Family::Plain, 1, 0},
                      TiffCase{"bigtiff", "bigtiff-plain.tif", Family::Plain, 1, 0},
                      TiffCase{"bigtiff_signed", "bigtiff.tif", Family::Ssl, 1, 1},
                      TiffCase{"bigtiff_big_endian", "bigtiff-be-plain.tif", Family::Ssl, 2, 0},
                      TiffCase{"lzw_big_endian_signed", "lzw.tif", Family::Ssl, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffSigningInterop, OursThenTheGeneratorsThenOursAgain) {
  Signer signer;
  TempDir dir;
  const std::string ours = dir.file("ours.tif"), theirs = dir.file("theirs.tif"),
                    again = dir.file("again.tif");
  ASSERT_EQ(signTiff(signer, Family::Plain, testutil::tiffPath("plain.tif"), ours), VESK_OK);
  // The tool adds an EC signature with the intermediate certificate attached on top of the
  // platform's.
  ASSERT_EQ(tiffTool({"sign", ours, theirs, "--signer", pkiPath("signer-ec.pem"), "--key",
                      pkiPath("signer-ec.key"), "--certfile", pkiPath("inter.pem")}),
            0);
  // Then the platform signs again over both, with hash 2.
  ASSERT_EQ(signTiff(signer, Family::Ssl, theirs, again, 2), VESK_OK);
  // Three signatures: the platform's, the tool's and the platform's again.
  expectTiffSignaturesVerify(again, 3);
}

TEST(TiffSigningInPlace, AddsOneSignature) {
  Signer signer;
  TempDir dir;
  const std::string file = dir.file("doc.tif");
  // A copy, because signing in place changes the file.
  writeFile(file, readFile(testutil::tiffPath("signed1.tif")));
  ASSERT_EQ(signTiff(signer, Family::Ssl, file, file), VESK_OK);
  expectTiffSignaturesVerify(file, 2);
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  // Only the signed file is left: no temporary file beside it.
  EXPECT_EQ(listing, "doc.tif\n");
}

TEST(TiffSigningErrors, RefusalsLeaveNoOutput) {
  Signer signer;
  TempDir dir;
  const std::string out = dir.file("out.tif");
  // Each damaged file is refused as input by both families.
  for (const char* damaged : {"not-a-tiff.tif", "duplicate-tag.tif", "empty-tag.tif", "short-tag.tif",
                              "loop.tif", "strip-outside.tif", "too-large.tif"}) {
    EXPECT_EQ(signTiff(signer, Family::Plain, testutil::tiffPath(damaged), out), VESK_SIGN_E_INPUT)
        << damaged;
    EXPECT_EQ(signTiff(signer, Family::Ssl, testutil::tiffPath(damaged), out), VESK_SIGN_E_INPUT) << damaged;
  }
  EXPECT_EQ(signTiff(signer, Family::Plain, dir.file("missing.tif"), out), VESK_SIGN_E_INPUT);
  // Strips that cover the header sign its first-IFD offset, which a new IFD must change: the read-back
  // finds the content changed and refuses rather than write a file whose signatures all fail.
  TempDir work;
  // The damage makes strips overlap the header, so the signed content includes the first-IFD
  // offset.
  ASSERT_EQ(tiffTool({"damage", testutil::tiffPath("plain.tif"), work.file("header.tif"), "--overlap", "2"}),
            0);
  EXPECT_EQ(signTiff(signer, Family::Ssl, work.file("header.tif"), out), VESK_SIGN_E_INPUT);
  EXPECT_EQ(signTiff(signer, Family::Plain, testutil::tiffPath("plain.tif"), out, 5), VESK_SIGN_E_HASH);
  EXPECT_EQ(signTiff(signer, Family::Plain, testutil::tiffPath("plain.tif"), dir.file("missing/out.tif")),
            VESK_SIGN_E_OUTPUT);
  // An empty input path counts as a bad argument, not as bad input.
  EXPECT_EQ(signTiff(signer, Family::Plain, "", out), VESK_E_ARGUMENT);
  std::string listing;
  run({"ls", "-A", dir.path()}, &listing);
  // An empty listing shows that no refusal left an output or a temporary file.
  EXPECT_EQ(listing, "");
}

// Keys on SoftHSM2 tokens: RSA (card a, id 01) and an EC key generated on the token (card a, id 02).
class TokenSigning : public testutil::CardTest {};

TEST_F(TokenSigning, DetachedAndPdfSignaturesWithTokenKeysVerify) {
  TempDir dir;
  const std::string in = dir.file("in.bin"), pdf = makePdf(dir, "in.pdf");
  writeFile(in, "vom Token signiert");
  struct Key {
    const char* id;
    std::string pem;
  };
  // Key 01 matches signer.pem; key 02's certificate comes from the token set-up.
  const Key keys[] = {{"01", readFile(pkiPath("signer.pem"))},
                      {"02", readFile(testutil::useTestTokens().onboardCertificatePem)}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.id);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(k.pem.data(), static_cast<int>(k.pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    ASSERT_TRUE(cert);
    // A session on card A's key by id and PIN, without a key file.
    void* session = OpenSignSessionSSL(cardA, 0, k.id, nullptr, nullptr, testutil::kPinA);
    ASSERT_NE(session, nullptr);
    const std::string out = dir.file(std::string("out") + k.id + ".p7s");
    // Hash 3 and no chain; the signer's certificate is still in the CMS.
    EXPECT_EQ(SignDocumentDetachedSSL2008(in.c_str(), out.c_str(), cert.get(), session, 3, nullptr, 0),
              VESK_OK);
    std::string ignored;
    // -noverify skips the chain, since none was passed, and checks only the signature over the
    // input.
    EXPECT_EQ(run({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", out,
                   "-content", in, "-out", "/dev/null"},
                  &ignored),
              0);
    Token token;
    const std::string signedPdf = dir.file(std::string("out") + k.id + ".pdf");
    // nullptr for the date string, so no /M value is passed.
    EXPECT_EQ(SignPDFDocumentSSL2008(pdf.c_str(), signedPdf.c_str(), "", "", "", nullptr, cert.get(), session,
                                     1, nullptr, 0, token.bytes, &token.length, 0),
              VESK_OK);
    EXPECT_NE(pdfsig(signedPdf).find("Signature is Valid."), std::string::npos);
    // Closed inside the loop, so each key gets its own session.
    CloseSignSessionSSL(session);
  }
}

// The umask set around the signing calls and the file mode expected to result.
struct ModeCase {
  const char* name;
  mode_t umask;
  mode_t mode;
};

class OutputMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OutputMode, IsReadWriteLessTheMask) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin");
  writeFile(in, "content");
  const std::string pdf = makePdf(dir, "in.pdf");
  // The mask is restored before the assertions, so a failing ASSERT, which returns early, cannot
  // leave it changed.
  const mode_t old = ::umask(GetParam().umask);
  const int detached = signFile(signer, Family::Plain, Kind::Detached, in, dir.file("out.p7s"));
  const int signedPdf = signFile(signer, Family::Ssl, Kind::Pdf, pdf, dir.file("out.pdf"));
  ::umask(old);
  ASSERT_EQ(detached, VESK_OK);
  ASSERT_EQ(signedPdf, VESK_OK);
  for (const char* name : {"out.p7s", "out.pdf"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
    // Read-write for all, less the mask: 0666 & ~022 = 0644 and 0666 & ~077 = 0600.
    EXPECT_EQ(st.st_mode & 0777, GetParam().mode) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, OutputMode,
                         ::testing::Values(ModeCase{"umask022", 022, 0644}, ModeCase{"umask077", 077, 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- timestamps

// Sets a family's timestamp server for one scope, with the peer's root and inter as trust: in the
// signer's key store's ca/ folder (the plain family's store), and in a CA directory that the ssl
// family's calls of this thread name through CallTimestampServer (the process-wide setting names
// none, so no authority is anchored there).
class TimestampServer {
 public:
  // Sets the family's URL first, then adds the peer's root and intermediate both to the store's ca
  // folder and to a private CA directory.
  TimestampServer(Signer& signer, Family f, const std::string& url) : m_family(f) {
    set(url.c_str());
    const testutil::RevocationPeer& peer = testutil::revocationPeer();
    for (const char* name : {"root.pem", "inter.pem"}) {
      signer.store().addFile("ca", name, readFile(peer.pkiPath(name)));
      writeFile(m_ca.file(name), readFile(peer.pkiPath(name)));
    }
    // Only the ssl family gets the per-thread setting, with 1, the URL and the CA directory.
    if (f == Family::Ssl) m_call.emplace(1, url, m_ca.path());
  }
  // Clears the URL, so later tests sign without a timestamp; m_call and m_ca are destroyed after
  // this body runs.
  ~TimestampServer() { set(nullptr); }

 private:
  // Each family has its own URL setting; the other family's stays as it was.
  void set(const char* url) { m_family == Family::Plain ? setTsServerUrl(url) : setTsServerUrlSSL(url); }
  Family m_family;
  TempDir m_ca;
  // Empty for the plain family, which needs no per-thread setting.
  std::optional<vesk::CallTimestampServer> m_call;
};

// The value of the first SignerInfo's signature in a CMS (DER).
std::string signatureValue(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
  if (!cms) return {};
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(sig)), ASN1_STRING_length(sig));
}

// openssl ts -verify of a token over `data`, with the peer's PKI as trust.
bool tokenVerifies(const std::string& token, const std::string& data) {
  const testutil::RevocationPeer& peer = testutil::revocationPeer();
  TempDir dir;
  writeFile(dir.file("token.der"), token);
  writeFile(dir.file("data"), data);
  std::string out;
  // -untrusted supplies the intermediate and the authority's certificate for the chain, and only
  // root.pem is the anchor.
  return run({"openssl", "ts", "-verify", "-token_in", "-in", dir.file("token.der"), "-data",
              dir.file("data"), "-CAfile", peer.pkiPath("root.pem"), "-untrusted", peer.pkiPath("inter.pem"),
              "-untrusted", peer.pkiPath("tsa/tsa.pem")},
             &out) == 0;
}

TEST(Timestamps, DetachedSignatureCarriesAVerifiableSignatureTimestamp) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin"), out = dir.file("out.p7s");
  writeFile(in, "content");
  // Only the plain family's URL is set here.
  TimestampServer tsa(signer, Family::Plain, testutil::revocationPeer().url("/tsa"));
  ASSERT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, out), VESK_OK);
  ASSERT_TRUE(cmsVerifies(out, in, pkiPath("root.pem")));
  // The token sits in the unsigned attributes; openssl cannot hand it out, so cut it with OpenSSL.
  const std::string der = readFile(out);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
  ASSERT_TRUE(cms);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  // Starting from -1 searches from the first attribute; a negative result means no token.
  const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  ASSERT_GE(at, 0);
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
  // The attribute value is the token's ContentInfo, a SEQUENCE.
  ASSERT_EQ(value->type, V_ASN1_SEQUENCE);
  // For a SEQUENCE the ASN1_TYPE holds the whole DER encoding, which is the token that openssl ts
  // reads.
  const std::string token(reinterpret_cast<const char*>(value->value.sequence->data),
                          value->value.sequence->length);
  EXPECT_TRUE(tokenVerifies(token, signatureValue(der)));
  // The other family's setting is its own.
  EXPECT_EQ(signFile(signer, Family::Ssl, Kind::Detached, in, dir.file("ssl.p7s")), VESK_OK);
  EXPECT_EQ(cmsPrint(dir.file("ssl.p7s")).find("timeStampToken"), std::string::npos);
}

TEST(Timestamps, PdfSignatureHandsOutItsToken) {
  Signer signer;
  TempDir dir;
  const std::string pdf = makePdf(dir, "in.pdf"), out = dir.file("out.pdf");
  TimestampServer tsa(signer, Family::Ssl, testutil::revocationPeer().url("/tsa"));
  Token token;
  ASSERT_EQ(signFile(signer, Family::Ssl, Kind::Pdf, pdf, out, 1, &token), VESK_OK);
  // The PDF call hands out the token it embedded.
  ASSERT_GT(token.length, 0u);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid."), 1);
  // Index 0 is the only signature, the one just made.
  const std::string cms = lastPdfSignature(out, 0);
  EXPECT_TRUE(
      tokenVerifies(std::string(reinterpret_cast<char*>(token.bytes), token.length), signatureValue(cms)));
}

struct RefusalCase {
  const char* name;
  // An empty path selects a closed port, so the connection fails.
  const char* path;  // empty: a port nobody listens on
};

class TimestampRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TimestampRefusal, FailsTheSignatureAndLeavesTheOutputAlone) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin"), pdf = makePdf(dir, "in.pdf");
  writeFile(in, "content");
  writeFile(dir.file("old.p7s"), "earlier output");
  // Either a peer path whose answer must be refused, or a closed local port.
  const std::string url =
      *GetParam().path
          ? testutil::revocationPeer().url(GetParam().path)
          : "http://127.0.0.1:" + std::to_string(testutil::RevocationPeer::closedPort()) + "/tsa";
  // Both families point at the same authority, so each can be checked for refusal.
  TimestampServer plain(signer, Family::Plain, url);
  TimestampServer ssl(signer, Family::Ssl, url);
  Token token;
  // The output path already holds a file; a refused timestamp must leave it as it was.
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, dir.file("old.p7s")), VESK_SIGN_E_TIMESTAMP);
  EXPECT_EQ(signFile(signer, Family::Ssl, Kind::Pdf, pdf, dir.file("out.pdf"), 1, &token),
            VESK_SIGN_E_TIMESTAMP);
  // No token is handed out on refusal.
  EXPECT_EQ(token.length, 0u);
  EXPECT_EQ(readFile(dir.file("old.p7s")), "earlier output");
  EXPECT_FALSE(fileExists(dir.file("out.pdf")));
}

INSTANTIATE_TEST_SUITE_P(
    Authorities, TimestampRefusal,
    ::testing::Values(RefusalCase{"other_imprint", "/tsa-other"}, RefusalCase{"other_nonce", "/tsa-nonce"},
                      RefusalCase{"rejection", "/tsa-reject"}, RefusalCase{"broken_signature", "/tsa-forged"},
                      // An end entity of the trusted CA without extended key
                      // usage: openssl ts -verify says "unsuitable
                      // certificate purpose".
                      RefusalCase{"authority_without_timestamping_usage", "/tsa-noeku"},
                      // openssl ts -verify: "self-signed certificate in
                      // certificate chain".
                      RefusalCase{"authority_under_an_unknown_root", "/tsa-unknown-root"},
                      RefusalCase{"not_found", "/status/404"}, RefusalCase{"down", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timestamps, TheSslFamilyWithoutACaDirectoryAnchorsNoAuthority) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin");
  writeFile(in, "content");
  // A URL without a CA directory for this thread.
  ASSERT_EQ(setTsServerUrlSSL(testutil::revocationPeer().url("/tsa").c_str()), VESK_OK);
  // With nothing anchored the token cannot be trusted, so signing fails and no output is written.
  EXPECT_EQ(signFile(signer, Family::Ssl, Kind::Detached, in, dir.file("out.p7s")), VESK_SIGN_E_TIMESTAMP);
  EXPECT_FALSE(fileExists(dir.file("out.p7s")));
  // The CA directory travels with the calls of this thread.
  {
    // Within this scope the thread's calls carry the CA directory with the peer's root, and
    // signing succeeds.
    TimestampServer tsa(signer, Family::Ssl, testutil::revocationPeer().url("/tsa"));
    EXPECT_EQ(signFile(signer, Family::Ssl, Kind::Detached, in, dir.file("out.p7s")), VESK_OK);
  }
  // Cleared so later tests run without a timestamp authority.
  EXPECT_EQ(setTsServerUrlSSL(nullptr), VESK_OK);
}

TEST(Timestamps, AnAddressThatIsNoHttpAddressIsRefusedAndBlocksSigning) {
  Signer signer;
  TempDir dir;
  const std::string in = dir.file("in.bin");
  writeFile(in, "content");
  // A file URL is refused, and the refusal leaves signing blocked until the URL is cleared.
  EXPECT_EQ(setTsServerUrl("file:///etc/passwd"), VESK_E_ARGUMENT);
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, dir.file("out")), VESK_SIGN_E_TIMESTAMP);
  // Clearing with nullptr lets signing go ahead without a timestamp.
  EXPECT_EQ(setTsServerUrl(nullptr), VESK_OK);
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Detached, in, dir.file("out")), VESK_OK);
}

// ---------------------------------------------------------------- PDF

struct PdfCase {
  const char* name;
  std::vector<std::string> layout;  // qpdf arguments
  // True means pdfsig adds a signature first, so the platform's becomes the second.
  bool presigned;                   // signed by pdfsig before
  Family family;
  int hash;
};

class PdfSigning : public ::testing::TestWithParam<PdfCase> {};

TEST_P(PdfSigning, IncrementalUpdateThatPdfsigAndQpdfAccept) {
  const PdfCase& c = GetParam();
  Signer signer;
  TempDir dir;
  std::string in = makePdf(dir, "in.pdf", c.layout);
  int before = 0;
  if (c.presigned) {
    // pdfsig signs with the signer's key from the NSS database.
    const std::string db = "sql:" + dir.file("nss");
    ::mkdir(dir.file("nss").c_str(), 0700);
    run({"certutil", "-N", "-d", db, "--empty-password"});
    TempDir p12dir;
    // pdfsig takes keys from NSS, so the key and certificate go through a PKCS#12 file with a
    // throwaway password.
    testutil::openssl({"pkcs12", "-export", "-in", pkiPath("signer.pem"), "-inkey", pkiPath("signer.key"),
                       "-out", p12dir.file("s.p12"), "-passout", "pass:x"});
    run({"pk12util", "-i", p12dir.file("s.p12"), "-d", db, "-W", "x"});
    run({"certutil", "-A", "-d", db, "-n", "root", "-t", "CT,C,C", "-i", pkiPath("root.pem")});
    std::string nick;
    // certutil -L lists nicknames with trust flags; the one with a private key shows u,u,u.
    run({"certutil", "-L", "-d", db}, &nick);
    const std::string signedBy = dir.file("pdfsig.pdf");
    std::string out;
    const std::smatch m = [&] {
      std::smatch r;
      // Takes the text between a line start and the whitespace before u,u,u; the lazy match stops
      // at the first such whitespace.
      static const std::regex line(R"(\n(.+?)\s+u,u,u)");
      std::regex_search(nick, r, line);
      return r;
    }();
    ASSERT_FALSE(m.empty()) << nick;
    ASSERT_EQ(run({"pdfsig", "-nssdir", db, "-add-signature", "-nick", m[1].str(),
                   "-new-signature-field-name", "Signature1", in, signedBy},
                  &out),
              0);
    in = signedBy;
    // The existing signature counts in the total and shifts the new one's dump index to 1.
    before = 1;
    ASSERT_EQ(count(pdfsig(in), "Signature is Valid."), 1);
  }
  const std::string out = dir.file("out.pdf");
  ASSERT_EQ(signFile(signer, c.family, Kind::Pdf, in, out, c.hash), VESK_OK);
  const std::string verdict = pdfsig(out);
  EXPECT_EQ(count(verdict, "Signature is Valid."), before + 1) << verdict;
  // Hash 0 (SHA-1) uses the adbe.pkcs7.detached sub-filter; every other hash uses
  // ETSI.CAdES.detached.
  EXPECT_NE(verdict.find(c.hash == 0 ? "adbe.pkcs7.detached" : "ETSI.CAdES.detached"), std::string::npos)
      << verdict;
  EXPECT_TRUE(qpdfCheck(out));
  const std::string original = readFile(in), signedPdf = readFile(out);
  ASSERT_GT(signedPdf.size(), original.size());
  // An incremental update: the input is an unchanged prefix of the output.
  EXPECT_EQ(signedPdf.compare(0, original.size(), original), 0);
  // PAdES keeps the time in /M alone; the SHA-1 road keeps signingTime.
  const std::string printed = [&] {
    // before is the new signature's index, because dumps are numbered in file order.
    writeFile(dir.file("sig.der"), lastPdfSignature(out, before));
    return cmsPrint(dir.file("sig.der"));
  }();
  // signingTime appears exactly when the hash is SHA-1.
  EXPECT_EQ(printed.find("signingTime") != std::string::npos, c.hash == 0) << printed;
  EXPECT_NE(printed.find(c.hash == 0 ? "signingCertificate" : "signingCertificateV2"), std::string::npos);
  // The signing time must appear as the /M entry, in the PDF date form that signFile passes.
  EXPECT_TRUE(std::regex_search(signedPdf, std::regex(R"(/M\s*\(D:20260101120000\+01'00'\))")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PdfSigning,
    ::testing::Values(PdfCase{"plain_sha256", {}, false, Family::Plain, 1},
                      PdfCase{"plain_sha1", {}, false, Family::Ssl, 0},
                      PdfCase{"xref_stream_sha512", {"--object-streams=generate"}, false, Family::Ssl, 3},
                      PdfCase{"linearized_sha256", {"--linearize"}, false, Family::Plain, 1},
                      PdfCase{"signed_by_pdfsig", {}, true, Family::Ssl, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdfSigningMore, SecondSignatureKeepsTheFirstAndTakesAFreshName) {
  Signer signer;
  TempDir dir;
  const std::string in = makePdf(dir, "in.pdf");
  ASSERT_EQ(signFile(signer, Family::Plain, Kind::Pdf, in, dir.file("one.pdf")), VESK_OK);
  // In place: the output names the input.
  const std::string one = readFile(dir.file("one.pdf"));
  // Output and input are the same path: the second signature is appended in place.
  ASSERT_EQ(signFile(signer, Family::Ssl, Kind::Pdf, dir.file("one.pdf"), dir.file("one.pdf")), VESK_OK);
  const std::string two = readFile(dir.file("one.pdf"));
  // The first signed version stays an exact prefix.
  EXPECT_EQ(two.compare(0, one.size(), one), 0);
  EXPECT_EQ(count(pdfsig(dir.file("one.pdf")), "Signature is Valid."), 2);
  std::string json;
  run({"qpdf", "--json", "--json-key=acroform", dir.file("one.pdf")}, &json);
  // The two signatures take different field names.
  EXPECT_NE(json.find("\"Signature1\""), std::string::npos);
  EXPECT_NE(json.find("\"Signature2\""), std::string::npos);
}

TEST(PdfSigningMore, UnreadableInputsGiveACodeAndNoOutput) {
  Signer signer;
  TempDir dir;
  writeFile(dir.file("garbage.pdf"), "%PDF-1.7\nthis is no document at all\n");
  writeFile(dir.file("text.pdf"), "plain text");
  // absent.pdf is never written, so it tests a missing input.
  for (const char* name : {"garbage.pdf", "text.pdf", "absent.pdf"}) {
    EXPECT_EQ(signFile(signer, Family::Plain, Kind::Pdf, dir.file(name), dir.file("out.pdf")),
              VESK_SIGN_E_INPUT)
        << name;
    EXPECT_FALSE(fileExists(dir.file("out.pdf")));
  }
  const std::string in = makePdf(dir, "in.pdf");
  // A missing folder for the output gives the output code.
  EXPECT_EQ(signFile(signer, Family::Plain, Kind::Pdf, in, dir.file("none/out.pdf")), VESK_SIGN_E_OUTPUT);
}

TEST(PdfSigningMore, UpdateHoldsOnlyWhatItAddsOrChanges) {
  Signer signer;
  TempDir dir;
  const std::string in = makePdf(dir, "in.pdf");
  const std::string out = dir.file("out.pdf");
  ASSERT_EQ(signFile(signer, Family::Plain, Kind::Pdf, in, out), VESK_OK);
  // rewrittenUnchanged lists objects that the update rewrote without changing; none are expected.
  EXPECT_EQ(testutil::rewrittenUnchanged(in, out), std::vector<std::string>{});
}

// ---------------------------------------------------------------- visible signatures and fields

std::vector<unsigned char> records(
    const std::vector<std::tuple<bool, std::string, std::string, int, int, int, int, int>>& list) {
  // Zero-filled, so each name and content copied below ends where the zeros begin.
  std::vector<unsigned char> out(list.size() * VESK_ELEMENT_RECORD_SIZE, 0);
  for (size_t i = 0; i < list.size(); ++i) {
    unsigned char* r = out.data() + i * VESK_ELEMENT_RECORD_SIZE;
    const auto& [bg, name, content, page, x, y, w, h] = list[i];
    // Eleven 32-bit ints, 44 bytes from offset 516: page, 0, x, y, width, height, 0, 10, then
    // three zeros.
    const int32_t ints[] = {page, 0, x, y, w, h, 0, 10, 0, 0, 0};
    const int32_t flag = bg ? 1 : 0;
    std::memcpy(r, &flag, 4);
    // Name at 4 and content at 260, copied without a terminator; the zero fill ends them.
    std::memcpy(r + 4, name.data(), name.size());
    std::memcpy(r + 260, content.data(), content.size());
    std::memcpy(r + 516, ints, sizeof ints);
  }
  return out;
}

std::string pngOf(const TempDir& dir) {
  // A one-page render of the test PDF at 8 dpi makes a small PNG for backgrounds.
  const std::string pdf = makePdf(dir, "bg.pdf");
  // With -singlefile pdftoppm writes the given root plus ".png", with no page number.
  run({"pdftoppm", "-png", "-r", "8", "-singlefile", pdf, dir.file("bg")});
  return dir.file("bg.png");
}

TEST(VisibleSignature, LastPageBoxWithTextsBackgroundAndLayers) {
  Signer signer;
  TempDir dir;
  const std::string in = makePdf(dir, "in.pdf"), out = dir.file("out.pdf");
  const std::string png = pngOf(dir);
  ASSERT_TRUE(fileExists(png));
  // Two text lines in one box, one with a character outside WinAnsi.
  const auto elements =
      records({{false, "", "Signiert von Erika M\xc3\xbcsterfrau \xe2\x98\x83", 0, 2, 2, 180, 14},
               {false, "", "Berlin", 0, 2, 20, 180, 14}});
  Token token;
  // Page -1 is the last page, with anchor 1, x 40, y 50, width 200 and height 60, a background
  // PNG, two elements and the chain.
  ASSERT_EQ(SignPDFDocumentVisibleSSL2008(
                in.c_str(), out.c_str(), -1, 1, 40, 50, 200, 60, 0, "Grund", "Berlin", "Erika",
                "D:20260101120000Z", signer.cert(), signer.session(), 1, 1, png.c_str(), elements.data(), 2,
                1, signer.chain(), signer.chainSize(), token.bytes, &token.length, 1, 1),
            VESK_OK);
  EXPECT_EQ(count(pdfsig(out), "Signature is Valid."), 1);
  EXPECT_TRUE(qpdfCheck(out));
  std::string json;
  run({"qpdf", "--json", "--json-key=acroform", out}, &json);
  // The last page is 612 x 792: anchor 1 puts the box's top 50 points below the page's top.
  EXPECT_NE(json.find("\"pageposfrom1\": 2"), std::string::npos) << json;
  const std::string text = readFile(out);
  EXPECT_NE(text.find("/Lock"), std::string::npos);
  EXPECT_NE(text.find("/n2"), std::string::npos);
  // Top 792 - 50 = 742, bottom 742 - 60 = 682, right 40 + 200 = 240, so /Rect [40 682 240 742];
  // the optional ".0" allows real-number forms.
  EXPECT_TRUE(
      std::regex_search(text, std::regex(R"(/Rect\s*\[\s*40(\.0+)? 682(\.0+)? 240(\.0+)? 742(\.0+)?\s*\])")))
      << text.substr(text.rfind("/Rect"), 60);
  // The snowman, outside WinAnsi, comes from an embedded font; mutool reads what the appearance
  // draws (pdftotext reads page content only).
  std::string shown;
  // mutool renders page 2 as text, including what the signature's appearance draws.
  run({"mutool", "draw", "-F", "txt", "-o", "-", out, "2"}, &shown);
  EXPECT_NE(shown.find("M\xc3\xbcsterfrau \xe2\x98\x83"), std::string::npos) << shown;
}

TEST(VisibleSignature, PageOutOfRangeAndMissingBackgroundAreRefused) {
  Signer signer;
  TempDir dir;
  const std::string in = makePdf(dir, "in.pdf"), out = dir.file("out.pdf");
  Token token;
  // Page 2 of a two-page document is refused as an argument before anything is written.
  EXPECT_EQ(SignPDFDocumentVisible2008(in.c_str(), out.c_str(), 2, 0, 0, 0, 100, 50, 0, 0, "", "", "",
                                       nullptr, signer.session(), 0, 0, nullptr, nullptr, 0, 1, nullptr, 0,
                                       token.bytes, &token.length, 0, 0),
            VESK_E_ARGUMENT);
  // The background flag is set and the PNG path names nothing, so the call refuses it as input.
  EXPECT_EQ(SignPDFDocumentVisible2008(in.c_str(), out.c_str(), 0, 0, 0, 0, 100, 50, 0, 0, "", "", "",
                                       nullptr, signer.session(), 0, 1, dir.file("none.png").c_str(), nullptr,
                                       0, 1, nullptr, 0, token.bytes, &token.length, 0, 0),
            VESK_SIGN_E_INPUT);
  EXPECT_FALSE(fileExists(out));
}

TEST(FormFields, ReadOnlyFieldsInOneUpdateSharedNamesOneField) {
  TempDir dir;
  const std::string file = makePdf(dir, "in.pdf");
  const std::string original = readFile(file);
  const std::string png = pngOf(dir);
  // form1 appears twice on different pages; formbg is a background field whose content is the PNG
  // path.
  const auto list = records({{false, "form1", "Erika Mustermann", 0, 0, 20, 100, 15},
                             {true, "formbg", png, 0, 0, 0, 200, 60},
                             {false, "form2", "Berlin", -1, 0, 40, 100, 15},
                             {false, "form1", "Erika Mustermann", -1, 100, 40, 100, 15}});
  // Four records into the file in place; the last five numbers are the same 0, 50, 50, 200, 60
  // passed again below.
  ASSERT_EQ(AddFormFields(file.c_str(), list.data(), 4, 0, 50, 50, 200, 60), VESK_OK);
  const std::string updated = readFile(file);
  EXPECT_EQ(updated.compare(0, original.size(), original), 0);
  // Exactly one %%EOF after the original bytes: all four fields went into a single incremental
  // update.
  EXPECT_EQ(count(updated.substr(original.size()), "%%EOF"), 1);  // one update
  EXPECT_TRUE(qpdfCheck(file));
  std::string json;
  run({"qpdf", "--json", "--json-key=acroform", file}, &json);
  // The two form1 records became two widgets of one field.
  EXPECT_EQ(count(json, "\"fullname\": \"form1\""), 2) << json;  // two widgets of one field
  EXPECT_EQ(count(json, "\"fullname\": \"form2\""), 1);
  EXPECT_EQ(count(json, "\"fullname\": \"formbg\""), 1);
  // qpdf may prefix a Unicode value with "u:".
  EXPECT_TRUE(std::regex_search(json, std::regex(R"("value": "(u:)?Erika Mustermann")"))) << json;
  // Field flag 1 is the read-only bit in PDF; each of the four widget entries carries it.
  EXPECT_EQ(count(json, "\"fieldflags\": 1"), 4);
  // The same names again are refused, and the file stays as it is.
  EXPECT_EQ(AddFormFields(file.c_str(), list.data(), 1, 0, 50, 50, 200, 60), VESK_E_ARGUMENT);
  EXPECT_EQ(readFile(file), updated);
}

}  // namespace
