/*
 * Carries out operator commands on the backend's database from a command line: editing and
 * printing records, adding application keys, listing users and ending their sessions. RunAdmin
 * first takes --db out of the arguments and puts it in the settings, then checks the command and
 * its argument count, and opens the store after that. One branch per command does the work, using
 * the helpers above it for records and keys. The exit status is 0 for success, 1 when the command
 * failed or found nothing, and 2 for wrong usage.
 */
#include "Admin.h"

#include <chrono>
#include <iostream>

#include "Crypto.h"
#include "Fields.h"
#include "Options.h"
#include "platform/Settings.h"

namespace backend {
namespace {

// Calendar time, since it is stored with records and keys and has to make sense after a restart.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const char* kUsage =
    "usage: kestrova-backend admin [--db TARGET] COMMAND\n"
    "  set-record CLASS ID FIELDS-JSON   set fields of an operator record (made when missing)\n"
    "  get-record CLASS ID               print a record\n"
    "  create-key LABEL                  make an application key and print it (shown only this once)\n"
    "  add-key LABEL                     accept the key read from the first line of standard input\n"
    "  list-users [LIMIT [OFFSET]]       print user id, user name and creation time, oldest first\n"
    "  revoke-sessions USER-NAME         log the user out everywhere\n";

}  // namespace

// Updates the record or creates it, going round again if another writer creates it in between.
// Throws ApiError for a malformed name or id and for a record that has an owner.
ObjectRow SetOperatorRecord(Store& store, const std::string& className, const std::string& id,
                            const nlohmann::json& fields, int64_t nowMs) {
  if (!ValidClassName(className) || !ValidObjectId(id)) throw ApiError(400, "E400004", "bad class name or object id");
  for (;;) {
    auto updated = store.UpdateObject(
        className, id,
        [&](ObjectRow& row) {
          // Checked inside the update, on the row being changed, and before any field is touched.
          if (!row.ownerId.empty()) throw ApiError(409, "E409002", "that record belongs to a user");
          ApplyFields(row.fields, fields, true);
        },
        nowMs);
    if (updated) return *updated;
    // ownerId stays empty, which is what marks the record as the operator's on the next call.
    ObjectRow fresh;
    fresh.className = className;
    fresh.id = id;
    fresh.createMs = fresh.updateMs = nowMs;
    ApplyFields(fresh.fields, fields, true);
    if (store.CreateObject(fresh)) return fresh;
    // Someone made it between the two steps: update it instead.
  }
}

// The store receives the digest and not the key, so the returned string is the one chance to show
// it.
std::string CreateAppKey(Store& store, const std::string& label, int64_t nowMs) {
  std::string key = "ksk_" + RandomToken();
  store.AddAppKey(Digest(key), label, nowMs);
  return key;
}

// Takes the key as it is; the minimum length is enforced by RunAdmin.
void AddAppKey(Store& store, const std::string& key, const std::string& label, int64_t nowMs) {
  store.AddAppKey(Digest(key), label, nowMs);
}

int RunAdmin(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err, std::istream& in) {
  std::vector<std::string> args;
  for (size_t i = 0; i < argsIn.size(); ++i) {
    // --db may stand anywhere, and the last one wins. Without a value it stays among the arguments
    // and ends in the usage text.
    if (argsIn[i] == "--db" && i + 1 < argsIn.size()) {
      Settings::Override("backend.db", argsIn[++i]);
    } else {
      args.push_back(argsIn[i]);
    }
  }
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << kUsage;
    return 0;
  }
  // The database is opened (and made, when missing) only for a command it can run: a typo or a request
  // for help must not leave a new database file behind.
  const std::pair<const char*, std::pair<size_t, size_t>> commands[] = {
      {"set-record", {4, 4}}, {"get-record", {3, 3}},      {"create-key", {2, 2}},
      {"add-key", {2, 2}},    {"list-users", {1, 3}},      {"revoke-sessions", {2, 2}}};
  // The counts include the command's own name, so set-record with its three arguments needs 4.
  bool runnable = false;
  for (const auto& [name, arity] : commands)
    runnable = runnable || (args[0] == name && args.size() >= arity.first && args.size() <= arity.second);
  if (!runnable) {
    err << kUsage;
    return 2;
  }
  try {
    auto store = OpenStore(StoreOptionsFromSettings());
    const std::string& cmd = args[0];
    if (cmd == "set-record" && args.size() == 4) {
      // With exceptions turned off, bad JSON comes back as a discarded value and gets its own
      // message and status 2.
      auto fields = nlohmann::json::parse(args[3], nullptr, false);
      if (fields.is_discarded() || !fields.is_object()) {
        err << "FIELDS-JSON must be a JSON object, e.g. '{\"ver\":122}'\n";
        return 2;
      }
      ObjectRow row = SetOperatorRecord(*store, args[1], args[2], fields, WallMs());
      out << row.fields.dump() << "\n";
      return 0;
    }
    if (cmd == "get-record" && args.size() == 3) {
      auto row = store->FindObject(args[1], args[2]);
      if (!row) {
        err << "no such record\n";
        return 1;
      }
      out << nlohmann::json{{"owner", row->ownerId}, {"updateDate", FormatTime(row->updateMs)}, {"fields", row->fields}}
                 .dump()
          << "\n";
      return 0;
    }
    if (cmd == "create-key" && args.size() == 2) {
      out << CreateAppKey(*store, args[1], WallMs()) << "\n";
      return 0;
    }
    if (cmd == "add-key" && args.size() == 2) {
      std::string key;
      // getline removes the newline but leaves the carriage return of a CRLF line, so that is
      // trimmed along with trailing spaces before the length is checked.
      std::getline(in, key);
      while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
      if (key.size() < 16) {
        err << "the key (first line of standard input) must be at least 16 characters\n";
        return 2;
      }
      AddAppKey(*store, key, args[1], WallMs());
      return 0;
    }
    if (cmd == "list-users" && args.size() <= 3) {
      // Text that is not a number makes stoll throw, which ends in the general handler below with
      // status 1.
      int64_t limit = args.size() > 1 ? std::stoll(args[1]) : 100, offset = args.size() > 2 ? std::stoll(args[2]) : 0;
      for (const auto& u : store->ListUsers(limit, offset))
        out << u.id << "\t" << u.userName << "\t" << FormatTime(u.createMs) << "\n";
      return 0;
    }
    if (cmd == "revoke-sessions" && args.size() == 2) {
      auto u = store->FindUserByName(args[1]);
      if (!u) {
        err << "no such user\n";
        return 1;
      }
      out << store->RemoveSessionsOf(u->id) << " sessions revoked\n";
      return 0;
    }
    err << kUsage;
    return 2;
  } catch (const ApiError& e) {
    err << e.code << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "kestrova-backend admin: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace backend
