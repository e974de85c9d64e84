// The wire form of fields and times, shared by every request that writes a record.
#include <gtest/gtest.h>

#include "backend/Fields.h"
#include "platform/cloud/Client.h"

namespace backend {
namespace {

using nlohmann::json;

// One row of the table: update is applied to before, and the result must equal after. allowOps
// says whether "__op" objects such as Increment are accepted next to plain values.
struct FieldCase {
  const char* what;
  json before, update;
  bool allowOps;
  std::optional<json> after;  // nullopt: refused with E400002
};

TEST(FieldsTest, UpdatesApplyOrAreRefused) {
  // This is 9223372036854775807. Adding 1 must be refused and not wrap around, and the literal one
  // above it is parsed from text because it does not fit an int64_t.
  const int64_t big = INT64_MAX;
  // In these braces nlohmann::json makes an object when every element is a pair that starts with a
  // string, and a list otherwise: {{"n", 1}} is an object, {"p", "q"} a list.
  const std::vector<FieldCase> cases = {
      {"text, integer and list", json::object(), {{"a", "x"}, {"n", -5}, {"l", {"p", "q"}}}, false,
       json{{"a", "x"}, {"n", -5}, {"l", {"p", "q"}}}},
      {"a link", json::object(), {{"u", {{"__type", "Pointer"}, {"className", "UserClass"}, {"objectId", "ab-1"}}}},
       false, json{{"u", {{"__type", "Pointer"}, {"className", "UserClass"}, {"objectId", "ab-1"}}}}},
      {"largest 64-bit integer", json::object(), {{"n", big}}, false, json{{"n", big}}},
      {"past the 64-bit range", json::object(), json::parse(R"({"n":9223372036854775808})"), false, std::nullopt},
      {"a float", json::object(), {{"n", 1.5}}, false, std::nullopt},
      {"a bool", json::object(), {{"n", true}}, false, std::nullopt},
      {"null", json::object(), {{"n", nullptr}}, false, std::nullopt},
      {"a list with a number", json::object(), {{"l", {"a", 1}}}, false, std::nullopt},
      {"a link with a bad id", json::object(),
       {{"u", {{"__type", "Pointer"}, {"className", "UserClass"}, {"objectId", "../x"}}}}, false, std::nullopt},
      {"a link with an extra member", json::object(),
       {{"u", {{"__type", "Pointer"}, {"className", "C"}, {"objectId", "x"}, {"more", 1}}}}, false, std::nullopt},
      {"bad field name", json::object(), {{"1a", "x"}}, false, std::nullopt},
      {"increment adds", {{"n", 41}}, {{"n", {{"__op", "Increment"}, {"amount", 1}}}}, true, json{{"n", 42}}},
      {"increment of a missing field starts at 0", json::object(), {{"n", {{"__op", "Increment"}, {"amount", -3}}}},
       true, json{{"n", -3}}},
      {"increment that overflows", {{"n", big}}, {{"n", {{"__op", "Increment"}, {"amount", 1}}}}, true, std::nullopt},
      {"increment of a text", {{"n", "7"}}, {{"n", {{"__op", "Increment"}, {"amount", 1}}}}, true, std::nullopt},
      {"increment by a float", {{"n", 1}}, {{"n", {{"__op", "Increment"}, {"amount", 0.5}}}}, true, std::nullopt},
      {"delete", {{"n", 1}, {"m", 2}}, {{"n", {{"__op", "Delete"}}}}, true, json{{"m", 2}}},
      {"unknown operation", {{"n", 1}}, {{"n", {{"__op", "Multiply"}, {"amount", 2}}}}, true, std::nullopt},
      {"operations where only values belong", json::object(), {{"n", {{"__op", "Increment"}, {"amount", 1}}}}, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ApplyFields changes its first argument in place, so each case works on a copy.
    json fields = c.before;
    if (c.after) {
      ApplyFields(fields, c.update, c.allowOps);
      EXPECT_EQ(fields, *c.after);
    } else {
      try {
        ApplyFields(fields, c.update, c.allowOps);
        // Reached only when ApplyFields did not throw, which is the failure for a row without an
        // after value.
        ADD_FAILURE() << "accepted: " << fields.dump();
      } catch (const ApiError& e) {
        EXPECT_EQ(e.code, "E400002");
        EXPECT_EQ(e.status, 400);
      }
    }
  }
}

// Exactly kMaxFields fields are accepted and one more is refused. The second update holds a single
// field, so the limit must count the fields already in the record and not just those in the
// update.
TEST(FieldsTest, TooManyFieldsAreRefused) {
  json fields = json::object(), update = json::object();
  for (size_t i = 0; i < kMaxFields; ++i) update["f" + std::to_string(i)] = 1;
  ApplyFields(fields, update, false);
  EXPECT_THROW(ApplyFields(fields, json{{"one_more", 1}}, false), ApiError);
}

// The server's FormatTime and the client's ParseTime are separate functions that must agree to the
// millisecond. The values cover the epoch itself and a leap day in a century year.
TEST(FieldsTest, TimesRoundTripBetweenServerAndClient) {
  for (int64_t ms : {int64_t(0), int64_t(1798012800123), int64_t(951782400999) /* 2000-02-29 */}) {
    std::string text = FormatTime(ms);
    // None of the tested times is -1, so a parser that reports success without storing a value is
    // caught.
    int64_t back = -1;
    ASSERT_TRUE(cloud::ParseTime(text, &back)) << text;
    EXPECT_EQ(back, ms) << text;
  }
  // A round trip alone would also pass if both functions shared the same mistake, so one text is
  // fixed here.
  EXPECT_EQ(FormatTime(1798012800123), "2026-12-23T08:00:00.123Z");
  int64_t ms;
  // In order: empty text, no milliseconds, month 13, a space in place of the T, an offset in place
  // of the Z, and a stray leading character.
  for (const char* bad : {"", "2026-12-23T08:00:00Z", "2026-13-23T08:00:00.123Z", "2026-12-23 08:00:00.123Z",
                          "2026-12-23T08:00:00.123+01", "x026-12-23T08:00:00.123Z"})
    EXPECT_FALSE(cloud::ParseTime(bad, &ms)) << bad;
}

}  // namespace
}  // namespace backend
