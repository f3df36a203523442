// What the scan of a document's signatures keeps (pdf/SignatureScan.h): a file is remembered only
// once it has settled, so that a read of a file being written is not kept under the times it ends
// up with, and a file rewritten in place with its modification time set back is read again, as its
// change time tells.

#include "ObjectPdf.h"
#include "files/FileStamp.h"
#include "pdf/SignatureScan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One page and one signature field whose value has the reason `reason`.
std::string signedPdf(const std::string& reason) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /FT /Sig /T (s) /V 5 0 R >>",
      "<< /Type /Sig /Reason (" + reason + ") /ByteRange [0 1 2 3] /Contents <3000> >>",
  };
  return veskfuzz::pdfOfObjects(objects);
}

std::string reasonOf(const std::shared_ptr<const vesk::pdf::ScannedDocument>& doc) {
  if (doc->error || doc->signatures.size() != 1 || !doc->signatures[0].reason) return "<none>";
  return *doc->signatures[0].reason;
}

class ScanCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vesk-scan-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
    m_path = m_dir + "/doc.pdf";
  }
  void TearDown() override {
    ::unlink(m_path.c_str());
    ::rmdir(m_dir.c_str());
  }
  void write(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }

  std::string m_dir, m_path;
};

TEST_F(ScanCache, RemembersOnlySettledFilesAndTellsARewriteByItsChangeTime) {
  write(signedPdf("AAAA"));
  const auto first = vesk::pdf::scanDocument(m_path);
  ASSERT_EQ(reasonOf(first), "AAAA");
  // Written just now: it may still be being written, and is read again.
  EXPECT_NE(vesk::pdf::scanDocument(m_path).get(), first.get());

  struct stat st {};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  const std::optional<vesk::FileStamp> stamp = vesk::stampOf(st);
  ASSERT_TRUE(stamp);
  while (!vesk::settledBefore(*stamp, vesk::realTimeNs()))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto settled = vesk::pdf::scanDocument(m_path);
  EXPECT_EQ(vesk::pdf::scanDocument(m_path).get(), settled.get());

  // The same size, the modification time set back: only the change time differs.
  const int fd = ::open(m_path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string twin = signedPdf("BBBB");
  ASSERT_EQ(::pwrite(fd, twin.data(), twin.size(), 0), static_cast<ssize_t>(twin.size()));
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_EQ(reasonOf(vesk::pdf::scanDocument(m_path)), "BBBB");
}

}  // namespace
