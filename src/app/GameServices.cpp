#include "GameServices.h"

#include <filesystem>
#include <string>

#include "backend/SVStartup.h"
#include "backend/SVStateUI.h"
#include "persistence/EJSaveData.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/Settings.h"
#include "platform/net/RoomClient.h"
#include "rooms/Embedded.h"
#include "platform/Log.h"
#include "platform/cloud/Client.h"
#include "progression/SaveData.h"
#include "backend/Embedded.h"

// Defined here because the header only forward-declares the types its unique_ptr members must be
// able to destroy.
GameServices::GameServices() = default;

GameServices::~GameServices() {
  // Clears the global pointer first, so nothing can reach the client through Instance() while it
  // is being destroyed.
  cloud::Client::SetInstance(nullptr);
  cloud_.reset();
  embeddedBackend_.reset();
  embeddedRooms_.reset();
}

void GameServices::Start() {
  SaveData::Init();
  if (!net::AnyRegionConfigured()) {
    // No room server configured for any region: every region plays on one of our own on 127.0.0.1. With
    // some regions configured, the others stay unreachable rather than quietly local.
    embeddedRooms_ = std::make_unique<rooms::EmbeddedServer>();
    std::string error;
    if (embeddedRooms_->Start(0, &error)) {
      Settings::Override("rooms.region.default", embeddedRooms_->address());
      Log::Write("room server on " + embeddedRooms_->address());
    } else {
      Log::Error("cannot start the room server: " + error);
    }
  }
  cloud_ = std::make_unique<cloud::Client>(backend::GameBackendConfig(Files::PersistentDataPath(), &embeddedBackend_));
  cloud::Client::SetInstance(cloud_.get());
  SVStartup::InstallCloudPump();
  RegisterSVTemplates();
}

namespace {

// A path broken before a '/' into lines that fit the panel (a path has no spaces to break at).
std::string PathInLines(const std::string& path, size_t width = 34) {
  std::string out, line;
  // Each piece keeps its leading '/'. "/home/player/.local/share/kestrova" is exactly 34
  // characters and stays on one line; a following "/saves" would make 40 and starts a new one. A
  // single piece longer than the width is not cut.
  for (size_t start = 0; start < path.size();) {
    size_t next = path.find('/', start + 1);
    if (next == std::string::npos) next = path.size();
    const std::string piece = path.substr(start, next - start);
    if (!line.empty() && line.size() + piece.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += piece;
    start = next;
  }
  return out + line;
}

// The notice in the player's language, when the text table has it; else the store's own English text.
std::string NoticeText(const EJSaveData::Notice& notice) {
  using Kind = EJSaveData::Notice::Kind;
  bool prefs = notice.kind == Kind::PrefsKeptAside || notice.kind == Kind::PrefsOnlyKeptAside;
  // The first two kinds are settled before keptAs is looked at. For the others an empty keptAs
  // selects a "NotSetAside" text, so PrefsKeptAside without a file gives "PrefsNotSetAside".
  std::string key = notice.kind == Kind::SaveFailed           ? "SaveFailed"
                    : notice.kind == Kind::FolderNotWritable   ? "SaveFolderReadOnly"
                    : notice.keptAs.empty()                    ? (prefs ? "PrefsNotSetAside" : "SaveNotSetAside")
                    : notice.kind == Kind::PrefsKeptAside      ? "PrefsKeptAside"
                    : notice.kind == Kind::PrefsOnlyKeptAside  ? "PrefsOnlyKeptAside"
                                                               : "SaveKeptAside";
  if (!Localization::Has(key, Localization::Language())) return notice.message;
  std::string text = Localization::Get(key);
  const std::string fill = notice.kind == Kind::FolderNotWritable
                               ? PathInLines(notice.folder)
                               : std::filesystem::path(notice.keptAs).filename().string();
  // Replaces the first "{0}"; a text without one is returned unchanged.
  if (size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, fill);
  return text;
}

}  // namespace

void GameServices::RunStartupChain() {
  SVStateUI* ui = SVStateUI::Create();
  if (!ui) return;
  auto notice = EJSaveData::PendingNotice();
  if (!notice) return;  // the overlay starts the chain on its first frame
  Log::Error("save: " + notice->detail);
  // Must be set before the overlay's first frame, or the chain would start while the notice is
  // still showing.
  ui->runChainOnStart = false;
  ui->ShowResult(NoticeText(*notice), false, [] {
    // The notice is cleared on dismissal, and the overlay is looked up again because it may be
    // gone by then.
    EJSaveData::ClearNotice();
    if (SVStateUI::I) SVStateUI::I->RunChain();
  });
}
