#pragma once
// The operator's side: `kestrova-backend admin ...`, and the same operations for the embedded mode.
#include <iosfwd>
#include <string>
#include <vector>

#include "Store.h"

namespace backend {

// Sets fields (wire form; increments allowed) on an operator record, making the record when it is missing.
ObjectRow SetOperatorRecord(Store& store, const std::string& className, const std::string& id,
                            const nlohmann::json& fields, int64_t nowMs);
// Makes a new random application key, stores its digest and returns the key (shown once, never stored).
std::string CreateAppKey(Store& store, const std::string& label, int64_t nowMs);
// Accepts an existing key (e.g. the game's default one) from now on.
void AddAppKey(Store& store, const std::string& key, const std::string& label, int64_t nowMs);

// The version the first-run records name as the newest: this release's.
inline constexpr int64_t kFirstRunVersion = 122;
// Makes the records a fresh database needs before the stock game can start, each only when it is missing:
// the version record ("ver") and the game-info record with every mode open all hour, team battle 180 s and
// its coefficients 1.0. What each became, in order: {class, id, made (false: it was there and was kept)}.
struct FirstRunRecord {
  std::string className, id;
  bool made = false;
};
std::vector<FirstRunRecord> MakeFirstRunRecords(Store& store, const std::string& versionRecordId,
                                                const std::string& gameInfoRecordId, int64_t version,
                                                int64_t nowMs);

// The admin command line, args after "admin". Output on out, problems on err; the exit status.
int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace backend
