// The small pure pieces: rates, fixed-point fields, the derived password and its settings, account ids,
// mode windows.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "backend/SVBehaviour.h"
#include "backend/SVExtension.h"
#include "backend/SVInfo.h"
#include "backend/SVSettings.h"
#include "backend/SVUser.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/cloud/Client.h"

namespace {

// The quotient decides, not the signs of its parts: -2/-4 gives 0.5, while -1/4 and 3/-1 are
// raised to 0 and 5/4 = 1.25 is cut to 1. The 0/0 row would be NaN without a test for the zero
// denominator.
TEST(SVBehaviourRate, ZeroDenominatorGivesZeroAndTheQuotientIsClamped) {
  struct Case {
    float n, d, want;
  } cases[] = {{1, 0, 0}, {0, 0, 0}, {1, 4, 0.25f}, {5, 4, 1}, {-1, 4, 0}, {3, -1, 0}, {-2, -4, 0.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(SVBehaviour::Rate(c.n, c.d), c.want) << c.n << "/" << c.d;
}

// 0.0019 is 1.9 thousandths and becomes 1. The row -0.0009 tells truncation from rounding down:
// -0.9 thousandths must give 0, where rounding down would give -1.
TEST(SVExtensionFix, ThousandthsConvertBothWaysTruncatingTowardZero) {
  struct Case {
    float f;
    int64_t want;
  } toLong[] = {{0.0019f, 1}, {-1.5f, -1500}, {1.5f, 1500}, {0.0f, 0}, {-0.0009f, 0}, {2.9999f, 2999}};
  for (const Case& c : toLong) EXPECT_EQ(SVExtension::GetFixlong(c.f), c.want) << c.f;
  EXPECT_FLOAT_EQ(SVExtension::GetFixfloat(int64_t(1500)), 1.5f);
  EXPECT_FLOAT_EQ(SVExtension::GetFixfloat(int64_t(500)), 0.5f);
  EXPECT_FLOAT_EQ(SVExtension::GetFixfloat(int64_t(-250)), -0.25f);
}

// Each test gets its own client and record, so fields set by one test are absent in the next. The
// record is declared after the client because its initializer uses the client, and members are
// built in the order of declaration.
class SVExtensionRecord : public ::testing::Test {
 protected:
  cloud::Client client{cloud::Config{}};  // records are local until saved: no backend needed
  cloud::Record rec = client.NewRecord("GameInfo");
  void SetUp() override { Log::Clear(); }
};

// Only bits 0 to 31 count, read as a signed number: 2^32 + 5 leaves 5, 0x80000000 has just the
// sign bit and gives INT_MIN, and INT64_MAX has 32 ones at the bottom, which is -1.
TEST_F(SVExtensionRecord, IntegersAreCutToTheirLow32Bits) {
  struct Case {
    int64_t stored;
    int32_t want;
  } cases[] = {{5, 5}, {-1, -1}, {(int64_t(1) << 32) + 5, 5}, {int64_t(0x80000000), INT_MIN}, {INT64_MAX, -1}};
  for (const Case& c : cases) {
    SVExtension::SetInt(rec, "v", c.stored);
    EXPECT_EQ(SVExtension::GetInt(rec, "v"), c.want) << c.stored;
  }
}

TEST_F(SVExtensionRecord, FixedPointFieldsAndIncrements) {
  SVExtension::SetFixfloat(rec, "TBHp1K", 1.5f);
  EXPECT_EQ(rec.GetInt("TBHp1K"), 1500);
  EXPECT_FLOAT_EQ(SVExtension::GetFixfloat(rec, "TBHp1K"), 1.5f);
  EXPECT_EQ(SVExtension::GetFixlong(rec, "TBHp1K"), 1500);
  // The increment is turned into thousandths too: 1500 + 250 = 1750.
  SVExtension::IncFixfloat(rec, "TBHp1K", 0.25f);
  EXPECT_EQ(rec.GetInt("TBHp1K"), 1750);
  // The field "n" does not exist yet, so the first increment counts from zero: 0 + 3 - 1 = 2.
  SVExtension::IncInt(rec, "n", 3);
  SVExtension::IncInt(rec, "n", -1);
  EXPECT_EQ(SVExtension::GetInt(rec, "n"), 2);
}

TEST_F(SVExtensionRecord, WrongKindsAndMissingFieldsAreLoggedAndReadAsZero) {
  // The text looks like a number on purpose: it must not be parsed, so the read gives 0 and not
  // 12.
  rec.SetText("t", "12");
  EXPECT_EQ(SVExtension::GetInt(rec, "t"), 0);
  EXPECT_TRUE(Log::Contains("backend field \"t\" is not an integer"));
  EXPECT_EQ(SVExtension::GetInt(rec, "absent"), 0);
  EXPECT_FLOAT_EQ(SVExtension::GetFixfloat(rec, "absent"), 0);
  // A default-built record was made by no client, and reading from it must still give zero.
  EXPECT_EQ(SVExtension::GetInt(cloud::Record(), "x"), 0);
  rec.SetTexts("list", {"a", "b"});
  EXPECT_EQ(SVExtension::GetStrings(rec, "list"), (std::vector<std::string>{"a", "b"}));
  // A single text is not taken as a list of one.
  EXPECT_TRUE(SVExtension::GetStrings(rec, "t").empty());
}

// Setting overrides are shared by the whole process, so they are reset before each test and again
// after it.
class PasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings::Reset();
    Log::Clear();
  }
  void TearDown() override { Settings::Reset(); }
};

// The digits at index 2 to 5 make the number: "0123456789..." gives 0x2345 = 9029, and the
// password is 9029 * m + a in decimal. The row "xxa1b2" shows that the first two characters need
// not be hex and that six characters are enough.
TEST_F(PasswordTest, TheFourHexDigitsAfterTheFirstTwoTimesTheMultiplierPlusTheAddend) {
  // Held in 64 bits, so the products below cannot overflow before they are compared with
  // INT32_MAX.
  const int64_t m = SVSettings::kDefaultPasswordMultiplier, a = SVSettings::kDefaultPasswordAddend;
  struct Case {
    const char* svid;
    int64_t part;
  } cases[] = {{"0123456789abcdef0123456789abcdef", 0x2345},
               {"ff0000ffffffffffffffffffffffffff", 0},
               {"00ffffeeeeeeeeeeeeeeeeeeeeeeeeee", 0xffff},
               {"xxa1b2", 0xa1b2}};
  for (const Case& c : cases) EXPECT_EQ(SVUser::DerivePassword(c.svid), std::to_string(c.part * m + a)) << c.svid;
  // The largest password fits in a signed 32-bit integer.
  EXPECT_LE(0xffff * m + a, int64_t(INT32_MAX));
}

TEST_F(PasswordTest, TheConstantsAreSettingsAndABadPairFallsBackWithoutLoggingIt) {
  Settings::Override("account.password_multiplier", "3");
  Settings::Override("account.password_addend", "7");
  // Characters 2 to 5 of this id are "0002", so the part is 2 and the password is 2 * 3 + 7 = 13.
  EXPECT_EQ(SVUser::DerivePassword("0100020000000000"), std::to_string(2 * 3 + 7));
  const std::string fallback = std::to_string(2 * SVSettings::kDefaultPasswordMultiplier + SVSettings::kDefaultPasswordAddend);
  // 40000 * 65535 is beyond INT32_MAX by itself. 32767 * 65535 = 2147385345 still fits, but not
  // once 2147483000 is added, so the two values have to be judged as a pair.
  struct Case {
    const char *m, *a;
  } bad[] = {{"40000", "7"}, {"0", "7"}, {"3", "-7"}, {"32767", "2147483000"}};
  for (const Case& c : bad) {
    Log::Clear();
    Settings::Override("account.password_multiplier", c.m);
    Settings::Override("account.password_addend", c.a);
    EXPECT_EQ(SVUser::DerivePassword("0100020000000000"), fallback) << c.m << " " << c.a;
    EXPECT_TRUE(Log::Contains("account password settings out of range"));
    // The two values and an account id give the password, so neither may be logged. The search is
    // for bare text: in the rounds with "0" or "7", no line may hold that digit for any reason.
    for (const std::string& line : Log::Lines()) {
      EXPECT_EQ(line.find(c.m), std::string::npos) << line;
      EXPECT_EQ(line.find(c.a), std::string::npos) << line;
    }
  }
}

// The ids are empty, one character short of the six needed, or have a non-hex character among the
// four digits used. "-234" is there because a general number parser could accept it as negative.
// The part counts as 0, which leaves just the addend.
TEST_F(PasswordTest, ADamagedAccountIdIsLoggedAndReadAsZero) {
  const std::string zero = std::to_string(SVSettings::kDefaultPasswordAddend);
  for (const char* svid : {"", "01234", "01zz45678", "01-2345678"}) {
    Log::Clear();
    EXPECT_EQ(SVUser::DerivePassword(svid), zero) << svid;
    EXPECT_TRUE(Log::Contains("the account id is damaged")) << svid;
  }
}

TEST(SVUserIds, NewAccountIdsAre32LowercaseHexDigitsOfAVersion4Guid) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = SVUser::NewSvid();
    // Fatal on a wrong length, because the checks below index into the id.
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    // With no dashes in the id, the GUID's version digit is at index 12 and its variant digit, one
    // of 8, 9, a or b, at index 16.
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// "Open" means that the first and last minute both belong to the window. The windows 0..29 and
// 30..44 therefore meet without a gap or an overlap: minute 29 is only in the first and minute 30
// only in the second.
TEST(SVInfoWindow, BothEndsOfAWindowAreOpen) {
  struct Case {
    int at, to, minute;
    bool open;
  } cases[] = {{0, 29, 0, true}, {0, 29, 29, true}, {0, 29, 30, false}, {30, 44, 29, false},
               {30, 44, 30, true}, {30, 44, 44, true}, {30, 44, 45, false}, {0, 59, 59, true}};
  for (const Case& c : cases) EXPECT_EQ(SVInfo::InWindow(c.at, c.to, c.minute), c.open) << c.at << ".." << c.to << " @" << c.minute;
}

TEST(SVUserClock, BeforeAnyLoginTheBackendTimeIsTheLocalClock) {
  // The clock is read through static functions, so state left by an earlier test has to go first.
  SVUser::Reset();
  auto before = std::chrono::system_clock::now();
  auto t = SVUser::GetRealtime();
  auto after = std::chrono::system_clock::now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

}  // namespace
