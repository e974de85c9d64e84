#pragma once
// The overlay through which all backend work talks to the player, and the driver of the start-up chain.
// One busy/error panel (busy "...", or "ERROR <code>\n<message>" with OK and info buttons), one result
// panel (a message with OK, the info button when asked), and `initialized` once version check, account
// and game info have all finished.
//
// The overlay lives on a persistent object that follows the main camera, so it survives scene changes
// like the account and game info. Its buttons take touches through the scene's touch manager (ahead of
// every pad) and Return presses the OK that is showing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/SVBehaviour.h"
#include "frame/UITouch.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"

class SVStateUI : public SVBehaviour {
 public:
  static inline SVStateUI* I = nullptr;

  engine::Object* panelError = nullptr;
  engine::TextLabel* textError = nullptr;
  engine::Object* buttonErrorOK = nullptr;
  engine::Object* panelResult = nullptr;
  engine::TextLabel* textResult = nullptr;
  engine::Object* buttonResultOK = nullptr;
  engine::Object* buttonInfo = nullptr;

  // The overlay that exists, else a new one from "Prefab/UI/SVStateUI" (kept across scenes).
  static SVStateUI* Create();
  // When false, a new overlay does not start the chain on its own (screens that only show messages).
  bool runChainOnStart = true;

  void ShowBusy();
  // Hides the panel unless it shows an error: a step that finishes late cannot hide another's error.
  void HideBusy();
  bool IsBusy() const;
  void ShowError(const cloud::Error& e);
  void OnErrorOK();
  void ShowResult(const std::string& msg, bool info, std::function<void()> callback);
  void OnResultOK();
  // Opens the maker's news page and quits.
  void OnInfo();
  bool IsShowing() const;

  const SVErrorOK& callbackErrorOK() const { return callbackErrorOK_; }
  // Replacing a different action that is still set is logged ("callbackErrorOK already reserved ...").
  void SetCallbackErrorOK(SVErrorOK callback);
  void ClearCallbackErrorOK() { callbackErrorOK_ = {}; }

  bool initialized() const { return initialized_; }

  // The panels' sizes and places, in units relative to the screen's centre (screens and tests use them).
  static constexpr engine::Vector2 kOKButtonAt{0, -16};
  // Top right: the info button quits the game, so it stays clear of the pads at the bottom corners.
  static constexpr engine::Vector2 kInfoButtonAt{96, 52};
  static constexpr engine::Vector2 kInfoSize{44, 14};

  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;
  ~SVStateUI() override;

  // Runs the start-up chain: version check, account, game info, then `initialized` on this overlay.
  void RunChain();

 private:
  struct Button {
    engine::Object* object = nullptr;
    engine::Vector2 at, size;
    std::function<void()> press;
    UITouch::AreaPtr area;
    engine::Handle<UITouch> owner;  // the manager it is registered with (a new scene has a new one)
  };
  void Build();
  Button& AddButton(engine::Object* object, engine::Vector2 at, engine::Vector2 size, std::function<void()> press);
  void SyncTouchAreas();
  static void PlaySound(int index);

  std::vector<std::unique_ptr<Button>> buttons_;
  UITouch::AreaPtr blocker_;
  engine::Handle<UITouch> blockerOwner_;
  SVErrorOK callbackErrorOK_;
  std::function<void()> callbackResultOK_;
  bool initialized_ = false;
};

// Registers "Prefab/UI/SVStateUI".
void RegisterSVTemplates();
