// The library's own readers of documents, signatures, responses, messages, certificates and digest
// files take only regular files: a FIFO without a writer, a folder and the devices /dev/null and
// /dev/zero are files they cannot read, with the outcome of a missing file, at once. Each call runs
// in a child process that is killed after a minute, so one that blocks fails its case instead of
// stalling the program.

#include <veskapi/core/CertificateVerificationResult.h>
#include <veskapi/core/DeMailVerificationResult.h>
#include <veskapi/core/DetachedVerificationResult.h>
#include <veskapi/core/InputDescriptor.h>
#include <veskapi/core/MailBoxVerificationResult.h>
#include <veskapi/core/Pkcs7data.h>
#include <veskapi/core/Pkcs7info.h>
#include <veskapi/core/SignHashInput.h>
#include <veskapi/core/SignatureProvider.h>
#include <veskapi/core/VerificationDescriptor.h>
#include <veskapi/core/VerificationResult.h>
#include <veskapi/hash/FileHash.h>
#include <veskapi/hash/SHA.h>
#include <veskapi/timestamp/entities/TsrInfo.h>

#include "support/TestCms.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace providerregular_test {

using namespace veskapi::core;
using testutil::U;

// What each check needs beside the path under test.
struct Context {
  CSignatureProvider provider{wxS("tests")};
  CVerificationDescriptor descriptor;
  std::string document = testutil::cmsPath("data.txt");
  std::string signature = testutil::cmsPath("detached.p7s");
  std::string response = testutil::cmsPath("resp.tsr");
};

struct ReaderCall {
  const char* name;
  std::function<long(Context&, const std::string& path)> call;
};

template <typename Result>
long codeOf(Result* result) {
  const std::unique_ptr<Result> held(result);
  return held ? held->getErrorCode() : -1;
}

const ReaderCall kReaders[] = {
    {"signature_file",
     [](Context&, const std::string& p) {
       return long{CPkcs7info(U(p), 0, true, false, wxString()).getError()};
     }},
    {"timestamp_response_file",
     [](Context&, const std::string& p) {
       return long{veskapi::timestamp::entities::CTsrInfo(wxString(), U(p), false, wxString()).getError()};
     }},
    {"enveloping_data_file",
     [](Context&, const std::string& p) { return long{CPkcs7data(U(p)).isEnveloped()}; }},
    {"file_hash",
     [](Context&, const std::string& p) {
       return static_cast<long>(veskapi::hash::CFileHash().getHashString(U(p), 2).length());
     }},
    {"file_digest",
     [](Context&, const std::string& p) {
       veskapi::hash::CSHA sha(1);
       std::string out(32, '\0');
       try {
         sha.DigestFile(p, out.data());
         return 0L;
       } catch (const std::runtime_error&) {
         return 1L;
       }
     }},
    {"digest_to_sign",
     [](Context&, const std::string& p) { return long{CSignHashInput().LoadFromFile(U(p), -1)}; }},
    {"pdf_kind", [](Context& c, const std::string& p) { return long{c.provider.isPDFDocument(U(p))}; }},
    {"enveloping_kind", [](Context& c, const std::string& p) { return long{c.provider.isPkcs7mFile(U(p))}; }},
    {"certificate_file",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckCertificateFileAt(&input, &c.descriptor, wxDateTime::Now()));
     }},
    {"embedded_signatures",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckEmbeddedSignatures(&input, &c.descriptor, nullptr));
     }},
    {"tiff_signatures",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckTiffSignatures(&input, &c.descriptor));
     }},
    {"detached_document",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p), U(c.signature));
       return codeOf(c.provider.CheckDetachedSignature(&input, &c.descriptor));
     }},
    {"detached_signature",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(c.document), U(p));
       return codeOf(c.provider.CheckDetachedSignature(&input, &c.descriptor));
     }},
    {"enveloping_signature",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckEnvelopedSignature(&input, &c.descriptor));
     }},
    {"timestamp_response",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(c.document), U(p));
       return codeOf(c.provider.CheckTSR(&input, &c.descriptor, nullptr));
     }},
    {"demail",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckDeMail(&input, &c.descriptor, nullptr, nullptr));
     }},
    {"mailbox",
     [](Context& c, const std::string& p) {
       CInputDescriptor input(U(p));
       return codeOf(c.provider.CheckMailBox(&input, &c.descriptor, nullptr));
     }},
    {"mailbox_count",
     [](Context& c, const std::string& p) { return long{c.provider.GetMailBoxItemCount(U(p))}; }},
};

class LibraryReaders : public ::testing::TestWithParam<ReaderCall> {};

TEST_P(LibraryReaders, TakeNoRegularFileForAMissingOne) {
  const testutil::TempDir dir;
  Context context;
  const long missing = GetParam().call(context, dir.file("missing"));
  const std::string fifo = dir.file("fifo"), folder = dir.file("folder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& place : {fifo, folder, std::string("/dev/null"), std::string("/dev/zero")}) {
    const std::optional<long> result =
        testutil::resultInChild([&] { return GetParam().call(context, place); });
    ASSERT_TRUE(result) << place << ": the call did not come back";
    EXPECT_EQ(*result, missing) << place;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, LibraryReaders, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace providerregular_test
