#pragma once
// The game's page in the outside community service. Its address is a setting ("community.page", default the
// service's landing address for this game, ending in gameId); on desktop it opens in the browser.
#include <string>

class CommunityLink {
 public:
  static constexpr const char* gameId = "battle_tarvix";
  static std::string PageAddress();
  static bool OpenCommunityPage();
};

// The contact mail: a "mailto:" link to the contact address (setting "contact.address") with the title as
// subject and the device details as body, both percent-escaped.
class OpenMailer {
 public:
  static constexpr const char* NEW_LINE_STRING = "\n";
  static constexpr const char* CAUTION_STATEMENT = "--------------------";
  static std::string Address();
  static std::string Body();
  static std::string MailtoUrl();
  static bool Open();
  // Percent-escapes everything but unreserved characters (RFC 3986).
  static std::string Escape(const std::string& text);
};
