// The path-and-query text of a URL: what another player is given of a full
// URL key.
#include <gtest/gtest.h>

#include "core/JXCURLReference.h"

namespace {

TEST(URLReferenceTest, PathAndQuery) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://node.example/library/metadata/3?x=1&y=2", "/library/metadata/3?x=1&y=2"},
      {"https://node.example/library/metadata/3", "/library/metadata/3"},
      {"https://node.example/library/metadata/3?", "/library/metadata/3"},
      {"https://node.example/a?b#frag", "/a?b"},
      {"https://node.example", ""},
      {"/relative/path?q", "/relative/path?q"},
  };
  for (const Case& c : cases) {
    auto url = JXCURLReference::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->pathAndQuery(), c.expected) << c.url;
  }
}

}  // namespace
