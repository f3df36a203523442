/*
 * Tests a status value that carries an error code, a description and a severity. A status counts
 * as a success exactly when its code is zero, whatever the other two fields hold. Copy
 * construction and assignment, including self-assignment, produce values that later changes to the
 * source do not affect.
 */
#include <veskapi/core/SignatureStatus.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>

using testutil::U;
using veskapi::core::CSignatureStatus;

namespace {

// A default status counts as a success: code 0, an empty description and severity 0.
TEST(SignatureStatus, DefaultIsAnUnfilledSuccess) {
  const CSignatureStatus status;
  EXPECT_EQ(status.getErrorCode(), 0);
  EXPECT_EQ(status.getErrorDescription(), wxS(""));
  EXPECT_EQ(status.getSeverity(), 0);
  EXPECT_TRUE(status.wasSuccesful());
}

TEST(SignatureStatus, OnlyCodeZeroIsASuccess) {
  const struct {
    int code;
    bool success;
  } cases[] = {{0, true}, {-1, false}, {8002, false}, {8003, false}, {-1412, false}, {INT32_MIN, false}};
  for (const auto& c : cases)
    EXPECT_EQ(CSignatureStatus(c.code, wxS("x"), 3).wasSuccesful(), c.success) << c.code;
}

TEST(SignatureStatus, CopiesAreIndependent) {
  CSignatureStatus original(8002, U("Zertifikat ung\xC3\xBCltig"), 3);
  const CSignatureStatus copy(original);
  CSignatureStatus assigned;
  assigned = original;
  // These changes to the original must not reach either the copy or the assigned status.
  original.setErrorDescription(wxS("changed"));
  original.setErrorCode(1);
  original.setSeverity(4);
  // The cast gives both pointers one type, so the initializer list can be deduced.
  for (const CSignatureStatus* s : {&copy, static_cast<const CSignatureStatus*>(&assigned)}) {
    EXPECT_EQ(s->getErrorCode(), 8002);
    EXPECT_EQ(s->getErrorDescription(), U("Zertifikat ung\xC3\xBCltig"));
    EXPECT_EQ(s->getSeverity(), 3);
  }
}

TEST(SignatureStatus, SelfAssignmentKeepsEverything) {
  CSignatureStatus status(-35, wxS("same file"), 2);
  CSignatureStatus& alias = status;
  // Assigning a status to itself through an alias must leave all three fields unchanged.
  status = alias;
  EXPECT_EQ(status.getErrorCode(), -35);
  EXPECT_EQ(status.getErrorDescription(), wxS("same file"));
  EXPECT_EQ(status.getSeverity(), 2);
}

}  // namespace
