// Outputs beside their final name: an unnamed file where the file system makes one, linked in
// whole, else a short named file (the fall-back, forced here by refusing O_TMPFILE); outputs whose
// names are as long as the file system allows, signed and judged by openssl, pdfsig and qpdf;
// outputs that are no regular files (a FIFO, a device, a socket, a folder), refused by every
// writer at once and left as they were; and signing processes killed at several moments, which
// leave nothing but a complete output behind.

#include <vesk/demail.h>
#include <vesk/outputfile.h>
#include <vesk/pdfutil.h>
#include <vesk/signing.h>
#include <vesk/signsession.h>
#include <vesk/smartcard.h>
#include <vesk/tiff.h>

#include "files/OutputFile.h"
#include "support/NextSymbol.h"
#include "support/OpenSslBase64.h"
#include "support/PdfSigner.h"
#include "support/TestCms.h"
#include "support/TestDeMails.h"
#include "support/TestPdfs.h"
#include "support/TestPki.h"
#include "support/TestTiffs.h"
#include "support/TestUtil.h"
#include "support/TestUtilityFiles.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// ---- the fall-back: O_TMPFILE refused as a file system without unnamed files refuses it

namespace outputfiles_test {
bool g_noUnnamedFiles = false;
}  // namespace outputfiles_test

#define VESK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace outputfiles_test {

int refuseOrOpen(int folder, const char* path, int flags, va_list rest, const char* symbol) {
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && g_noUnnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return testutil::nextSymbol<int (*)(int, const char*, int, ...)>(symbol)(folder, path, flags, mode);
}

}  // namespace outputfiles_test

// Objects built with 64-bit file offsets name openat64 for openat: both names are stood in front
// of, under their own symbol names.
VESK_TEST_EXPORT int outputfilesOpenat(int folder, const char* path, int flags, ...) __asm__("openat");
VESK_TEST_EXPORT int outputfilesOpenat64(int folder, const char* path, int flags, ...) __asm__("openat64");
int outputfilesOpenat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = outputfiles_test::refuseOrOpen(folder, path, flags, rest, "openat");
  va_end(rest);
  return fd;
}
int outputfilesOpenat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = outputfiles_test::refuseOrOpen(folder, path, flags, rest, "openat64");
  va_end(rest);
  return fd;
}

namespace outputfiles_test {

using testutil::fileExists;
using testutil::pkiDer;
using testutil::pkiPath;
using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

// While it lives, the platform finds no unnamed files.
class NoUnnamedFiles {
 public:
  NoUnnamedFiles() { g_noUnnamedFiles = true; }
  ~NoUnnamedFiles() { g_noUnnamedFiles = false; }
};

// Whether the file system of `folder` makes unnamed files.
bool makesUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The names in a folder, sorted, one per line.
std::string listing(const std::string& folder) {
  std::string out;
  run({"ls", "-A", folder}, &out);
  return out;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t currentMask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A name of `length` bytes in `dir`: letters, and the extension at its end.
std::string longName(const TempDir& dir, size_t length, const std::string& extension) {
  return dir.file(std::string(length - extension.size(), 'n') + extension);
}

// ---- the output file itself

struct Scheme {
  const char* name;
  bool unnamed;
};

class OutputFiles : public ::testing::TestWithParam<Scheme> {
 protected:
  void SetUp() override {
    if (GetParam().unnamed && !makesUnnamedFiles(m_dir.path()))
      GTEST_SKIP() << "the file system of " << m_dir.path() << " makes no unnamed files";
    if (!GetParam().unnamed) m_refuse.emplace();
  }
  std::optional<vesk::OutputFile> create(const std::string& target) {
    std::optional<vesk::OutputFile> out = vesk::OutputFile::create(target);
    EXPECT_TRUE(out);
    if (out) {
      EXPECT_EQ(out->unnamed(), GetParam().unnamed);
    }
    return out;
  }
  static bool write(vesk::OutputFile& out, const std::string& bytes) {
    return ::write(out.fd(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  TempDir m_dir;
  std::optional<NoUnnamedFiles> m_refuse;
};

TEST_P(OutputFiles, NothingBesideTheOutputUntilItIsCommittedWhole) {
  const std::string target = m_dir.file("out.bin");
  std::optional<vesk::OutputFile> out = create(target);
  ASSERT_TRUE(out);
  ASSERT_TRUE(write(*out, "new bytes"));
  if (GetParam().unnamed) {
    EXPECT_EQ(out->path().rfind("/proc/self/fd/", 0), 0u) << out->path();
    EXPECT_EQ(listing(m_dir.path()), "") << "an unnamed file has no name in the folder";
  } else {
    EXPECT_EQ(out->path().substr(out->path().rfind('/') + 1).rfind(vesk::kTemporaryPrefix, 0), 0u)
        << out->path();
    EXPECT_EQ(out->path().size() - out->path().rfind('/') - 1, std::strlen(vesk::kTemporaryPrefix) + 6);
  }
  EXPECT_EQ(readFile(out->path()), "new bytes") << "the writers that open the file by name reach it";
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(readFile(target), "new bytes");
  EXPECT_EQ(modeOf(target), 0666 & ~currentMask());
  EXPECT_EQ(listing(m_dir.path()), "out.bin\n");
}

TEST_P(OutputFiles, ReplacesAnOutputOrLeavesIt) {
  const std::string target = m_dir.file("out.bin");
  writeFile(target, "old bytes");
  {
    std::optional<vesk::OutputFile> out = create(target);
    ASSERT_TRUE(out);
    ASSERT_TRUE(write(*out, "dropped"));
    EXPECT_FALSE(out->commitNew()) << "never over an existing output";
  }
  EXPECT_EQ(readFile(target), "old bytes");
  EXPECT_EQ(listing(m_dir.path()), "out.bin\n") << "a file not committed is gone";
  std::optional<vesk::OutputFile> out = create(target);
  ASSERT_TRUE(out);
  ASSERT_TRUE(write(*out, "new bytes"));
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(readFile(target), "new bytes");
  EXPECT_EQ(listing(m_dir.path()), "out.bin\n");
}

TEST_P(OutputFiles, TheLongestNameTheFileSystemTakes) {
  const std::string target = longName(m_dir, 255, ".bin");
  std::optional<vesk::OutputFile> out = create(target);
  ASSERT_TRUE(out);
  ASSERT_TRUE(write(*out, "bytes"));
  ASSERT_TRUE(out->commit());
  EXPECT_EQ(readFile(target), "bytes");
  // Replaced, too: through a short temporary name.
  std::optional<vesk::OutputFile> again = create(target);
  ASSERT_TRUE(again);
  ASSERT_TRUE(write(*again, "again"));
  ASSERT_TRUE(again->commit());
  EXPECT_EQ(readFile(target), "again");
  EXPECT_EQ(listing(m_dir.path()), target.substr(target.rfind('/') + 1) + "\n");
}

// The library's outputs go through the same writer (vesk/outputfile.h): the mode the library gives
// a file stays, and an output it does not commit leaves nothing behind.
TEST_P(OutputFiles, TheLibrarysOutputsKeepTheModeItGivesThem) {
  const std::string target = m_dir.file("out.bin");
  writeFile(target, "old bytes");
  vesk_output* output = nullptr;
  int fd = -1;
  ASSERT_EQ(FILE_CreateOutput(target.c_str(), VESK_OUTPUT_MODE_SET, &output, &fd), VESK_OK);
  ASSERT_EQ(::write(fd, "dropped", 7), 7);
  FILE_DiscardOutput(output);
  EXPECT_EQ(readFile(target), "old bytes");
  EXPECT_EQ(listing(m_dir.path()), "out.bin\n");
  ASSERT_EQ(FILE_CreateOutput(target.c_str(), VESK_OUTPUT_MODE_SET, &output, &fd), VESK_OK);
  ASSERT_EQ(::write(fd, "new bytes", 9), 9);
  ASSERT_EQ(::fchmod(fd, 0640), 0);
  EXPECT_EQ(FILE_CommitOutput(output), VESK_OK);
  EXPECT_EQ(readFile(target), "new bytes");
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(listing(m_dir.path()), "out.bin\n");
}

INSTANTIATE_TEST_SUITE_P(Schemes, OutputFiles,
                         ::testing::Values(Scheme{"unnamed", true}, Scheme{"named_fallback", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryOutputs, BadArguments) {
  TempDir dir;
  const std::string target = dir.file("out.bin");
  vesk_output* output = nullptr;
  int fd = -1;
  EXPECT_EQ(FILE_CreateOutput(nullptr, VESK_OUTPUT_SHARED, &output, &fd), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_CreateOutput("", VESK_OUTPUT_SHARED, &output, &fd), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_CreateOutput(target.c_str(), 3, &output, &fd), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_CreateOutput(target.c_str(), VESK_OUTPUT_SHARED, nullptr, &fd), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_CreateOutput(target.c_str(), VESK_OUTPUT_SHARED, &output, nullptr), VESK_E_ARGUMENT);
  EXPECT_EQ(FILE_CreateOutput(dir.file("missing/out.bin").c_str(), VESK_OUTPUT_SHARED, &output, &fd),
            VESK_E_INTERNAL);
  EXPECT_EQ(FILE_CommitOutput(nullptr), VESK_E_ARGUMENT);
  FILE_DiscardOutput(nullptr);
  EXPECT_EQ(FILE_IsOutput(nullptr), 0);
  EXPECT_EQ(FILE_IsOutput(""), 0);
  EXPECT_EQ(FILE_IsOutput(target.c_str()), 1);
  EXPECT_EQ(FILE_IsOutput(dir.path().c_str()), 0);
  EXPECT_EQ(listing(dir.path()), "");
}

// ---- every writer: outputs of 255-byte names, and outputs that are no regular files

// The signer's key in the key store and a session on it, with its chain and its certificate for
// the ssl family; the inputs every writer reads.
class WriterInputs {
 public:
  WriterInputs() {
    const std::string der = pkiDer("signer");
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    m_cert.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    m_pdf = testutil::onePagePdf(m_dir.path());
    writeFile(text(), "signed text\n");
    std::map<std::string, std::string>* items = getMailBoxItems(mailbox().c_str());
    if (items && !items->empty()) {
      const std::string range = items->begin()->first;
      m_begin = std::stoll(range.substr(0, range.find(':')));
      m_end = std::stoll(range.substr(range.find(':') + 1));
    }
    delete items;
  }

  const std::string& pdf() const { return m_pdf; }
  std::string text() const { return m_dir.file("in.txt"); }
  static std::string tiff() { return testutil::tiffPath("plain.tif"); }
  static std::string image() { return testutil::utilityPath("rgb.png"); }
  static std::string mailbox() { return testutil::deMailPath("mbox3.mbox"); }
  int64_t begin() const { return m_begin; }
  int64_t end() const { return m_end; }
  void* session() const { return m_signer.session(); }
  X509* cert() const { return m_cert.get(); }
  const vesk_chain_entry* chain() const { return m_signer.chain(); }
  int chainSize() const { return m_signer.chainSize(); }

 private:
  testutil::PdfSigner m_signer;
  std::unique_ptr<X509, decltype(&X509_free)> m_cert{nullptr, X509_free};
  TempDir m_dir;
  std::string m_pdf;
  int64_t m_begin = 0, m_end = 0;
};

bool cmsVerifies(const std::string& signature, const std::string& content) {
  const TempDir dir;
  std::vector<std::string> argv{"openssl",  "cms", "-verify", "-binary",          "-inform",
                                "DER",      "-in", signature, "-CAfile",          pkiPath("root.pem"),
                                "-purpose", "any", "-out",    dir.file("content")};
  if (!content.empty()) argv.insert(argv.end(), {"-content", content});
  return run(argv) == 0;
}

const char kDate[] = "D:20260101120000+01'00'";

struct Writer {
  const char* name;
  const char* extension;
  // The call's code for an output it cannot write.
  long refused;
  // Writes `out`: the call's code.
  std::function<long(const WriterInputs&, const std::string& out)> write;
  // Whether the written output is what an independent tool accepts; null for the writers whose
  // outputs are not tried with names of 255 bytes.
  std::function<bool(const WriterInputs&, const std::string& out)> judge;
};

long visible(const WriterInputs& w, const std::string& out, bool ssl) {
  unsigned char token[VESK_TOKEN_CAPACITY];
  uint32_t tokenLen = 0;
  return ssl ? SignPDFDocumentVisibleSSL2008(w.pdf().c_str(), out.c_str(), 0, 0, 10, 10, 100, 50, 0, "", "",
                                             "", kDate, w.cert(), w.session(), 0, 0, "", nullptr, 0, 1,
                                             w.chain(), w.chainSize(), token, &tokenLen, 0, 0)
             : SignPDFDocumentVisible2008(w.pdf().c_str(), out.c_str(), 0, 0, 10, 10, 100, 50, 0, 0, "", "",
                                          "", kDate, w.session(), 0, 0, "", nullptr, 0, 1, w.chain(),
                                          w.chainSize(), token, &tokenLen, 0, 0);
}

long remotePrepare(const WriterInputs& w, const std::string& out) {
  uint32_t capacity = 0;
  return SignPDFDocument_RidiDiz_Step1(w.pdf().c_str(), out.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, "", "", "",
                                       kDate, 0, 1, &capacity, nullptr, 0, 0, 0, nullptr, 0, 0);
}

const Writer kWriters[] = {
    {"pdf", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       unsigned char token[VESK_TOKEN_CAPACITY];
       uint32_t tokenLen = 0;
       return long{SignPDFDocument2008(w.pdf().c_str(), out.c_str(), 0, "", "", "", kDate, w.session(), 1,
                                       w.chain(), w.chainSize(), token, &tokenLen, 0)};
     },
     [](const WriterInputs&, const std::string& out) { return testutil::validPdfSignatures(out) == 1; }},
    {"pdf_ssl", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       unsigned char token[VESK_TOKEN_CAPACITY];
       uint32_t tokenLen = 0;
       return long{SignPDFDocumentSSL2008(w.pdf().c_str(), out.c_str(), "", "", "", kDate, w.cert(),
                                          w.session(), 1, w.chain(), w.chainSize(), token, &tokenLen, 0)};
     },
     nullptr},
    {"pdf_visible", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) { return visible(w, out, false); }, nullptr},
    {"pdf_visible_ssl", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) { return visible(w, out, true); }, nullptr},
    {"detached", ".p7s", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignDocumentDetached2008(w.text().c_str(), out.c_str(), 0, w.session(), 1, w.chain(),
                                            w.chainSize())};
     },
     [](const WriterInputs& w, const std::string& out) { return cmsVerifies(out, w.text()); }},
    {"detached_ssl", ".p7s", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignDocumentDetachedSSL2008(w.text().c_str(), out.c_str(), w.cert(), w.session(), 1,
                                               w.chain(), w.chainSize())};
     },
     nullptr},
    {"enveloping", ".p7m", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignDocumentEnveloped2008(w.text().c_str(), out.c_str(), 0, w.session(), 1, w.chain(),
                                             w.chainSize())};
     },
     [](const WriterInputs&, const std::string& out) { return cmsVerifies(out, ""); }},
    {"enveloping_ssl", ".p7m", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignDocumentEnvelopedSSL2008(w.text().c_str(), out.c_str(), w.cert(), w.session(), 1,
                                                w.chain(), w.chainSize())};
     },
     nullptr},
    {"tiff", ".tif", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignTIFFDocument(WriterInputs::tiff().c_str(), out.c_str(), 0, nullptr, w.session(), 1,
                                    w.chain(), w.chainSize())};
     },
     [](const WriterInputs&, const std::string& out) { return getTiffSignatureCount(out.c_str()) == 1; }},
    {"tiff_ssl", ".tif", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignTIFFDocumentSSL(WriterInputs::tiff().c_str(), out.c_str(), nullptr, w.cert(),
                                       w.session(), 1, w.chain(), w.chainSize())};
     },
     nullptr},
    {"single_call_pdf", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignPDFDocument(w.pdf().c_str(), out.c_str(), 0, "", "", nullptr, nullptr, w.session())};
     },
     nullptr},
    {"single_call_visible", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignPDFDocumentVisible(w.pdf().c_str(), out.c_str(), 0, 0, 10, 10, 250, 50, 0, 0, "", "",
                                          "", nullptr, nullptr)};
     },
     nullptr},
    {"single_call_detached", ".p7s", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{SignDocumentDetached(w.text().c_str(), out.c_str(), 0, nullptr)};
     },
     nullptr},
    // Step 1 writes the output and "<output>.hash" beside it: a name of 255 bytes leaves no room.
    {"remote_prepare", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) { return remotePrepare(w, out); }, nullptr},
    // The digest file's name leads to the file under test; the output itself is a new file.
    {"remote_prepare_digest_file", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& target) {
       const TempDir dir;
       const std::string out = dir.file("remote.pdf");
       if (::symlink(target.c_str(), (out + ".hash").c_str()) != 0) return -1L;
       const long code = remotePrepare(w, out);
       return code != VESK_OK && fileExists(out) ? -2L : code;
     },
     nullptr},
    {"document_security_store", ".pdf", VESK_SIGN_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       const vesk_dss_record record{-1, 0, testutil::opensslBase64(pkiDer("inter")), "", ""};
       return long{PDFAppendDSS(w.pdf().c_str(), out.c_str(), &record, 1, 0)};
     },
     [](const WriterInputs&, const std::string& out) { return testutil::qpdfCheck(out); }},
    {"image", ".pdf", VESK_PDFUTIL_E_OUTPUT,
     [](const WriterInputs&, const std::string& out) {
       return long{Image2Pdf(WriterInputs::image().c_str(), out.c_str())};
     },
     [](const WriterInputs&, const std::string& out) { return testutil::qpdfCheck(out); }},
    {"collection", ".pdf", VESK_PDFUTIL_E_OUTPUT,
     [](const WriterInputs& w, const std::string& out) {
       return long{CreatePdfCollection(out.c_str(), "", w.text().c_str(), "Title", "", "", "", "", 0, 1)};
     },
     nullptr},
    {"mailbox_message", ".eml", VESK_DEMAIL_E_WRITE,
     [](const WriterInputs& w, const std::string& out) {
       return long{saveDeMailFromMailBox(WriterInputs::mailbox().c_str(), out.c_str(), w.begin(), w.end())};
     },
     // A message out of a mailbox stays its owner's: mode 0600.
     [](const WriterInputs&, const std::string& out) {
       return readFile(out).rfind("From:", 0) == 0 && modeOf(out) == 0600;
     }},
    // The card layer's log: 1 when it is opened, 0 when not.
    {"card_log", ".log", 0,
     [](const WriterInputs&, const std::string& out) { return long{SC_InitLogging(out.c_str(), 3)}; },
     nullptr},
};

std::vector<Writer> judgedWriters() {
  std::vector<Writer> judged;
  for (const Writer& w : kWriters)
    if (w.judge) judged.push_back(w);
  return judged;
}

class LongOutputNames : public ::testing::TestWithParam<Writer> {};

TEST_P(LongOutputNames, AnOutputNameOf255BytesIsWritten) {
  const WriterInputs writers;
  const TempDir outputs;
  const std::string out = longName(outputs, 255, GetParam().extension);
  ASSERT_EQ(out.size() - out.rfind('/') - 1, 255u);
  EXPECT_EQ(GetParam().write(writers, out), VESK_OK);
  EXPECT_TRUE(GetParam().judge(writers, out));
  EXPECT_EQ(listing(outputs.path()), out.substr(out.rfind('/') + 1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, LongOutputNames, ::testing::ValuesIn(judgedWriters()),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO, a device, a socket or a folder named as the output (or a link that leads to one) is
// refused at once with the writer's code: nothing is written into it, nothing replaces it, and
// nothing is left beside it. Each call runs in a child process that is killed after a minute, so
// one that blocks fails its case instead of stalling the program; one case per kind of file, the
// writers in a loop, as the set-up is theirs in common.
class NonRegularOutputs : public ::testing::TestWithParam<testutil::SpecialFile::Kind> {};

TEST_P(NonRegularOutputs, AreRefusedAtOnceAndLeftAsTheyWere) {
  const WriterInputs writers;
  const testutil::SpecialFile target(GetParam());
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::optional<long> result =
        testutil::resultInChild([&] { return writer.write(writers, target.path()); });
    ASSERT_TRUE(result) << "the call did not come back";
    EXPECT_EQ(*result, writer.refused);
    EXPECT_EQ(target.changes(), "");
  }
}

// The refusals above are the kind of the output's doing: every writer writes a new output in a
// writable folder.
TEST(NonRegularOutputsBeside, ANewOutputIsWritten) {
  const WriterInputs writers;
  const TempDir outputs;
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const std::string out = outputs.file(std::string(writer.name) + writer.extension);
    const std::optional<long> result = testutil::resultInChild([&] { return writer.write(writers, out); });
    ASSERT_TRUE(result) << "the call did not come back";
    EXPECT_NE(*result, writer.refused);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularOutputs, ::testing::ValuesIn(testutil::SpecialFile::kKinds),
                         [](const auto& info) {
                           return std::string(testutil::SpecialFile::name(info.param));
                         });

// ---- signing processes killed while they write

// A PDF of about `megabytes` MB: one page and a stream of random bytes that nothing draws.
std::string largePdf(const TempDir& dir, int megabytes) {
  const std::string path = dir.file("large.pdf");
  const int rc = run({"/usr/bin/python3", "-c",
                      "import os, sys\n"
                      "n = int(sys.argv[2]) << 20\n"
                      "objs = [b'<< /Type /Catalog /Pages 2 0 R /Filler 4 0 R >>',\n"
                      "        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
                      "        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>',\n"
                      "        b'<< /Length %d >>\\nstream\\n' % n + os.urandom(n) + b'\\nendstream']\n"
                      "out = bytearray(b'%PDF-1.7\\n')\n"
                      "offsets = []\n"
                      "for i, o in enumerate(objs, 1):\n"
                      "    offsets.append(len(out))\n"
                      "    out += b'%d 0 obj\\n' % i + o + b'\\nendobj\\n'\n"
                      "xref = len(out)\n"
                      "out += b'xref\\n0 %d\\n0000000000 65535 f \\n' % (len(objs) + 1)\n"
                      "for o in offsets: out += b'%010d 00000 n \\n' % o\n"
                      "out += b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n' % "
                      "(len(objs) + 1, xref)\n"
                      "open(sys.argv[1], 'wb').write(out)\n",
                      path, std::to_string(megabytes)});
  EXPECT_EQ(rc, 0);
  return path;
}

// Signs `in` to `out` in a child process and kills it after `delay`; false when the child could
// not be made.
bool signAndKill(const testutil::PdfSigner& signer, const std::string& in, const std::string& out,
                 std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(signer.sign(in, out) == VESK_OK ? 0 : 1);
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

TEST(KilledSigning, LeavesNothingButACompleteOutput) {
  const TempDir inputs, outputs;
  if (!makesUnnamedFiles(outputs.path()))
    GTEST_SKIP() << "the file system of " << outputs.path() << " makes no unnamed files";
  const testutil::PdfSigner signer;
  const std::string in = largePdf(inputs, 64);
  const std::string out = outputs.file("out.pdf");
  const std::string input = readFile(in);
  const std::string earlier = readFile(testutil::onePagePdf(inputs.path()));

  // How long one signature takes here, so that the kills fall before, during and after writing.
  const auto start = std::chrono::steady_clock::now();
  const std::optional<long> full = testutil::resultInChild([&] { return long{signer.sign(in, out)}; }, 300);
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(full, VESK_OK);
  ASSERT_EQ(testutil::validPdfSignatures(out), 1);
  const std::string complete = readFile(out);

  int completed = 0;
  for (const bool outputExists : {false, true}) {
    for (const double moment : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95}) {
      SCOPED_TRACE(std::string(outputExists ? "over an output, " : "") + "killed at " +
                   std::to_string(moment));
      std::filesystem::remove(out);
      if (outputExists) writeFile(out, earlier);
      ASSERT_TRUE(
          signAndKill(signer, in, out, std::chrono::microseconds(static_cast<long>(took.count() * moment))));
      // Beside the output nothing is left; the output is the one there was or a whole new one. A
      // kill in the instant between linking the complete new output under a temporary name and
      // renaming it over the old one leaves that complete output under the temporary name.
      for (const auto& entry : std::filesystem::directory_iterator(outputs.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "out.pdf") continue;
        const bool wholeUnderTemporaryName =
            outputExists && name.rfind(".vesk.partial-", 0) == 0 && entry.file_size() == complete.size() &&
            readFile(entry.path().string()).compare(0, input.size(), input) == 0;
        EXPECT_TRUE(wholeUnderTemporaryName)
            << "left behind: " << name << ", " << entry.file_size() << " bytes";
        std::filesystem::remove(entry.path());
      }
      if (!fileExists(out)) {
        EXPECT_FALSE(outputExists) << "the earlier output is gone";
        continue;
      }
      const std::string now = readFile(out);
      if (outputExists && now == earlier) continue;
      ++completed;
      // A new output is whole: the input's bytes and one update of the length a complete signature
      // has (the signatures differ only in their time and bytes, not in their layout).
      EXPECT_EQ(now.size(), complete.size());
      EXPECT_EQ(now.compare(0, input.size(), input), 0);
    }
  }
  std::cout << "[          ] one signature of 64 MB took " << took.count() / 1000 << " ms; " << completed
            << " of 12 killed signings had finished\n";
}

}  // namespace outputfiles_test
