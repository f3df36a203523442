#ifndef VESKAPI_TESTS_TOOLS_DIGESTPIPELINE_H
#define VESKAPI_TESTS_TOOLS_DIGESTPIPELINE_H

// The end of a qpdf pipeline that hashes what flows into it, block by block.

#include "BlockDigest.h"

#include <qpdf/Pipeline.hh>

namespace pdfview {

class DigestPipeline : public Pipeline {
 public:
  explicit DigestPipeline(BlockDigest& digest) : Pipeline("sha-256", nullptr), m_digest(digest) {}
  void write(unsigned char const* data, size_t size) override { m_digest.add(data, size); }
  void finish() override {}

 private:
  BlockDigest& m_digest;
};

}  // namespace pdfview

#endif
