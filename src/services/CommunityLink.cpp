/*
 * Builds two addresses as strings and hands them to Url::Open, whose bool result tells the caller
 * whether the link opened. The mail link is put together from fixed parts, with the title and body
 * passed through Escape so that their spaces, line breaks and "&" can't end a field early.
 */
#include "services/CommunityLink.h"

#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/Settings.h"
#include "platform/Url.h"

std::string CommunityLink::PageAddress() {
  return Settings::GetString("community.page", std::string("https://community.kestrova.example/games/") + gameId);
}

bool CommunityLink::OpenCommunityPage() { return Url::Open(PageAddress()); }

// The setting wins; the built-in address serves when the setting has no value.
std::string OpenMailer::Address() { return Settings::GetString("contact.address", "support@kestrova.example"); }

std::string OpenMailer::Body() {
  std::string body = std::string(NEW_LINE_STRING) + NEW_LINE_STRING + CAUTION_STATEMENT + NEW_LINE_STRING;
  body += "Device   : " + Device::Model() + NEW_LINE_STRING;
  body += "OS       : " + Device::OsDescription() + NEW_LINE_STRING;
  body += "Ver      : 122" + std::string(NEW_LINE_STRING);
  body += "Language : " + Device::SystemLanguage() + NEW_LINE_STRING;
  return body;
}

std::string OpenMailer::Escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a UTF-8 character of several bytes gives several escapes; "\n" (0x0A)
  // becomes "%0A". The loop variable must stay unsigned: a negative char would index kHex out of
  // range.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string OpenMailer::MailtoUrl() {
  return "mailto:" + Address() + "?subject=" + Escape(Localization::Get("Title")) + "&body=" + Escape(Body());
}

bool OpenMailer::Open() { return Url::Open(MailtoUrl()); }
