/*
 * Compiles a text score for four voices into note events timed in samples, and synthesises them.
 * ParseMml gathers each voice's lines and runs one Compiler per voice, passing the same loop time
 * through all four so that their loop marks must agree. ChipPlayer keeps a cursor and a phase for
 * each voice; Render adds one sample from each, smooths the sum and steps on. Cursors only move
 * forward by themselves, so any jump in position has to go through Relocate.
 */
#include "platform/synth/Mml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace synth {
namespace {

constexpr int kRate = 44100;

// Settings that last until a command changes them. length is a note fraction (8 is an eighth),
// volume runs to 15, duty is an index, and gate counts eighths of a note, so 7 lets it sound for
// seven eighths.
struct VoiceState {
  double tempo = 120, time = 0;  // time in seconds, kept as a double so long scores do not drift
  int octave = 4, length = 8, volume = 12, duty = 2, gate = 7;
  double decayMs = 0;
  bool tie = false;
};

class Compiler {
 public:
  Compiler(std::string_view src, int voice, double tempo, std::vector<NoteEvent>* out)
      : src_(src), voice_(voice), out_(out) {
    st_.tempo = tempo;
    if (voice == 3) st_.decayMs = 120;  // noise hits are short unless told otherwise
  }

  bool Run(std::string* error, double* loopTime) {
    loop_ = loopTime;
    if (!Block(0, error)) return false;
    if (pos_ < src_.size()) return Fail("unexpected ']'", error);
    return true;
  }
  double EndTime() const { return st_.time; }

 private:
  bool Fail(const std::string& what, std::string* error) {
    if (error) *error = std::string("voice ") + char('A' + voice_) + " at " + std::to_string(pos_) + ": " + what;
    return false;
  }
  void SkipSpace() {
    while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_]))) ++pos_;
  }
  // Leaves *v alone when there are no digits, so callers can put a default in it first, as Length
  // and the repeat count do.
  bool Number(int* v) {
    SkipSpace();
    size_t s = pos_;
    while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    if (s == pos_) return false;
    *v = std::stoi(std::string(src_.substr(s, pos_ - s)));
    return true;
  }
  // Length in beats of "<n><dots>" (default length when no number).
  bool Length(double* beats, std::string* error) {
    int n = st_.length;
    Number(&n);
    if (n <= 0 || n > 96) return Fail("bad length", error);
    // A beat is a quarter note, and each dot adds half of the last addition: 8 gives 0.5 beats,
    // and 8 with one dot gives 0.75.
    double b = 4.0 / n, add = b;
    while (pos_ < src_.size() && src_[pos_] == '.') {
      add /= 2;
      b += add;
      ++pos_;
    }
    *beats = b;
    return true;
  }

  // Plays commands until the text ends at depth 0, or until the ']' of a nested block, which is
  // left unread for the caller to check.
  bool Block(int depth, std::string* error) {
    while (true) {
      SkipSpace();
      if (pos_ >= src_.size()) return depth == 0 ? true : Fail("'[' without ']'", error);
      char c = char(std::tolower(static_cast<unsigned char>(src_[pos_])));
      // L and E are tested on the raw character, before the lower-cased one is used, because l is
      // the default length and e is a note.
      if (src_[pos_] == 'L') {
        ++pos_;
        // The first voice to reach an L sets the time, and later ones must match it within 2 ms.
        if (*loop_ < 0) *loop_ = st_.time;
        else if (std::fabs(*loop_ - st_.time) > 0.002) return Fail("loop point differs between voices", error);
        continue;
      }
      if (src_[pos_] == 'E') {
        ++pos_;
        int ms;
        if (!Number(&ms)) return Fail("E needs a number", error);
        st_.decayMs = ms;
        continue;
      }
      ++pos_;
      int v = 0;
      if (c == '[') {
        size_t bodyStart = pos_;
        // Find the end of the body first, then play it n times.
        if (!Block(depth + 1, error)) return false;
        if (pos_ >= src_.size() || src_[pos_] != ']') return Fail("'[' without ']'", error);
        size_t bodyEnd = pos_;
        ++pos_;
        int times = 2;
        Number(&times);
        if (times < 1 || times > 256) return Fail("bad repeat count", error);
        size_t after = pos_;
        // Finding the end has already played the body once, so [c]3 needs two more passes.
        // Settings carry over from pass to pass: [c>]2 plays its second c an octave higher.
        for (int k = 1; k < times; ++k) {
          pos_ = bodyStart;
          if (!Block(depth + 1, error)) return false;
          if (pos_ != bodyEnd) return Fail("repeat body changed", error);
        }
        pos_ = after;
      } else if (c == ']') {
        --pos_;
        return depth > 0 ? true : Fail("']' without '['", error);
      } else if (c == 't') {
        if (!Number(&v) || v < 20 || v > 400) return Fail("bad tempo", error);
        st_.tempo = v;
      } else if (c == 'o') {
        if (!Number(&v) || v < 0 || v > 8) return Fail("bad octave", error);
        st_.octave = v;
      } else if (c == '>') {
        st_.octave = std::min(8, st_.octave + 1);
      } else if (c == '<') {
        st_.octave = std::max(0, st_.octave - 1);
      } else if (c == 'l') {
        if (!Number(&v) || v <= 0 || v > 96) return Fail("bad default length", error);
        st_.length = v;
      } else if (c == 'v') {
        if (!Number(&v) || v > 15) return Fail("bad volume", error);
        st_.volume = v;
      } else if (c == '@') {
        if (!Number(&v) || v > 3) return Fail("bad duty", error);
        st_.duty = v;
      } else if (c == 'q') {
        if (!Number(&v) || v < 1 || v > 8) return Fail("bad gate", error);
        st_.gate = v;
      } else if (c == '&') {
        st_.tie = true;
      } else if (c == 'r') {
        double beats = 0;
        if (!Length(&beats, error)) return false;
        st_.time += beats * 60.0 / st_.tempo;
        st_.tie = false;
      } else if (c >= 'a' && c <= 'g') {
        static const int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
        int semi = semis[c - 'a'];
        while (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '#' || src_[pos_] == '-')) {
          semi += src_[pos_] == '-' ? -1 : 1;
          ++pos_;
        }
        double beats = 0;
        if (!Length(&beats, error)) return false;
        double sec = beats * 60.0 / st_.tempo;
        // Octave 4 with a gives 5 * 12 + 9 = 69, which the next line turns into 440 Hz.
        int midi = (st_.octave + 1) * 12 + semi;
        float freq = float(440.0 * std::exp2((midi - 69) / 12.0));
        // Both ends are rounded from the running time, not from summed lengths, so errors do not
        // add up and neighbouring notes meet on the same sample, as the tie test requires.
        int64_t start = std::llround(st_.time * kRate), end = std::llround((st_.time + sec) * kRate);
        // A tie joins only notes of equal pitch that touch; otherwise a new note starts.
        bool tied = st_.tie && !out_->empty() && out_->back().freq == freq &&
                    out_->back().start + out_->back().length == start;
        if (tied) {
          NoteEvent& n = out_->back();
          n.length = end - n.start;
          // Only the last part is shortened by the gate. Two tied quarters at tempo 120 and gate 7
          // last 44100 samples and sound for 44100 - 2756 = 41344.
          n.gate = std::max<int64_t>(1, n.length - (std::llround(sec * kRate) * (8 - st_.gate)) / 8);
        } else {
          NoteEvent n;
          n.start = start;
          n.length = end - start;
          n.gate = std::max<int64_t>(1, (n.length * st_.gate) / 8);
          n.freq = freq;
          n.volume = st_.volume / 15.0f;
          static const float kDuty[4] = {0.125f, 0.25f, 0.5f, 0.75f};
          n.duty = kDuty[st_.duty];
          n.decayMs = float(st_.decayMs);
          out_->push_back(n);
        }
        st_.time += sec;
        st_.tie = false;
      } else {
        --pos_;
        return Fail(std::string("unknown command '") + src_[pos_] + "'", error);
      }
    }
  }

  std::string_view src_;
  size_t pos_ = 0;
  int voice_;
  std::vector<NoteEvent>* out_;
  VoiceState st_;
  double* loop_ = nullptr;
};

}  // namespace

double MmlScore::LengthSeconds() const { return double(length) / kRate; }

bool ParseMml(std::string_view text, MmlScore* score, std::string* error) {
  *score = MmlScore{};
  std::string voiceText[4];
  double tempo = 120;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto c = line.find(';'); c != std::string::npos) line.resize(c);
    if (line.empty() || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (line[0] == '#') {
      std::istringstream w(line.substr(1));
      std::string key;
      w >> key;
      if (key == "title") {
        std::getline(w >> std::ws, score->title);
      } else if (key == "tempo") {
        if (!(w >> tempo) || tempo < 20 || tempo > 400) {
          if (error) *error = "line " + std::to_string(lineNo) + ": bad #tempo";
          return false;
        }
      } else {
        if (error) *error = "line " + std::to_string(lineNo) + ": unknown header #" + key;
        return false;
      }
      continue;
    }
    if (line.size() < 2 || line[0] < 'A' || line[0] > 'D' || !std::isspace(static_cast<unsigned char>(line[1]))) {
      if (error) *error = "line " + std::to_string(lineNo) + ": expected a voice letter A to D";
      return false;
    }
    // A voice may be spread over many lines, with its settings carrying on. The added space keeps
    // a number at a line's end from running into digits on the next.
    voiceText[line[0] - 'A'] += line.substr(2) + " ";
  }
  double loop = -1, end = 0;
  for (int v = 0; v < 4; ++v) {
    Compiler c(voiceText[v], v, tempo, &score->voices[v]);
    if (!c.Run(error, &loop)) return false;
    end = std::max(end, c.EndTime());
    score->voiceEnd[v] = std::llround(c.EndTime() * kRate);
  }
  // The longest voice sets the length; shorter ones stay silent until the end.
  score->length = std::llround(end * kRate);
  if (score->length <= 0) {
    if (error) *error = "the score has no notes";
    return false;
  }
  score->loopStart = loop < 0 ? -1 : std::llround(loop * kRate);
  // A mark at the very end would leave nothing to repeat, so it counts as none, and looping then
  // restarts from 0.
  if (score->loopStart >= score->length) score->loopStart = -1;
  if (error) error->clear();
  return true;
}

ChipPlayer::ChipPlayer(MmlScore score) : score_(std::move(score)) {}

// Times are clamped to the score. At or past the end, a looping player goes to the loop start and
// any other is finished.
void ChipPlayer::Seek(double seconds) {
  int64_t s = std::llround(std::max(0.0, seconds) * kRate);
  pos_ = std::min(s, score_.length);
  finished_ = pos_ >= score_.length && !loop_;
  if (pos_ >= score_.length && loop_) pos_ = std::max<int64_t>(0, score_.loopStart);
  Relocate();
}

double ChipPlayer::Position() const { return double(pos_) / kRate; }

void ChipPlayer::Relocate() {
  for (int v = 0; v < 4; ++v) {
    const auto& ev = score_.voices[v];
    // The first note that has not ended yet.
    auto it = std::upper_bound(ev.begin(), ev.end(), pos_,
                               [](int64_t p, const NoteEvent& n) { return p < n.start + n.length; });
    cursor_[v] = size_t(it - ev.begin());
    phase_[v] = 0;
  }
}

// Needs pos to rise from call to call, since the cursor just skips notes that have ended. Gaps
// between notes give 0.
float ChipPlayer::Voice(int v, int64_t pos) {
  const auto& ev = score_.voices[v];
  size_t& i = cursor_[v];
  while (i < ev.size() && pos >= ev[i].start + ev[i].length) ++i;
  if (i >= ev.size() || pos < ev[i].start) return 0;
  const NoteEvent& n = ev[i];
  int64_t t = pos - n.start;
  // Envelope: 2 ms attack, optional decay while held, 15 ms release after the gate; no clicks.
  double env = std::min(1.0, t / (0.002 * kRate));
  // decayMs is a time constant: after that long the note is down to about 37%.
  if (n.decayMs > 0) env *= std::exp(-double(t) / (n.decayMs * 0.001 * kRate));
  if (t >= n.gate) env *= std::max(0.0, 1.0 - double(t - n.gate) / (0.015 * kRate));
  if (env <= 0) return 0;
  double& ph = phase_[v];
  // ph counts cycles, so 440 Hz adds about 0.01 per sample. It runs on from note to note.
  ph += n.freq / kRate;
  if (ph >= 1) {
    ph -= std::floor(ph);
    // Noise takes a new random value once per cycle, so the note's pitch sets how coarse it
    // sounds. The value lies from -1 to just under 1.
    if (v == 3) {
      noise_ ^= noise_ << 13;
      noise_ ^= noise_ >> 17;
      noise_ ^= noise_ << 5;
      noiseValue_ = float(noise_ & 0xffff) / 32768.0f - 1.0f;
    }
  }
  // The weights add up to 0.16 + 0.16 + 0.26 + 0.13 = 0.71, which keeps four voices at full volume
  // within ±1.
  double s;
  switch (v) {
    case 0:
    case 1: s = (ph < n.duty ? 1.0 : -1.0) * 0.16; break;
    // A triangle: -1 at phase 0, 0 at 0.25, 1 at 0.5 and back to 0 at 0.75.
    case 2: s = (ph < 0.5 ? 4.0 * ph - 1.0 : 3.0 - 4.0 * ph) * 0.26; break;
    default: s = noiseValue_ * 0.13; break;
  }
  return float(s * env * n.volume);
}

void ChipPlayer::Render(float* out, int frames) {
  for (int k = 0; k < frames; ++k) {
    if (pos_ >= score_.length) {
      if (loop_) {
        // Without a loop mark loopStart is -1, which becomes 0 here. Relocate must follow, as the
        // cursors stand past the last notes.
        pos_ = std::max<int64_t>(0, score_.loopStart);
        Relocate();
      } else {
        finished_ = true;
        out[k] = 0;
        smooth_ = 0;
        continue;
      }
    }
    float s = Voice(0, pos_) + Voice(1, pos_) + Voice(2, pos_) + Voice(3, pos_);
    // A gentle low-pass takes the edge off the naive square waves.
    smooth_ += (s - smooth_) * 0.55f;
    out[k] = smooth_;
    ++pos_;
  }
}

}  // namespace synth
