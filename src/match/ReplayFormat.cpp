/*
 * Turns a recording into file bytes and back, and works out and applies the differences between
 * two reported states. Encode packs what EncodeBody lays out and puts a checked header before it;
 * Decode tests that header, unpacks the body and hands it to DecodeBody. Each Put function has a
 * Get partner that reads the same fields in the same order, so a change to one side needs the same
 * change to the other and a new format version. Tape entries depend on those before them: a
 * running clock and the last stream record of each object pass from entry to entry, starting empty
 * on both sides. Get functions return false or leave the reader failed on bad input, and the
 * decoders turn that into a reason in words.
 */
#include "match/ReplayFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/net/Wire.h"

namespace replay {

namespace {

// By offset: magic at 0, version at 4, flags at 6, body size at 8, packed size at 12, checksum at
// 16. Encode and Decode use these offsets as plain numbers, so moving a field means changing both.
constexpr size_t kHeaderBytes = 20;  // magic, version, flags, body size, packed size, CRC-32

// Folds the sign into the lowest bit, so that small values of either sign become small unsigned
// ones: 0, -1, 1, -2 turn into 0, 1, 2, 3. UnZigZag reverses it over the whole 64-bit range.
uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// Apply unpacks these same bits by hand, and GetDiff refuses anything above the seven used here. A
// new boolean needs all three places changed.
uint8_t FlagsOf(const Mirror& m) {
  return uint8_t((m.connected ? 1 : 0) | (m.inRoom ? 2 : 0) | (m.inLobby ? 4 : 0) | (m.open ? 8 : 0) |
                 (m.master ? 16 : 0) | (m.synced ? 32 : 0) | (m.roomObjects ? 64 : 0));
}

// The result points into the list, so it holds only until the list changes; null when the actor is
// not there.
const rooms_api::Player* FindPlayer(const std::vector<rooms_api::Player>& list, uint16_t actor) {
  for (const auto& p : list)
    if (p.actor == actor) return &p;
  return nullptr;
}

// The changes that net::Merge needs to bring `from` to `to`. With from {a:1, b:2} and to {a:1,
// c:3} the result is {c:3, b:Null}: the equal key is left out and the vanished one is marked with
// Null.
net::Properties PropChanges(const net::Properties& from, const net::Properties& to) {
  net::Properties out;
  for (const auto& [k, v] : to) {
    auto it = from.find(k);
    if (it == from.end() || !(it->second == v)) out[k] = v;
  }
  for (const auto& [k, v] : from)
    if (!to.count(k)) out[k] = net::Null{};
  return out;
}

// --- bytes ---

void PutDiff(net::Writer& w, const Diff& d) {
  // One byte says which of the four parts follow, so the common empty diff costs that byte alone.
  const uint8_t has = uint8_t((d.flags ? 1 : 0) | (d.actor ? 2 : 0) | (!d.room.empty() ? 4 : 0) |
                              (!d.players.empty() ? 8 : 0));
  w.U8(has);
  if (d.flags) w.U8(*d.flags);
  if (d.actor) w.Size(*d.actor);
  if (!d.room.empty()) w.Props(d.room);
  if (!d.players.empty()) {
    w.Size(d.players.size());
    for (const auto& p : d.players) {
      w.Size(p.actor);
      w.U8(uint8_t(p.op));
      // A player who left has no name or properties on the tape; GetDiff skips them by the same
      // test.
      if (p.op == PlayerChange::Op::Left) continue;
      w.Str(p.name);
      w.Props(p.props);
    }
  }
}

bool GetDiff(net::Reader& r, Diff& d) {
  const uint8_t has = r.U8();
  // Bits above the four known parts would mean data this reader cannot place, so the entry is
  // refused.
  if (has & ~15u) return false;
  if (has & 1) {
    d.flags = r.U8();
    if (*d.flags & ~127u) return false;
  }
  if (has & 2) {
    const uint64_t a = r.Size();
    if (a > 0xffff) return false;
    d.actor = uint16_t(a);
  }
  if (has & 4) d.room = r.Props();
  if (has & 8) {
    // The 2 is the least a change takes up: one byte of actor and one of operation, as for a
    // player who left.
    const size_t n = r.Count(2);
    for (size_t i = 0; i < n && !r.failed(); ++i) {
      PlayerChange p;
      const uint64_t a = r.Size();
      const uint8_t op = r.U8();
      // Checked before the casts below: a larger actor would be cut to another player's number,
      // and a larger op would be no member of the enum.
      if (a > 0xffff || op > 2) return false;
      p.actor = uint16_t(a);
      p.op = PlayerChange::Op(op);
      if (p.op != PlayerChange::Op::Left) {
        p.name = r.Str();
        p.props = r.Props();
      }
      d.players.push_back(std::move(p));
    }
  }
  return !r.failed();
}

void PutValues(net::Writer& w, const std::vector<net::Value>& values) {
  w.Size(values.size());
  for (const auto& v : values) w.Val(v);
}

// On a failed read the list comes back short, with no sign of it in the result; callers have to
// look at r.failed() afterwards.
std::vector<net::Value> GetValues(net::Reader& r) {
  std::vector<net::Value> out;
  const size_t n = r.Count(1);
  for (size_t i = 0; i < n && !r.failed(); ++i) out.push_back(r.Val());
  return out;
}

void PutPlayer(net::Writer& w, const rooms_api::Player& p) {
  w.Size(p.actor);
  w.Str(p.name);
  w.Props(p.props);
}

bool GetPlayer(net::Reader& r, rooms_api::Player& p) {
  const uint64_t a = r.Size();
  if (a > 0xffff) return false;
  p.actor = uint16_t(a);
  p.name = r.Str();
  p.props = r.Props();
  return !r.failed();
}

void PutObject(net::Writer& w, const rooms_api::Object& o) {
  w.Size(o.id);
  w.Size(o.owner);
  w.Str(o.templateName);
  for (float f : o.position) w.F32(f);
  PutValues(w, o.data);
}

bool GetObject(net::Reader& r, rooms_api::Object& o) {
  // The two initialisers run from left to right, so the id is read before the owner, as PutObject
  // wrote them.
  const uint64_t id = r.Size(), owner = r.Size();
  if (id > 0xffffffffu || owner > 0xffff) return false;
  o.id = uint32_t(id);
  o.owner = uint16_t(owner);
  o.templateName = r.Str();
  for (float& f : o.position) f = r.F32();
  o.data = GetValues(r);
  return !r.failed();
}

// Stream records are six int16 values, each close to the object's last: written as differences.
bool AllInt16(const std::vector<net::Value>& v) {
  // True for an empty list too, so an empty record is remembered and a second empty one is written
  // as zero differences.
  return std::all_of(v.begin(), v.end(), [](const net::Value& x) { return std::holds_alternative<int16_t>(x); });
}

// The last all-int16 record of each object id. Writer and reader each keep one and must update it
// at the same entries, or every later difference for that object would be added to the wrong base.
class StreamDeltas {
 public:
  // The pointer leads into the stored record, which Remember overwrites for the same id, so it has
  // to be used up before that call. Null when nothing was remembered for the id.
  std::vector<int16_t>* Last(uint32_t id) {
    auto it = last_.find(id);
    return it == last_.end() ? nullptr : &it->second;
  }
  void Remember(uint32_t id, const std::vector<net::Value>& v) {
    auto& l = last_[id];
    l.clear();
    // std::get throws on another type, so callers test AllInt16 first.
    for (const auto& x : v) l.push_back(std::get<int16_t>(x));
  }

 private:
  std::map<uint32_t, std::vector<int16_t>> last_;
};

// Writes one entry after its kind byte. Call it in tape order with the same `clock` and `deltas`
// throughout, since both carry what the previous entries left.
void PutEntry(net::Writer& w, const Entry& e, int64_t& clock, StreamDeltas& deltas) {
  w.U8(uint8_t(e.kind));
  switch (e.kind) {
    case Entry::Kind::Frame:
    case Entry::Kind::Clock:
      // Wrapping differences: the reader undoes them the same way, whatever the clock did.
      w.Size(ZigZag(int64_t(uint64_t(e.clockTicks) - uint64_t(clock) -
                            uint64_t(e.kind == Entry::Kind::Frame ? kTicksPerFrame : 0))));
      // The next difference counts from here. After a clock of 16, a frame at 35 is written as 35
      // - 16 - 16 = 3, zigzagged to 6; a frame exactly on time is written as 0.
      clock = e.clockTicks;
      return;
    case Entry::Kind::ServiceEnd: PutDiff(w, e.diff); return;
    case Entry::Kind::Request:
      w.U8(e.what);
      PutDiff(w, e.diff);
      // Connect is the one request with a result on the tape; GetEntry reads the extra byte under
      // the same condition.
      if (Request(e.what) == Request::Connect) w.U8(e.flag ? 1 : 0);
      return;
    case Entry::Kind::Event: break;
  }
  w.U8(e.what);
  PutDiff(w, e.diff);
  switch (Event(e.what)) {
    case Event::JoinedLobby:
    case Event::JoinedRoom:
    case Event::Count: break;
    case Event::JoinRandomFailed:
    case Event::CreateRoomFailed:
    case Event::Refused: w.Str(e.text); break;
    case Event::ConnectFailed:
    case Event::Disconnected:
      w.Size(ZigZag(e.cause));
      w.Str(e.text);
      break;
    case Event::PlayerEntered:
    case Event::PlayerLeft: PutPlayer(w, e.player); break;
    case Event::MasterSwitched: w.Size(e.from); break;
    case Event::Instantiated:
      PutObject(w, e.object);
      w.U8(e.flag ? 1 : 0);
      break;
    case Event::Destroyed: PutObject(w, e.object); break;
    case Event::Call:
      w.Size(e.from);
      w.Size(e.objectId);
      w.Str(e.text);
      PutValues(w, e.values);
      break;
    case Event::Stream: {
      w.Size(e.from);
      w.Size(e.objectId);
      std::vector<int16_t>* last = deltas.Last(e.objectId);
      // Differences need an earlier record of equal length, because the reader takes the number of
      // values from its remembered record and none is written. Otherwise the values go out whole,
      // with their count and types.
      const bool asDeltas = last && AllInt16(e.values) && last->size() == e.values.size();
      w.U8(asDeltas ? 1 : 0);
      if (asDeltas) {
        // With {100, 200} remembered and {103, 198} to write, the differences 3 and -2 go out as 6
        // and 3.
        for (size_t i = 0; i < e.values.size(); ++i)
          w.Size(ZigZag(int64_t(std::get<int16_t>(e.values[i])) - (*last)[i]));
      } else {
        PutValues(w, e.values);
      }
      // Done after the differences are written, as it overwrites what `last` points to. Records
      // written whole are remembered too and become the base for the next; one with other types
      // leaves the older base standing.
      if (AllInt16(e.values)) deltas.Remember(e.objectId, e.values);
      break;
    }
    case Event::StreamWrite:
      w.Size(e.objectId);
      w.U8(e.flag ? 1 : 0);
      break;
  }
}

// Bytes other than 0 and 1 are refused, so that a flag has a single valid spelling in the file.
bool GetBool(net::Reader& r, bool& b) {
  const uint8_t v = r.U8();
  b = v == 1;
  return v <= 1;
}

// Leaves both outputs untouched when either number is out of range.
bool GetId(net::Reader& r, uint16_t& from, uint32_t& id) {
  const uint64_t f = r.Size(), i = r.Size();
  if (f > 0xffff || i > 0xffffffffu) return false;
  from = uint16_t(f);
  id = uint32_t(i);
  return true;
}

// One entry, or false on anything malformed.
bool GetEntry(net::Reader& r, Entry& e, int64_t& clock, StreamDeltas& deltas) {
  const uint8_t kind = r.U8();
  // The range is that of Entry::Kind and is tested before the cast; a new kind has to raise the
  // upper bound.
  if (kind < 1 || kind > 5) return false;
  e.kind = Entry::Kind(kind);
  switch (e.kind) {
    case Entry::Kind::Frame:
    case Entry::Kind::Clock: {
      const int64_t d = UnZigZag(r.Size());
      // Wrapping arithmetic: a hostile delta may not overflow into undefined behaviour.
      e.clockTicks = int64_t(uint64_t(clock) + uint64_t(d) + uint64_t(e.kind == Entry::Kind::Frame ? kTicksPerFrame : 0));
      // A clock before zero is refused, and `clock` is left as it was.
      if (e.clockTicks < 0) return false;
      clock = e.clockTicks;
      return !r.failed();
    }
    case Entry::Kind::ServiceEnd: return GetDiff(r, e.diff);
    case Entry::Kind::Request:
      e.what = r.U8();
      // The `what` byte is bounded before it is used as a Request. The diff follows it directly,
      // ahead of anything particular to the request.
      if (e.what >= uint8_t(Request::Count) || !GetDiff(r, e.diff)) return false;
      if (Request(e.what) == Request::Connect && !GetBool(r, e.flag)) return false;
      return !r.failed();
    case Entry::Kind::Event: break;
  }
  e.what = r.U8();
  // Ends any entry whose number is Count or above, so the Count case in the switch below is there
  // for completeness.
  if (e.what >= uint8_t(Event::Count) || !GetDiff(r, e.diff)) return false;
  switch (Event(e.what)) {
    case Event::JoinedLobby:
    case Event::JoinedRoom:
    case Event::Count: break;
    case Event::JoinRandomFailed:
    case Event::CreateRoomFailed:
    case Event::Refused: e.text = r.Str(); break;
    case Event::ConnectFailed:
    case Event::Disconnected: {
      const int64_t c = UnZigZag(r.Size());
      // The cause was widened to 64 bits for writing; a value that would not survive the way back
      // to 32 is refused.
      if (c < INT32_MIN || c > INT32_MAX) return false;
      e.cause = int32_t(c);
      e.text = r.Str();
      break;
    }
    case Event::PlayerEntered:
    case Event::PlayerLeft:
      if (!GetPlayer(r, e.player)) return false;
      break;
    case Event::MasterSwitched: {
      const uint64_t a = r.Size();
      if (a > 0xffff) return false;
      e.from = uint16_t(a);
      break;
    }
    case Event::Instantiated:
      if (!GetObject(r, e.object) || !GetBool(r, e.flag)) return false;
      break;
    case Event::Destroyed:
      if (!GetObject(r, e.object)) return false;
      break;
    case Event::Call:
      if (!GetId(r, e.from, e.objectId)) return false;
      e.text = r.Str();
      e.values = GetValues(r);
      break;
    case Event::Stream: {
      if (!GetId(r, e.from, e.objectId)) return false;
      bool asDeltas = false;
      if (!GetBool(r, asDeltas)) return false;
      if (asDeltas) {
        const std::vector<int16_t>* last = deltas.Last(e.objectId);
        if (!last) return false;  // a difference from nothing
        // The remembered record sets how many differences are read, which is why the writer uses
        // this form for equal lengths alone.
        for (int16_t before : *last) {
          const int64_t d = UnZigZag(r.Size());
          const int64_t v = int64_t(before) + d;
          // Each sum must fit an int16 again: 32767 with a difference of 1 is refused, not wrapped
          // to -32768.
          if (v < INT16_MIN || v > INT16_MAX) return false;
          e.values.emplace_back(int16_t(v));
        }
      } else {
        e.values = GetValues(r);
      }
      // Same rule as in PutEntry, and needed for the two histories to stay in step. A failed read
      // is kept out of the history.
      if (!r.failed() && AllInt16(e.values)) deltas.Remember(e.objectId, e.values);
      break;
    }
    case Event::StreamWrite: {
      const uint64_t id = r.Size();
      if (id > 0xffffffffu || !GetBool(r, e.flag)) return false;
      e.objectId = uint32_t(id);
      break;
    }
  }
  return !r.failed();
}

// The order of these calls is the layout of the header in the body. Signed numbers go through
// ZigZag, while the seeds and the time are written as fixed-width bit patterns.
void PutHeader(net::Writer& w, const Header& h) {
  w.Str(h.gameVersion);
  w.Str(h.scene);
  w.U8(h.runnerType);
  w.Size(ZigZag(h.practiceWorld));
  w.U32(uint32_t(h.randSeed));
  w.U32(uint32_t(h.engineRandSeed));
  w.Size(h.settings.size());
  for (const auto& [k, v] : h.settings) {
    w.Str(k);
    w.Str(v);
  }
  w.Size(ZigZag(h.teamBattleSec));
  w.Size(ZigZag(h.evaluateBP));
  w.F32(h.hpCo);
  w.F32(h.dropCo);
  w.Str(h.playerName);
  w.U64(uint64_t(h.recordedAt));
}

// `out` is set even when the value does not fit, so it means something only when the result is
// true.
bool GetInt32(net::Reader& r, int32_t& out) {
  const int64_t v = UnZigZag(r.Size());
  out = int32_t(v);
  return v >= INT32_MIN && v <= INT32_MAX;
}

bool GetHeader(net::Reader& r, Header& h) {
  h.gameVersion = r.Str();
  h.scene = r.Str();
  h.runnerType = r.U8();
  if (!GetInt32(r, h.practiceWorld)) return false;
  h.randSeed = int32_t(r.U32());
  h.engineRandSeed = int32_t(r.U32());
  const size_t n = r.Count(2);
  for (size_t i = 0; i < n && !r.failed(); ++i) {
    // Key and value are read in separate statements because the order in which call arguments are
    // evaluated is not fixed; inside emplace_back the two could be swapped.
    std::string k = r.Str();
    std::string v = r.Str();
    h.settings.emplace_back(std::move(k), std::move(v));
  }
  if (!GetInt32(r, h.teamBattleSec) || !GetInt32(r, h.evaluateBP)) return false;
  h.hpCo = r.F32();
  h.dropCo = r.F32();
  h.playerName = r.Str();
  h.recordedAt = int64_t(r.U64());
  return !r.failed();
}

// Copies the number in the machine's own byte order, at an offset that need not be aligned. The
// caller makes sure that four bytes are there.
void PutU32At(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// --- the reported state ---

Diff Compare(const Mirror& from, const Mirror& to) {
  Diff d;
  // One changed boolean sends the whole set, so Apply can overwrite all seven without knowing the
  // old ones.
  if (FlagsOf(from) != FlagsOf(to)) d.flags = FlagsOf(to);
  if (from.actor != to.actor) d.actor = to.actor;
  if (!(from.room == to.room)) d.room = PropChanges(from.room, to.room);
  // Departures come first, then the entered and changed players in the order of `to`. Players are
  // matched by actor number, so a mere change of order in the list yields no diff.
  for (const auto& p : from.players)
    if (!FindPlayer(to.players, p.actor)) d.players.push_back({p.actor, PlayerChange::Op::Left, {}, {}});
  for (const auto& p : to.players) {
    const rooms_api::Player* before = FindPlayer(from.players, p.actor);
    if (!before) {
      d.players.push_back({p.actor, PlayerChange::Op::Entered, p.name, p.props});
    } else if (before->name != p.name || !(before->props == p.props)) {
      // The name is sent whole even if just a property changed, because Apply assigns it without a
      // test; the properties are cut down to the changes.
      d.players.push_back({p.actor, PlayerChange::Op::Changed, p.name, PropChanges(before->props, p.props)});
    }
  }
  return d;
}

// Brings a mirror forward by one diff. The result equals the state Compare was given as `to` when
// `m` starts as its `from`, so diffs must be applied in order with none left out.
void Apply(Mirror& m, const Diff& d) {
  if (d.flags) {
    const uint8_t f = *d.flags;
    m.connected = f & 1;
    m.inRoom = f & 2;
    m.inLobby = f & 4;
    m.open = f & 8;
    m.master = f & 16;
    m.synced = f & 32;
    m.roomObjects = f & 64;
  }
  if (d.actor) m.actor = *d.actor;
  net::Merge(m.room, d.room);
  for (const auto& c : d.players) {
    auto it = std::find_if(m.players.begin(), m.players.end(), [&](const auto& p) { return p.actor == c.actor; });
    switch (c.op) {
      case PlayerChange::Op::Left:
        if (it != m.players.end()) m.players.erase(it);
        break;
      case PlayerChange::Op::Entered:
        // An entry for an actor already present replaces that player, so an actor number never
        // stands twice through this path.
        if (it != m.players.end()) m.players.erase(it);
        m.players.push_back({c.actor, c.name, c.props});
        break;
      case PlayerChange::Op::Changed:
        // A change to an unknown player is dropped; there is nothing to merge it into.
        if (it == m.players.end()) break;
        it->name = c.name;
        net::Merge(it->props, c.props);
        break;
    }
  }
  // New players were added at the end, so the actor order that Mirror promises is restored here.
  std::sort(m.players.begin(), m.players.end(), [](const auto& a, const auto& b) { return a.actor < b.actor; });
}

const char* NameOf(Request r) {
  // Indexed by the enum's value: names must stand in the order of the enum. Count and anything
  // beyond it give "?".
  static const char* kNames[] = {"Connect",      "Disconnect",     "JoinLobby",     "JoinRandom", "CreateRoom",
                                 "LeaveRoom",    "SetRoomProps",   "SetRoomOpen",   "SetPlayerProps",
                                 "SetName",      "Instantiate",    "Call",          "SetStreamRate",
                                 "InstantiateRoomObject", "DestroyObject"};
  return size_t(r) < std::size(kNames) ? kNames[size_t(r)] : "?";
}

const char* NameOf(Event e) {
  // Same rule as for requests: a new event needs its name at the matching position.
  static const char* kNames[] = {"JoinedLobby",  "JoinRandomFailed", "CreateRoomFailed", "JoinedRoom",
                                 "ConnectFailed", "Disconnected",    "PlayerEntered",    "PlayerLeft",
                                 "MasterSwitched", "Instantiated",   "Destroyed",        "Call",
                                 "Stream",       "StreamWrite",      "Refused"};
  return size_t(e) < std::size(kNames) ? kNames[size_t(e)] : "?";
}

// --- the file ---

std::vector<uint8_t> EncodeBody(const Recording& rec) {
  net::Writer w;
  PutHeader(w, rec.header);
  w.Size(size_t(rec.frames));
  w.Size(ZigZag(rec.place));
  w.Size(ZigZag(rec.playFrames));
  w.Size(rec.pads.size());
  // Frames are written as steps from the one before: pads at 10, 25 and 25 become 10, 15 and 0.
  // They must not go backwards, since a negative step turns into a huge unsigned number that
  // DecodeBody refuses.
  int32_t frame = 0;
  for (const auto& [f, bits] : rec.pads) {
    w.Size(uint64_t(f - frame));
    w.U8(bits);
    frame = f;
  }
  w.Size(rec.hashes.size());
  // The hashes count from zero again, independent of the pads.
  frame = 0;
  for (const auto& [f, hash] : rec.hashes) {
    w.Size(uint64_t(f - frame));
    w.U64(hash);
    frame = f;
  }
  w.U8(rec.finalHash ? 1 : 0);
  if (rec.finalHash) w.U64(*rec.finalHash);
  w.Size(rec.tape.size());
  // Clock and stream history start fresh for each body, exactly as in DecodeBody; without that the
  // first entries would decode differently.
  int64_t clock = 0;
  StreamDeltas deltas;
  for (const Entry& e : rec.tape) PutEntry(w, e, clock, deltas);
  return std::move(w.data());
}

std::vector<uint8_t> Encode(const Recording& rec) {
  const std::vector<uint8_t> body = EncodeBody(rec);
  // The largest size the packed body can reach, used to make the buffer. compress2 replaces it
  // with the real size, and the vector is then cut to fit.
  uLongf packedSize = compressBound(uLong(body.size()));
  std::vector<uint8_t> out(kHeaderBytes + packedSize);
  // Level 9 trades time for the smallest file. A failure gives an empty vector, which callers can
  // tell from a recording because that has at least its header.
  if (compress2(out.data() + kHeaderBytes, &packedSize, body.data(), uLong(body.size()), 9) != Z_OK) return {};
  out.resize(kHeaderBytes + packedSize);
  std::memcpy(out.data(), kMagic, 4);
  const uint16_t version = kFormatVersion, flags = 0;
  std::memcpy(out.data() + 4, &version, 2);
  std::memcpy(out.data() + 6, &flags, 2);
  PutU32At(out, 8, uint32_t(body.size()));
  PutU32At(out, 12, uint32_t(packedSize));
  // The checksum covers the header fields after the magic and the packed body.
  uLong crc = crc32(0L, out.data() + 4, 12);
  crc = crc32(crc, out.data() + kHeaderBytes, uInt(packedSize));
  // The checksum lies at 16, outside the bytes 4 to 15 it covers, so it can be written last
  // without changing itself.
  PutU32At(out, 16, uint32_t(crc));
  return out;
}

Decoded Decode(const uint8_t* data, size_t size, const Limits& limits) {
  auto refuse = [](std::string why) { return Decoded{std::nullopt, std::move(why)}; };
  // The length is tested first so that memcmp has four bytes to compare. Other kinds of file end
  // here with their own message, before any talk of damage.
  if (size < 4 || std::memcmp(data, kMagic, 4) != 0) return refuse("not a replay file");
  if (size < kHeaderBytes) return refuse("truncated: the file ends inside its header");
  if (size > limits.maxFileBytes) return refuse("too large: " + std::to_string(size) + " bytes");
  uint16_t version = 0, flags = 0;
  std::memcpy(&version, data + 4, 2);
  std::memcpy(&flags, data + 6, 2);
  const uint32_t bodySize = U32At(data + 8), packedSize = U32At(data + 12), crc = U32At(data + 16);
  // The subtraction cannot wrap, since anything shorter than the header was turned away above.
  // Together with the next test it demands an exact fit.
  if (size - kHeaderBytes < packedSize)
    return refuse("truncated: " + std::to_string(size) + " of " + std::to_string(kHeaderBytes + size_t(packedSize)) +
                  " bytes");
  if (size - kHeaderBytes > packedSize) return refuse("damaged: bytes after the end of the recording");
  // Checked before version and flags are judged, so a flipped bit in them is reported as damage. A
  // file of another version is thus named as such only if it keeps this header and checksum.
  uLong sum = crc32(0L, data + 4, 12);
  sum = crc32(sum, data + kHeaderBytes, uInt(packedSize));
  if (uint32_t(sum) != crc) return refuse("damaged: the checksum does not match");
  if (version != kFormatVersion)
    return refuse("format version " + std::to_string(version) + " (this game reads version " +
                  std::to_string(kFormatVersion) + ")");
  if (flags != 0) return refuse("damaged: unknown flags");
  // Has to come before the body is allocated: the size is the file's own claim.
  if (bodySize > limits.maxBodyBytes) return refuse("too large: " + std::to_string(bodySize) + " bytes unpacked");

  std::vector<uint8_t> body(bodySize);
  // Goes in as the room available and comes out as the bytes produced. Fewer than the header
  // promised is refused as well, so the body never has an unfilled tail.
  uLongf got = bodySize;
  const int z = uncompress(body.data(), &got, data + kHeaderBytes, packedSize);
  if (z != Z_OK || got != bodySize) return refuse("damaged: the recording does not unpack");
  return DecodeBody(body.data(), body.size(), limits);
}

// Reads the parts in the order EncodeBody wrote them and stops at the first bad one, naming it in
// the reason. No partly filled recording is returned.
Decoded DecodeBody(const uint8_t* data, size_t size, const Limits& limits) {
  auto refuse = [](std::string why) { return Decoded{std::nullopt, std::move(why)}; };
  net::ReadLimits rl;
  rl.maxString = 4096;
  rl.maxElements = 4096;
  net::Reader r(data, size, rl);
  Recording rec;
  auto bad = [&](const char* where) { return refuse(std::string("damaged: ") + where); };
  if (!GetHeader(r, rec.header)) return bad("the match header");
  const uint64_t frames = r.Size();
  // The chain reads place and then playFrames, as written. The count is tested first, and a
  // failure skips the remaining reads.
  if (frames > INT32_MAX || !GetInt32(r, rec.place) || !GetInt32(r, rec.playFrames)) return bad("the frame count");
  rec.frames = int32_t(frames);
  // Lists are bounded by what the bytes left could hold (a hostile count allocates nothing).
  auto count = [&](size_t minBytes) -> std::optional<size_t> {
    const uint64_t n = r.Size();
    // `minBytes` is the least one element takes up. With 90 bytes left and 9 for a hash (a step of
    // one byte, a hash of eight), a count of 11 is refused. The failure test comes first, as `n`
    // means nothing after a failed read.
    if (r.failed() || n > limits.maxEntries || n > r.remaining() / minBytes) return std::nullopt;
    return size_t(n);
  };
  int64_t frame = 0;
  auto nextFrame = [&]() -> bool {
    // Checked before it is added: a hostile step must not wrap the frame round to before the start.
    const uint64_t step = r.Size();
    // Keeps the frame between 0 and the recording's length: at frame 90 of 100 a step of 10 passes
    // and 11 does not. A step of 0 passes, so a frame may repeat.
    if (r.failed() || step > uint64_t(rec.frames - frame)) return false;
    frame += int64_t(step);
    return true;
  };
  const auto pads = count(2);
  if (!pads) return bad("the pads");
  for (size_t i = 0; i < *pads; ++i) {
    if (!nextFrame()) return bad("the pads");
    const uint8_t bits = r.U8();
    // Four pads make four bits, 15 with all of them down.
    if (bits > 15) return bad("the pads");
    rec.pads.emplace_back(int32_t(frame), bits);
  }
  const auto hashes = count(9);
  if (!hashes) return bad("the hashes");
  // Without this reset the hash frames would be counted on from the last pad change.
  frame = 0;
  for (size_t i = 0; i < *hashes; ++i) {
    if (!nextFrame()) return bad("the hashes");
    // A read that fails here is not tested at once; the next step or the count of the tape finds
    // the reader failed.
    rec.hashes.emplace_back(int32_t(frame), r.U64());
  }
  bool hasFinal = false;
  if (!GetBool(r, hasFinal)) return bad("the final hash");
  if (hasFinal) rec.finalHash = r.U64();
  const auto entries = count(1);
  if (!entries) return bad("the tape");
  // The count has already been held to the bytes left and to maxEntries, which bounds this
  // allocation.
  rec.tape.reserve(*entries);
  int64_t clock = 0;
  StreamDeltas deltas;
  int32_t frameEntries = 0;
  for (size_t i = 0; i < *entries; ++i) {
    Entry e;
    if (!GetEntry(r, e, clock, deltas)) return bad(("the tape, entry " + std::to_string(i)).c_str());
    if (e.kind == Entry::Kind::Frame) ++frameEntries;
    rec.tape.push_back(std::move(e));
  }
  // The frame count at the front set the bounds for pads and hashes, so it has to agree with the
  // frames really on the tape.
  if (frameEntries != rec.frames) return bad("the tape's frames");
  // The tape must end exactly where the body does. The failure test also catches a read that went
  // wrong without its own check.
  if (!r.AtEnd() || r.failed()) return bad("bytes after the tape");
  return {std::move(rec), {}};
}

}  // namespace replay
