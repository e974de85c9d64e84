/*
 * Runs one administrator command on the backend's database and reports it as an exit status: 0
 * when done, 1 when it failed or found nothing, 2 when the request itself cannot be used. RunAdmin
 * takes --db out of the arguments, checks the command's name and argument count against a table,
 * and only then opens the store it hands to the helpers. Backup is the exception and works from
 * the configured target without a store. The settings are shared state: --db is written there as
 * an override, so the store options and the printed hints follow it.
 */
#include "Admin.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Crypto.h"
#include "Fields.h"
#include "Options.h"
#include "platform/Settings.h"
#include "platform/SettingsTable.h"
#include "platform/cloud/Config.h"

namespace backend {
namespace {

// Stored times must mean the same to every process and after a restart, hence the system clock;
// Backup measures its duration with the steady clock instead.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const char* kUsage =
    "usage: kestrova-backend admin [--db TARGET | --config FILE] COMMAND\n"
    "  the database: --db, else backend.db of --config FILE, else of /etc/kestrova/backend.conf when it\n"
    "  exists, else kestrova-backend.db in this folder\n"
    "  init [--version-record ID] [--game-info-record ID]\n"
    "                                    first run: the version and game-info records the stock game needs\n"
    "                                    (every mode open), and its built-in key on a database with none\n"
    "  set-record CLASS ID FIELDS-JSON   set fields of an operator record (made when missing)\n"
    "  get-record CLASS ID               print a record\n"
    "  create-key LABEL                  make an application key and print it (shown only this once)\n"
    "  add-key LABEL                     accept the key read from the first line of standard input\n"
    "  list-keys                         print key id, label and creation time of every accepted key\n"
    "  revoke-key KEY-ID                 stop accepting a key (its id, or the start of it, from list-keys)\n"
    "  list-users [LIMIT [OFFSET]]       print user id, user name and creation time, oldest first\n"
    "  revoke-sessions USER              log the user (user name or id) out everywhere\n"
    "  delete-user USER                  delete the user (user name or id), its sessions and its records\n"
    "  backup FILE                       copy the SQLite database, while it is in use, to FILE\n";

// A key's id: the start of its digest, enough to tell keys apart and useless for making requests.
constexpr size_t kKeyIdLength = 12;

// The name wins: if one user's name happens to equal another user's id, the user with that name is
// returned.
std::optional<UserRow> FindUserByNameOrId(Store& store, const std::string& who) {
  if (auto u = store.FindUserByName(who)) return u;
  return store.FindUser(who);
}

}  // namespace

ObjectRow SetOperatorRecord(Store& store, const std::string& className, const std::string& id,
                            const nlohmann::json& fields, int64_t nowMs) {
  if (!ValidClassName(className) || !ValidObjectId(id)) throw ApiError(400, "E400004", "bad class name or object id");
  // Each turn tries an update, then a creation. A creation that finds the record already there
  // goes round again, so the fields land on the record the other writer made instead of being
  // lost.
  for (;;) {
    auto updated = store.UpdateObject(
        className, id,
        [&](ObjectRow& row) {
          // Checked inside the update, on the very row about to be changed, so ownership cannot
          // differ between the check and the write. Throwing here leaves SetOperatorRecord before
          // any field is applied.
          if (!row.ownerId.empty()) throw ApiError(409, "E409002", "that record belongs to a user");
          ApplyFields(row.fields, fields, true);
        },
        nowMs);
    if (updated) return *updated;
    // ownerId stays empty, which is what marks the record as the operator's and lets the next
    // update through the check above.
    ObjectRow fresh;
    fresh.className = className;
    fresh.id = id;
    fresh.createMs = fresh.updateMs = nowMs;
    ApplyFields(fresh.fields, fields, true);
    if (store.CreateObject(fresh)) return fresh;
    // Someone made it between the two steps: update it instead.
  }
}

std::string CreateAppKey(Store& store, const std::string& label, int64_t nowMs) {
  // The prefix is part of the key: the digest covers the whole string, so a client has to send all
  // 68 characters, "ksk_" and the token's 64 hex digits.
  std::string key = "ksk_" + RandomToken();
  store.AddAppKey(Digest(key), label, nowMs);
  return key;
}

void AddAppKey(Store& store, const std::string& key, const std::string& label, int64_t nowMs) {
  store.AddAppKey(Digest(key), label, nowMs);
}

std::vector<FirstRunRecord> MakeFirstRunRecords(Store& store, const std::string& versionRecordId,
                                                const std::string& gameInfoRecordId, int64_t version,
                                                int64_t nowMs) {
  // The 1K fields count in thousandths, so 1000 stands for a coefficient of 1.0.
  const std::pair<FirstRunRecord, nlohmann::json> records[] = {
      {{"classMatchVersion", versionRecordId}, {{"ver", version}}},
      {{"GameInfo", gameInfoRecordId},
       {{"timeRaceAt", 0}, {"timeRaceTo", 59}, {"timeBattleAt", 0}, {"timeBattleTo", 59}, {"timeTeamAt", 0},
        {"timeTeamTo", 59}, {"TeamBattleSec", 180}, {"TBDrop1K", 1000}, {"TBHp1K", 1000}, {"TBEvaluateBP", 10}}}};
  std::vector<FirstRunRecord> out;
  // Taken by value on purpose: the table is const, and the copy of the record is what receives its
  // made flag and goes into the result.
  for (auto [record, fields] : records) {
    if (!ValidClassName(record.className) || !ValidObjectId(record.id))
      throw ApiError(400, "E400004", "bad object id " + record.id);
    ObjectRow row;
    row.className = record.className;
    row.id = record.id;
    row.createMs = row.updateMs = nowMs;
    ApplyFields(row.fields, fields, false);
    // Made only when missing: an operator's own values (or a newer release's version) stay.
    record.made = store.CreateObject(row);
    out.push_back(record);
  }
  return out;
}

namespace {

// The admin command as this one was given its database, for the hints it prints to be copied as they are.
std::string AdminCommand(bool dbGiven) {
  // Without --db but with a settings file, the hint repeats that file; otherwise it names the
  // database target. Given "--db a.db", the override is already in the settings, so the hint reads
  // "kestrova-backend admin --db a.db".
  std::string cmd = "kestrova-backend admin";
  if (!dbGiven && !Settings::FilePath().empty()) return cmd + " --config " + Settings::FilePath().string();
  return cmd + " --db " + StoreOptionsFromSettings().target;
}

// Can be run again on a database in use: records that exist are kept, and the stock key is added
// only where there is no key at all.
int Init(Store& store, const std::string& versionId, const std::string& gameInfoId, const std::string& admin,
         std::ostream& out) {
  const int64_t now = WallMs();
  for (const auto& r : MakeFirstRunRecords(store, versionId, gameInfoId, kFirstRunVersion, now)) {
    // Read back instead of printing the defaults, because a kept record may hold an operator's own
    // values.
    auto row = store.FindObject(r.className, r.id);
    out << (r.made ? "made " : "kept ") << r.className << " " << r.id << ": "
        << (row ? row->fields.dump() : std::string("{}")) << "\n";
  }
  auto keys = store.ListAppKeys();
  // Tests for any key, not for the stock one: once an operator has moved to a key of their own and
  // revoked the stock key, another init must not accept it again.
  if (keys.empty()) {
    AddAppKey(store, cloud::kDefaultAppKey, "stock game", now);
    out << "accepted the stock game's built-in application key (id "
        << Digest(cloud::kDefaultAppKey).substr(0, kKeyIdLength) << ")\n";
  } else {
    out << "kept the " << keys.size() << " application keys the database has (list-keys)\n";
  }
  out << "\n"
         "The stock game plays against this backend once its config (kestrova.conf) names it:\n"
         "  backend.url = https://HOST:PORT\n"
         "The application key ships in every copy of the game and is no secret: it tells the game's requests\n"
         "from stray ones, nothing more (accounts have their own passwords). A release with a key of its own:\n"
         "  " << admin << " create-key LABEL    and in the game's config: backend.app_key = THE-KEY\n"
         "  " << admin << " revoke-key KEY-ID   once no client sends the old key (ids: list-keys)\n";
  return 0;
}

int Backup(const std::string& file, std::ostream& out, std::ostream& err) {
  const std::string target = StoreOptionsFromSettings().target;
  // Empty when the target is not a SQLite database, which this command cannot copy.
  auto path = SqlitePath(target);
  if (!path) {
    err << "backup copies a SQLite database; back PostgreSQL up with pg_dump (docs/backend-operations.md)\n";
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  BackupSqlite(*path, file);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // With the error code, a size that cannot be read prints as 0 bytes; the throwing form would
  // report a finished backup as failed.
  std::error_code ec;
  auto bytes = std::filesystem::file_size(file, ec);
  out << "backed up " << *path << " to " << file << " (" << (ec ? 0 : bytes) << " bytes in " << seconds << " s)\n";
  return 0;
}

}  // namespace

int RunAdmin(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err, std::istream& in) {
  // What the commands make (a new database, its -wal, a backup) holds password hashes: for the owner only,
  // as under the service's UMask=0077, however the operator's shell is set.
  ::umask(0077);
  std::vector<std::string> args;
  bool dbGiven = false;
  // --db may stand before or after the command, and the last one given wins. As the final word it
  // has no value and stays an ordinary argument.
  for (size_t i = 0; i < argsIn.size(); ++i) {
    if (argsIn[i] == "--db" && i + 1 < argsIn.size()) {
      Settings::Override("backend.db", argsIn[++i]);
      dbGiven = true;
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
      {"init", {1, 5}},        {"set-record", {4, 4}},      {"get-record", {3, 3}},  {"create-key", {2, 2}},
      {"add-key", {2, 2}},     {"list-keys", {1, 1}},       {"revoke-key", {2, 2}},  {"list-users", {1, 3}},
      {"revoke-sessions", {2, 2}}, {"delete-user", {2, 2}}, {"backup", {2, 2}}};
  // The counts include the command's own name: set-record with its three arguments is 4, init with
  // both options is 5, and list-users takes 1 to 3.
  bool runnable = false;
  for (const auto& [name, arity] : commands)
    runnable = runnable || (args[0] == name && args.size() >= arity.first && args.size() <= arity.second);
  if (!runnable) {
    err << kUsage;
    return 2;
  }
  try {
    const std::string& cmd = args[0];
    // Goes before OpenStore, which makes a missing database: a mistyped source path should not
    // create an empty one.
    if (cmd == "backup") return Backup(args[1], out, err);
    std::string versionId = cloud::kDefaultVersionRecordId, gameInfoId = cloud::kDefaultGameInfoRecordId;
    if (cmd == "init") {
      // Options come in pairs and are checked before the store is opened, so a bad one leaves no
      // database file. With "init --version-record A B", i reaches 3 of 4 arguments, B has no
      // partner, and the usage is printed.
      for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || (args[i] != "--version-record" && args[i] != "--game-info-record")) {
          err << kUsage;
          return 2;
        }
        (args[i] == "--version-record" ? versionId : gameInfoId) = args[i + 1];
      }
    }
    auto store = OpenStore(StoreOptionsFromSettings());
    if (cmd == "init") return Init(*store, versionId, gameInfoId, AdminCommand(dbGiven), out);
    if (cmd == "set-record" && args.size() == 4) {
      // The false turns parse errors into a discarded value instead of an exception, so bad JSON
      // ends as a usage error (2) and not as a failure (1). Valid JSON that is no object, such as
      // 122, is refused too.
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
      // Users' records can be read here as well; an empty owner tells an operator record from
      // those.
      out << nlohmann::json{{"owner", row->ownerId}, {"updateDate", FormatTime(row->updateMs)}, {"fields", row->fields}}
                 .dump()
          << "\n";
      return 0;
    }
    if (cmd == "create-key" && args.size() == 2) {
      // The key stands alone on the output, so a script can capture it; only its digest is stored,
      // and it cannot be printed again.
      out << CreateAppKey(*store, args[1], WallMs()) << "\n";
      return 0;
    }
    if (cmd == "add-key" && args.size() == 2) {
      std::string key;
      // Reading from standard input keeps the key out of the process list and the shell history. A
      // trailing carriage return or space would change the digest, and no client's key would
      // match, so both are stripped.
      std::getline(in, key);
      while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
      // Measured after the stripping; empty input also ends here.
      if (key.size() < 16) {
        err << "the key (first line of standard input) must be at least 16 characters\n";
        return 2;
      }
      AddAppKey(*store, key, args[1], WallMs());
      return 0;
    }
    if (cmd == "list-users" && args.size() <= 3) {
      // Text that is not a number makes stoll throw, which the handler at the end reports with
      // status 1.
      int64_t limit = args.size() > 1 ? std::stoll(args[1]) : 100, offset = args.size() > 2 ? std::stoll(args[2]) : 0;
      for (const auto& u : store->ListUsers(limit, offset))
        out << u.id << "\t" << u.userName << "\t" << FormatTime(u.createMs) << "\n";
      return 0;
    }
    if (cmd == "revoke-sessions" && args.size() == 2) {
      auto u = FindUserByNameOrId(*store, args[1]);
      if (!u) {
        err << "no such user " << args[1] << "\n";
        return 1;
      }
      out << store->RemoveSessionsOf(u->id) << " sessions revoked\n";
      return 0;
    }
    if (cmd == "delete-user" && args.size() == 2) {
      auto u = FindUserByNameOrId(*store, args[1]);
      // Empty both for an unknown user and when the deletion finds no user any more, for instance
      // one deleted since the lookup.
      auto deleted = u ? store->DeleteUser(u->id) : std::nullopt;
      if (!deleted) {
        err << "no such user " << args[1] << "\n";
        return 1;
      }
      // u was read before the deletion, so the name and id can still be printed.
      out << "deleted user " << u->userName << " (" << u->id << ") with " << deleted->sessions << " sessions and "
          << deleted->records << " records\n";
      return 0;
    }
    if (cmd == "list-keys") {
      // The database holds only digests, so the stock key is recognised by comparing its digest.
      const std::string stock = Digest(cloud::kDefaultAppKey);
      for (const auto& k : store->ListAppKeys())
        out << k.keyHash.substr(0, kKeyIdLength) << "\t" << k.label << "\t" << FormatTime(k.createMs)
            << (k.keyHash == stock ? "\tthe stock game's built-in key" : "") << "\n";
      return 0;
    }
    if (cmd == "revoke-key" && args.size() == 2) {
      const std::string& id = args[1];
      // A very short start could hit the wrong key, and an empty one would match every key in the
      // comparison below.
      if (id.size() < 6) {
        err << "a key id has at least 6 characters (list-keys prints them)\n";
        return 2;
      }
      std::vector<std::string> matches;
      // Any start of the digest will do, from 6 characters through the 12 that list-keys prints to
      // the full 64.
      for (const auto& k : store->ListAppKeys())
        if (k.keyHash.compare(0, id.size(), id) == 0) matches.push_back(k.keyHash);
      if (matches.empty()) {
        err << "no such key " << id << " (list-keys prints the ids)\n";
        return 1;
      }
      // An ambiguous start revokes nothing, since a revoked key cuts off the clients that use it.
      if (matches.size() > 1) {
        err << id << " is the start of " << matches.size() << " keys' ids; give more of it\n";
        return 1;
      }
      store->RemoveAppKey(matches[0]);
      out << "key " << matches[0].substr(0, kKeyIdLength)
          << " revoked: every instance refuses it within a minute\n";
      return 0;
    }
    // Reached by a command that is in the table above but has no branch here; a new command needs
    // both.
    err << kUsage;
    return 2;
  } catch (const ApiError& e) {
    // Refusals such as SetOperatorRecord's arrive here and keep their code, for example E409002,
    // in front of the message.
    err << e.code << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "kestrova-backend admin: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace backend
