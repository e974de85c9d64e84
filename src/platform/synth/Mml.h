#pragma once
// Chip music: a small MML dialect compiled to note events for two pulse voices (A, B), a triangle (C) and
// noise (D), and a player that renders them on demand with an exact, seekable playback position.
//
// Score text: "#title Name", "#tempo 120" header lines; voice lines "A ...", "B ...", "C ...", "D ..." whose
// texts are joined per voice; ';' starts a comment. Commands: t<bpm> tempo, o<n> octave, > and < octave
// up/down, l<n> default length, c d e f g a b with + # (sharp) or - (flat), an optional length (1, 2, 4, 8,
// 16, 32, 3, 6, 12, 24 …) and dots, r rest, & tie to the next note, v<0-15> volume, @<0-3> pulse duty
// (12.5, 25, 50, 75 %), q<1-8> gate in eighths of the note, E<ms> decay time (0 = hold), L loop point,
// [ … ]<n> repeat n times (nested).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

struct NoteEvent {
  int64_t start = 0;   // sample
  int64_t length = 0;  // samples the note lasts (its slot)
  int64_t gate = 0;    // samples the key is held
  float freq = 0;      // Hz; noise uses it as the noise clock
  float volume = 0;    // 0..1
  float duty = 0.5f;
  float decayMs = 0;
};

struct MmlScore {
  std::string title;
  std::vector<NoteEvent> voices[4];
  int64_t voiceEnd[4] = {0, 0, 0, 0};  // samples: where each voice's text ends, rests included
  int64_t length = 0;      // samples: the end of the longest voice
  int64_t loopStart = -1;  // sample of the loop point, -1 when the score has none
  double LengthSeconds() const;
};

// Compiles score text; on error returns false with the voice, position and reason in *error.
bool ParseMml(std::string_view text, MmlScore* score, std::string* error);

class ChipPlayer {
 public:
  explicit ChipPlayer(MmlScore score);

  // Renders the next frames into out (mono, 44100 Hz). Past the end of a score played without loop the
  // rest is silence and Finished() becomes true; with loop the position wraps to the loop point (or 0).
  void Render(float* out, int frames);
  void SetLoop(bool loop) { loop_ = loop; }
  bool Loop() const { return loop_; }
  void Seek(double seconds);
  double Position() const;  // seconds into the score, exact to the sample
  int64_t PositionSamples() const { return pos_; }
  bool Finished() const { return finished_; }
  const MmlScore& Score() const { return score_; }

 private:
  void Relocate();
  float Voice(int v, int64_t pos);

  MmlScore score_;
  bool loop_ = false;
  bool finished_ = false;
  int64_t pos_ = 0;
  size_t cursor_[4] = {0, 0, 0, 0};
  double phase_[4] = {0, 0, 0, 0};
  uint32_t noise_ = 0x1234u;
  float noiseValue_ = 0;
  float smooth_ = 0;
};

}  // namespace synth
