/*
 * Checks which links Url::Open accepts, using an opener that records what it is handed instead of
 * launching anything.
 */
#include <gtest/gtest.h>

#include "platform/Url.h"

namespace {

TEST(UrlTest, OnlyWebAndMailLinksAreOpened) {
  Url::ClearOpened();
  std::vector<std::string> handed;
  Url::SetOpener([&](std::string_view u) {
    // Copied into a string, since the view need not outlive the call.
    handed.emplace_back(u);
    return true;
  });
  // Among the refusals are a scheme with no host, an embedded newline and a scheme that merely
  // starts like HTTPS.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"https://example.org/page?a=1", true}, {"http://example.org", true}, {"mailto:help@example.org", true},
               {"file:///etc/passwd", false},          {"javascript:alert(1)", false}, {"https://", false},
               {"https://x.org/\nrm -rf", false},       {"", false},                   {"HTTPS-ish://x", false}};
  for (const Case& c : cases) EXPECT_EQ(Url::Open(c.url), c.ok) << c.url;
  EXPECT_EQ(handed, (std::vector<std::string>{"https://example.org/page?a=1", "http://example.org", "mailto:help@example.org"}));
  EXPECT_EQ(Url::Opened(), handed);
  // Detached because the lambda refers to the local handed.
  Url::SetOpener(nullptr);
  EXPECT_TRUE(Url::Open("https://example.org/again"));  // recorded with no opener
  EXPECT_EQ(Url::Opened().back(), "https://example.org/again");
}

}  // namespace
