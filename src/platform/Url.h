#pragma once
// Opening a link in the system's browser or mail program.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Url {

// Only http:, https: and mailto: links with no control characters are opened (a link from a server
// record must not start a program or open a local file); others are logged and refused.
bool Open(std::string_view url);
bool IsOpenable(std::string_view url);

// The platform's opener (SDL: the system browser). Without one, links are only recorded.
void SetOpener(std::function<bool(std::string_view)> opener);
// Every link accepted by Open in this process, oldest first (tests, headless runs).
const std::vector<std::string>& Opened();
void ClearOpened();

}  // namespace Url
