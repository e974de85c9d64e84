// The menu screens played headless with touches where a finger would press, offline (no backend).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "MenuFixture.h"
#include "frame/SoundManager.h"
#include "menus/GotchaLogic.h"
#include "menus/GotchaScene.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "frame/Game.h"
#include "frame/MenuUi.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/headless/Headless.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"
#include "platform/Share.h"
#include "platform/TextInput.h"
#include "platform/Url.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "services/CommunityLink.h"
#include "services/HouseAds.h"
#include "services/SocialManager.h"

namespace {

namespace World = engine::World;

// Both helpers build on the fixture's frame stepping and effect log. The tests read scene
// singletons after a load or a scene change, because a pointer kept from before would belong to
// the scene that was left.
class MenuScreensTest : public MenuFixture {
 protected:
  // Reading the effects also empties their list, so one call answers for everything played since
  // the last read, and a second call for the same press finds nothing. Tests therefore drain the
  // list just before the press they judge.
  bool Played(int effect) {
    auto e = EffectsPlayed();
    return std::find(e.begin(), e.end(), effect) != e.end();
  }
  // Runs frames until the lottery shows its result.
  void RunToResult() {
    // The cap of 600 frames, ten seconds at 60 a second, turns a lottery that never finishes into
    // a failure instead of a hang. The instance is tested before its phase on each turn because
    // the scene may be gone.
    for (int i = 0; i < 600 && GotchaScene::instance && GotchaScene::instance->phase != GotchaScene::Phase::Done; ++i) Frames(1);
    // A fatal assertion inside a helper leaves only the helper, not the test that called it.
    ASSERT_TRUE(GotchaScene::instance);
    ASSERT_EQ(GotchaScene::instance->phase, GotchaScene::Phase::Done);
  }
};

// One coin under the price of 3000. Refusal shows as effect 12, a runner still at kNone and the
// popup still up.
TEST_F(MenuScreensTest, ARegularRollThatCannotBePaidIsRefusedWithoutTouchingTheSave) {
  SaveData::SetCoinSave(2999);
  // Both copies are taken after the coins are set and before the scene loads, so a write by the
  // load itself would fail the test too. The text covers the store in memory, the bytes cover the
  // disk.
  const std::string before = SaveText(), file = SaveFileBytes();
  Load(Scenes::kGotcha);
  EffectsPlayed();
  // Press reports only that the button was there to touch, so it is true even for a roll that is
  // refused.
  ASSERT_TRUE(Press("Button Regular"));
  EXPECT_TRUE(Played(12));
  EXPECT_EQ(SaveText(), before);
  EXPECT_EQ(SaveFileBytes(), file);
  EXPECT_EQ(GotchaScene::instance->runner, GotchaScene::kNone);
  EXPECT_TRUE(GotchaScene::instance->popup->activeSelf());
}

// The record is fresh, so the roll counter picks the result without chance: the first regular roll
// is Wizard, shown as "Merlo", and the second is Guyle. The price is the whole balance, 3000 -
// 3000 = 0.
TEST_F(MenuScreensTest, APaidRollTakesThreeThousandAndShowsTheFixedFirstResult) {
  SaveData::SetCoinSave(3000);
  Load(Scenes::kGotcha);
  EXPECT_EQ(GotchaScene::instance->priceLabel->text, "Draw a runner\n3000 coins");
  EffectsPlayed();
  ASSERT_TRUE(Press("Button Regular"));
  EXPECT_TRUE(Played(5));
  EXPECT_EQ(SaveData::GetCoin(), 0);
  GotchaScene* g = GotchaScene::instance;
  // The result is fixed in the frame of the press, before the animation starts. The popup and the
  // next button stay hidden meanwhile.
  EXPECT_EQ(g->runner, int(RunnerType::Wizard));
  EXPECT_FALSE(g->popup->activeSelf());
  EXPECT_FALSE(g->buttonNext->activeSelf());
  RunToResult();
  EXPECT_EQ(g->textLabel->text, "GOTCHA!");
  EXPECT_EQ(g->nameLabel->text, "Merlo");
  EXPECT_TRUE(g->guide1->activeSelf());
  EXPECT_FALSE(g->guide2->activeSelf());
  EXPECT_TRUE(g->buttonShare->activeSelf());
  // The other silhouettes fell out of the screen and are gone.
  int alive = 0;
  for (auto* r : World::FindObjectsOfType<GotchaRunner>()) alive += r != nullptr;
  EXPECT_EQ(alive, 1);
  ASSERT_TRUE(Press("Button Next"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
  // The second roll levels Guyle up to 2 and shows the second guide.
  SaveData::SetCoinSave(3000);
  Load(Scenes::kGotcha);
  // Guyle is owned at level 1 on a fresh record, so a regular roll makes it 2 and the text has no
  // "(+2)", which belongs to premium rolls.
  ASSERT_TRUE(Press("Button Regular"));
  RunToResult();
  EXPECT_EQ(GotchaScene::instance->textLabel->text, "LEVEL UP!\n\nLV2");
  EXPECT_TRUE(GotchaScene::instance->guide2->activeSelf());
}

// The first argument says whether the roll was premium, the second is the level after it. Level 1
// means a new runner. Only the shown number is capped: 1200 reads LV999.
TEST_F(MenuScreensTest, ResultTextsCapTheLevel) {
  EXPECT_EQ(GotchaScene::ResultText(false, 1), "GOTCHA!");
  EXPECT_EQ(GotchaScene::ResultText(true, 3), "LEVEL UP!(+2)\n\nLV3");
  EXPECT_EQ(GotchaScene::ResultText(false, 1200), "LEVEL UP!\n\nLV999");
}

TEST_F(MenuScreensTest, APremiumRollKeepsItsSilhouetteHiddenUntilTheName) {
  Load(Scenes::kGotcha);
  const int coins = SaveData::GetCoin();
  ASSERT_TRUE(Press("Button Premium"));
  GotchaScene* g = GotchaScene::instance;
  // A premium roll leaves the coin balance alone.
  EXPECT_EQ(SaveData::GetCoin(), coins);
  const int chosen = g->runner;
  // With no premium roll made yet, new runners come from types 6 to 14.
  EXPECT_GE(chosen, 6);
  EXPECT_LE(chosen, 14);
  // A hundred frames bring the animation to the Chosen phase, where a scale of zero hides the
  // silhouette. By Done it has grown to 2.
  Frames(100);
  ASSERT_EQ(g->phase, GotchaScene::Phase::Chosen);
  GotchaRunner* r = g->gotchaRunners[size_t(chosen)];
  ASSERT_TRUE(r);
  EXPECT_EQ(r->transform()->localScale().x, 0.0f);
  RunToResult();
  EXPECT_EQ(r->transform()->localScale().x, 2.0f);
}

TEST_F(MenuScreensTest, TheOddsScreenListsThePremiumOdds) {
  const std::string text = GotchaOddsScene::OddsText();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // percentages drop trailing zeros: 7.25 stays whole while 4.0 becomes "4%".
  EXPECT_EQ(text.rfind("\nDraw odds\n\n\nGil : 7.25%\n", 0), 0u) << text;
  EXPECT_NE(text.find("Zed : 4%\n"), std::string::npos);
  EXPECT_NE(text.find("Dabble : 1.5%\n"), std::string::npos);
  EXPECT_NE(text.find("Rocco : 1%\n"), std::string::npos);
  Load(Scenes::kGotchaOdds);
  ASSERT_TRUE(Press("Button Exit"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kGotcha);
}

TEST_F(MenuScreensTest, ShareCopiesTheTextAndSavesThePictureWhereThePlayerFindsIt) {
  EXPECT_FALSE(SocialManager::Texture()) << "no screenshot before any capture";
  Load(Scenes::kGotcha);
  ASSERT_TRUE(Press("Button Regular"));
  RunToResult();  // the result takes a screenshot
  ASSERT_TRUE(SocialManager::Texture());
  ASSERT_TRUE(Press("Button Share"));
  // The name in the text is that of the fixed first roll, which lets the whole clipboard be
  // compared exactly.
  EXPECT_EQ(Share::Clipboard(), "I got a new runner in Kestrova! Merlo\n\nPlay Kestrova for free:\n#Kestrova\n");
  std::vector<std::filesystem::path> pictures;
  // The folder lies inside this test's own temporary directory, so pictures from elsewhere cannot
  // change the count.
  for (auto& e : std::filesystem::directory_iterator(dir / "pictures")) pictures.push_back(e.path());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].extension(), ".png");
  EXPECT_TRUE(GotchaScene::instance->noticeLabel->gameObject()->activeSelf());
  EXPECT_NE(GotchaScene::instance->noticeLabel->text.find("clipboard"), std::string::npos);
  // A second share keeps the first picture.
  ASSERT_TRUE(Press("Button Share"));
  // Without the clear, the second walk would add its two files to the one already listed and count
  // three.
  pictures.clear();
  for (auto& e : std::filesystem::directory_iterator(dir / "pictures")) pictures.push_back(e.path());
  EXPECT_EQ(pictures.size(), 2u);
}

TEST_F(MenuScreensTest, TheShopShowsOwnedRunnersAndOnlyThoseCanBeChosen) {
  // A level above the display cap, set straight in the save: card 12 must read 999 although 1200
  // is stored.
  EJSaveData::SetInt("RunnerZibbo", 1200);
  Load(Scenes::kShop);
  SelectShop* s = SelectShop::I;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cards[0].level->text, "LV 1");
  EXPECT_EQ(s->cards[1].level->text, "");
  EXPECT_EQ(s->cards[1].picture->color, (engine::Color{0.3f, 0.3f, 0.3f, 1}));
  EXPECT_EQ(s->cards[12].level->text, "LV 999");
  EXPECT_EQ(s->coinLabel->text, "6502");
  EffectsPlayed();
  // The press lands, but a runner without a level only plays the refusal effect and the shop stays
  // open.
  ASSERT_TRUE(Press("Button Runner1"));  // not owned
  EXPECT_TRUE(Played(12));
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
  // Card 12 is not on the first page, and Press finds only buttons on display, so two page turns
  // come first.
  ASSERT_TRUE(Press("Button Next"));
  ASSERT_TRUE(Press("Button Next"));
  ASSERT_TRUE(Press("Button Runner12"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kServer);
  EXPECT_EQ(Game::runnerType, RunnerType::Zibbo);
}

// A game controller's d-pad and buttons reach the menus as the arrows, return and escape.
TEST_F(MenuScreensTest, TheArrowsMoveAFocusThatReturnPressesAndEscapeGoesBack) {
  // The frame after the release matters: it lets two taps of the same key in a row count as two
  // presses.
  auto tap = [this](Input::Key k) {
    headless::KeyDown(k);
    Frames(1);
    headless::KeyUp(k);
    Frames(1);
  };
  // The current button set is looked up on each call because a scene change replaces it. No set
  // and no focused button both read as "(none)".
  auto focused = [] {
    MenuButtons::Button* b = MenuButtons::current ? MenuButtons::current->focused() : nullptr;
    return b ? b->name : std::string("(none)");
  };
  Load(Scenes::kShop);
  EXPECT_EQ(focused(), "(none)");  // a finger's screen shows no focus
  tap(Input::Key::Down);
  EXPECT_EQ(focused(), "Button Lottery");  // the first arrow shows it on the first button
  EXPECT_TRUE(World::Find("Focus"));
  tap(Input::Key::Down);
  EXPECT_EQ(focused(), "Button Runner2");  // the card under it, not the one far to the left
  tap(Input::Key::Left);
  EXPECT_EQ(focused(), "Button Runner1");
  tap(Input::Key::Left);
  EXPECT_EQ(focused(), "Button Runner0");
  tap(Input::Key::Left);
  EXPECT_EQ(focused(), "Button Runner0");  // nothing further that way
  tap(Input::Key::Down);
  EXPECT_EQ(focused(), "Button Runner3");
  tap(Input::Key::Up);
  EXPECT_EQ(focused(), "Button Runner0");
  tap(Input::Key::Return);  // an owned runner: on to the server selection, as a touch would
  EXPECT_EQ(World::ActiveScene(), Scenes::kServer);
  EXPECT_EQ(Game::runnerType, RunnerType(0));
  tap(Input::Key::Escape);  // back
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
}

TEST_F(MenuScreensTest, NameEntryTakesTypedTextUpToItsLimitAndSavesIt) {
  Load(Scenes::kNameEntry);
  NameEntry* n = NameEntry::I;
  ASSERT_TRUE(n);
  EXPECT_TRUE(TextInput::active());
  EXPECT_FALSE(n->input.empty()) << "the device model stands in for a missing name";
  // Forty is well over the limit of twelve characters, and backspaces on an empty input do
  // nothing.
  for (int i = 0; i < 40; ++i) TextInput::AddBackspace();
  // Sixteen characters are typed and twelve kept. Each takes three bytes in UTF-8, so the limit
  // counts characters, not bytes. The unfinished composition stays out of the input and has its
  // own label.
  TextInput::AddText("ケストローヴァの走者です長い名前");
  TextInput::SetComposition("はし");
  Frames(1);
  EXPECT_EQ(n->input, "ケストローヴァの走者です");  // 12 characters
  EXPECT_EQ(n->compositionLabel->text, "はし");
  // One backspace removes a whole character, leaving eleven, so the "!" fits as the twelfth.
  TextInput::AddBackspace();
  TextInput::AddText("!");
  Frames(1);
  EXPECT_EQ(n->input, "ケストローヴァの走者で!");
  ASSERT_TRUE(Press("Button OK"));
  EXPECT_EQ(EJSaveData::GetString(SaveKey::name, ""), "ケストローヴァの走者で!");
  EXPECT_FALSE(TextInput::active());
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
  // Saved at once: a restart reads it.
  EJSaveData::Reset();
  EXPECT_EQ(EJSaveData::GetString(SaveKey::name, ""), "ケストローヴァの走者で!");
}

TEST_F(MenuScreensTest, AnEmptyNameBecomesTheMarkAndOkLeadsToTheNextScene) {
  Settings::Override("name.max_length", "4");
  // OK leads to this scene instead of the shop and clears the value, so it serves one name entry
  // only.
  NameEntry::nextScene = Scenes::kTitle;
  Load(Scenes::kNameEntry);
  for (int i = 0; i < 40; ++i) TextInput::AddBackspace();
  Frames(1);
  EXPECT_EQ(NameEntry::I->input, "");
  TextInput::AddText("abcdefg");
  Frames(1);
  EXPECT_EQ(NameEntry::I->input, "abcd");
  for (int i = 0; i < 4; ++i) TextInput::AddBackspace();
  Frames(1);
  ASSERT_TRUE(Press("Button OK"));
  // An empty input is stored as a visible mark, so the saved name is never the empty string here.
  EXPECT_EQ(EJSaveData::GetString(SaveKey::name, ""), "\xE2\x96\xBC");
  EXPECT_EQ(World::ActiveScene(), Scenes::kTitle);
  EXPECT_TRUE(NameEntry::nextScene.empty());
}

TEST_F(MenuScreensTest, TheTitleLeadsByNameAndKeepsTheSettingsInThePreferenceStore) {
  Load(Scenes::kTitle);
  TitleScene* t = TitleScene::I;
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->MenuShowing()) << "offline: no start-up chain to wait for";
  EXPECT_EQ(SoundManager::I->MusicIndex(), int(SoundManager::Music::Rhapsody));
  EXPECT_EQ(t->coinLabel->text, "6502");
  ASSERT_TRUE(Press("Button Settings"));
  ASSERT_TRUE(Press("Music Down"));
  ASSERT_TRUE(Press("Music Down"));
  ASSERT_TRUE(Press("Effects Down"));
  // Both volumes start at 10 and drop by one a press: two presses give 8, one gives 9. The default
  // of -1 tells a missing entry from a stored 0, and the sound manager gets tenths, 8 as 0.8.
  EXPECT_EQ(Prefs::GetInt("musicVolume", -1), 8);
  EXPECT_EQ(Prefs::GetInt("effectVolume", -1), 9);
  EXPECT_FLOAT_EQ(SoundManager::musicLevel, 0.8f);
  EXPECT_EQ(t->musicLabel->text, "MUSIC 8");
  ASSERT_TRUE(Press("Button Language"));
  EXPECT_EQ(Localization::Language(), "Japanese");
  // The label is rewritten at once, without reloading the scene.
  EXPECT_EQ(t->musicLabel->text, "音楽 8");
  EXPECT_FALSE(t->logoJapanese->activeSelf()) << "what the panel covers goes while it shows";
  EXPECT_FALSE(Press("Button Race")) << "the title's buttons rest under the settings";
  ASSERT_TRUE(Press("Button Close"));
  EXPECT_TRUE(t->logoJapanese->activeSelf());
  EXPECT_FALSE(t->logoEnglish->activeSelf());
  // Kept on disk: a new process reads them.
  Prefs::Reset();
  EXPECT_EQ(Prefs::GetString("language", ""), "Japanese");
  EXPECT_EQ(Prefs::GetInt("musicVolume", -1), 8);
  // Race without a name goes to the name entry; with one, to the shop.
  ASSERT_TRUE(Press("Button Race"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kNameEntry);
  // The mode is set by the press itself, even when the name entry comes before the shop.
  EXPECT_EQ(Game::mode, Game::Mode::Race);
  EJSaveData::SetString(SaveKey::name, "Mio");
  Load(Scenes::kTitle);
  EXPECT_EQ(TitleScene::I->nameLabel->text, "名前入力\nMio");
  ASSERT_TRUE(Press("Button Battle"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
  EXPECT_EQ(Game::mode, Game::Mode::Battle);
}

TEST_F(MenuScreensTest, TheTitleLinksOpenTheirPages) {
  Settings::Override("community.page", "https://example.org/community");
  Settings::Override("contact.address", "help@example.org");
  // The list of opened addresses outlives a scene, so it is emptied before counting.
  Url::ClearOpened();
  Load(Scenes::kTitle);
  ASSERT_TRUE(Press("Button Community"));
  ASSERT_TRUE(Press("Button Contact"));
  ASSERT_EQ(Url::Opened().size(), 2u);
  EXPECT_EQ(Url::Opened()[0], "https://example.org/community");
  const std::string& mail = Url::Opened()[1];
  // The body is percent-encoded: %0A is a line break, %20 a space and %3A a colon. The device name
  // differs between machines, so the text before it and the text after it are checked apart.
  EXPECT_EQ(mail.rfind("mailto:help@example.org?subject=Kestrova&body=%0A%0A--------------------%0ADevice%20%20%20%3A%20", 0), 0u) << mail;
  EXPECT_NE(mail.find("%0AVer%20%20%20%20%20%20%3A%20122%0ALanguage%20%3A%20"), std::string::npos) << mail;
  EXPECT_EQ(CommunityLink::PageAddress(), "https://example.org/community");
  // Dropping the overrides brings back the default address, which is built around the game id.
  // This must follow the check of the overridden page.
  Settings::Reset();
  EXPECT_NE(CommunityLink::PageAddress().find(CommunityLink::gameId), std::string::npos);
}

TEST_F(MenuScreensTest, TheReviewPromptRecordsItsAnswer) {
  Url::ClearOpened();
  Load(Scenes::kReview);
  // Merely showing the prompt records 1, and Yes raises it to 2.
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::review, 0), 1);
  ASSERT_TRUE(Press("Button Yes"));
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::review, 0), 2);
  EXPECT_EQ(Url::Opened().size(), 1u);
  EXPECT_EQ(World::ActiveScene(), Scenes::kTitle);
  EJSaveData::Reset();
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::review, 0), 2);
}

TEST_F(MenuScreensTest, TheAdScreenOffersTheVideoOnEveryOtherVisitAndPaysOnlyAFinishedOne) {
  Settings::Override("ads.video_seconds", "2");
  Load(Scenes::kAds);
  AdSceneFull* a = AdSceneFull::I;
  // The counter is static and survives loads, and odd visits offer the video: 1 has it, 2 does
  // not, 3 does.
  EXPECT_EQ(AdSceneFull::playCounter, 1);
  EXPECT_TRUE(a->buttonMovie->activeSelf());
  // The house interstitial shows at once, so retry shows too; closing it leaves the screen as it was.
  EXPECT_TRUE(a->buttonRetry->activeSelf());
  ASSERT_TRUE(Press("Button Close"));
  // A skipped video pays nothing.
  const int coins = SaveData::GetCoin();
  ASSERT_TRUE(Press("Button Movie"));
  // Sixty frames are one second, half of the two-second video, so closing here counts as skipping.
  Frames(60);
  ASSERT_TRUE(Press("Button Close"));
  EXPECT_EQ(SaveData::GetCoin(), coins);
  EXPECT_EQ(World::ActiveScene(), Scenes::kAds);
  // One run to its end pays 808 and goes to the title.
  ASSERT_TRUE(Press("Button Movie"));
  // Two seconds at 60 frames a second, plus two frames of margin for the payment and the scene
  // change.
  Frames(2 * 60 + 2);
  EXPECT_EQ(SaveData::GetCoin(), coins + AdSceneFull::adMovieBonus);
  EXPECT_EQ(World::ActiveScene(), Scenes::kTitle);
  EXPECT_EQ(SoundManager::I->MusicIndex(), int(SoundManager::Music::Wachet));
  // The second visit has no video; the third has one again.
  Load(Scenes::kAds);
  EXPECT_FALSE(AdSceneFull::I->buttonMovie->activeSelf());
  Load(Scenes::kAds);
  EXPECT_TRUE(AdSceneFull::I->buttonMovie->activeSelf());
  // The interstitial is up again on this visit and is closed before retry is pressed.
  ASSERT_TRUE(Press("Button Close"));
  ASSERT_TRUE(Press("Button Retry"));
  EXPECT_EQ(World::ActiveScene(), Scenes::kShop);
}

// An ad network whose interstitial never loads.
struct NeverLoads : Ads::Provider {
  void Init(const std::string&) override {}
  int CreateBanner(const std::string&, Ads::BannerPosition) override { return 1; }
  void DestroyBanner(int) override {}
  // It hands back an id but never calls the callback, so the scene waits for an interstitial that
  // does not come.
  int LoadInterstitial(const std::string&, std::function<void()>) override { return 1; }
  bool InterstitialLoaded(int) override { return false; }
  void ShowInterstitial(int) override {}
  void DestroyInterstitial(int) override {}
  // Video counts as supported and initialised but is never ready, so the movie button shows and
  // pressing it is refused.
  bool VideoSupported() override { return true; }
  bool VideoInitialized() override { return true; }
  void InitVideo(const std::string&) override {}
  bool VideoReady() override { return false; }
  void ShowVideo(std::function<void(Ads::VideoResult)>) override {}
};

TEST_F(MenuScreensTest, WithNoInterstitialRetryShowsAfterFiveSeconds) {
  NeverLoads network;
  // The provider is set before the load, as the scene asks for its interstitial from then on.
  Ads::SetProvider(&network);
  Load(Scenes::kAds);
  EXPECT_FALSE(AdSceneFull::I->buttonRetry->activeSelf());
  EffectsPlayed();
  ASSERT_TRUE(Press("Button Movie"));
  EXPECT_TRUE(Played(12)) << "no video ready";
  // The load and the press each run one frame, so 1 + 1 + 296 = 298 frames have passed and retry
  // is still hidden. Two more make 300, the full five seconds.
  Frames(5 * 60 - 4);
  EXPECT_FALSE(AdSceneFull::I->buttonRetry->activeSelf());
  Frames(2);
  EXPECT_TRUE(AdSceneFull::I->buttonRetry->activeSelf());
  // The scene ends while its provider is still in place. The provider is then put back because
  // this one lives on the stack and is gone when the test returns.
  World::Reset();
  Ads::SetProvider(&HouseAds::Instance());
}

}  // namespace
