#include <veskapi/timestamp/entities/URL.h>

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using testutil::B;
using testutil::U;
using veskapi::timestamp::entities::URL;

struct UrlCase {
  const char* name;
  const char* uri;
  const char* protocol;
  const char* host;
  int port;
  const char* resource;
};

const UrlCase kUrlCases[] = {
    {"port_and_path", "http://tsa.example.org:8080/tsp/sign", "http", "tsa.example.org", 8080, "tsp/sign"},
    {"no_port", "http://tsa.example.org/tsp/sign", "http", "tsa.example.org", 80, "tsp/sign"},
    {"port_zero", "http://tsa.example.org:0/tsp", "http", "tsa.example.org", 80, "tsp"},
    {"empty_port", "http://tsa.example.org:/tsp", "http", "tsa.example.org", 80, "tsp"},
    {"port_beyond_int", "http://h:99999999999/x", "http", "h", INT_MAX, "x"},
    {"port_beyond_tcp", "http://h:70000/x", "http", "h", 70000, "x"},
    {"path_slash_only", "http://tsa.example.org/", "http", "tsa.example.org", 80, ""},
    {"no_path", "http://tsa.example.org", "http", "tsa.example.org", 80, ""},
    {"query_dropped", "http://tsa.example.org/tsa?policy=1&x=2", "http", "tsa.example.org", 80, "tsa"},
    {"fragment_dropped", "http://tsa.example.org/tsa#part", "http", "tsa.example.org", 80, "tsa"},
    {"user_info_dropped", "http://user:secret@tsa.example.org:81/a/b", "http", "tsa.example.org", 81, "a/b"},
    {"scheme_as_written", "HTTPS://TSA.example.org/Stamp", "HTTPS", "TSA.example.org", 80, "Stamp"},
    {"ipv4_literal", "http://127.0.0.1:3180/tsa", "http", "127.0.0.1", 3180, "tsa"},
    {"ipv6_literal", "http://[::1]:8443/tsa", "http", "[::1]", 8443, "tsa"},
    {"ipv6_literal_no_port", "http://[2001:db8::7]/tsp/sign?x=1", "http", "[2001:db8::7]", 80, "tsp/sign"},
    {"ipv6_literal_user_info", "http://user@[::ffff:127.0.0.1]:81", "http", "[::ffff:127.0.0.1]", 81, ""},
    {"ipv6_literal_no_scheme", "//[::1]:5/x", "", "[::1]", 5, "x"},
    // No literal: the bracket stays a character of the host name, escaped as wxURI escapes it.
    {"unclosed_literal", "http://user@[2001", "http", "%5b2001", 80, ""},
    {"unclosed_literal_empty", "http://[", "http", "%5b", 80, ""},
    {"unclosed_literal_colons", "http://[::", "http", "%5b", 80, ""},
    {"unclosed_literal_port", "http://[1:2", "http", "%5b1", 2, ""},
    {"literal_of_other_form", "http://[v1.x]:5/p", "http", "%5bv1.x%5d", 5, "p"},
    {"missing_host", "http:///tsa", "http", "", 80, "tsa"},
    {"relative_reference", "/tsa/sign", "", "", 80, "tsa/sign"},
    {"escapes_kept", "http://h/a%20b", "http", "h", 80, "a%20b"},
    {"empty", "", "", "", 80, ""},
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, SplitsTheAddress) {
  const UrlCase& c = GetParam();
  const URL url(U(c.uri));
  EXPECT_EQ(B(url.getProtocol()), c.protocol);
  EXPECT_EQ(B(url.getHost()), c.host);
  EXPECT_EQ(url.getPort(), c.port);
  EXPECT_EQ(B(url.getResource()), c.resource);
  EXPECT_FALSE(url.hasErrors());
}

INSTANTIATE_TEST_SUITE_P(Uris, UrlParse, ::testing::ValuesIn(kUrlCases),
                         [](const ::testing::TestParamInfo<UrlCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(UrlParts, KeepsTheValuesAsGivenPortZeroIncluded) {
  const URL url(U("http"), U("tsa.example.org"), 0, U("/tsp"));
  EXPECT_EQ(B(url.getProtocol()), "http");
  EXPECT_EQ(B(url.getHost()), "tsa.example.org");
  EXPECT_EQ(url.getPort(), 0);
  EXPECT_EQ(B(url.getResource()), "/tsp");
  EXPECT_FALSE(url.hasErrors());
}

}  // namespace
