/*
 * Renders short looping tunes as 16-bit mono samples and packs such samples into WAV or MP3 bytes.
 * synth_track looks up a Style for the mood, then goes bar by bar, adding pad, bass, melody and
 * sometimes drums into one LoopBuffer of doubles, which to_pcm scales to integers at the end.
 * Melody and drum noise draw from one Rng started from the caller's seed, so adding, dropping or
 * reordering a draw changes what follows in the tune. The encoders need only the samples and share
 * no state with the synthesis.
 */
#include "audio_synth.h"

#include <algorithm>
#include <cmath>

#include "prng.h"

#ifdef KELVARIN_HAVE_LAME
#include <lame/lame.h>
#endif

namespace kelvarin::pack {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Style {
  double bpm;
  int root;                 // MIDI note of the key
  std::vector<int> scale;   // semitones above the root used by the melody
  std::vector<int> chords;  // degree offsets (semitones) of each bar's chord root
  bool minor;
  bool drums;
  double lead_bright;  // mix of harmonics in the lead voice
};

Style style_of(TrackMood mood) {
  switch (mood) {
    case TrackMood::Village:
      return {96, 60, {0, 2, 4, 7, 9, 12, 14}, {0, 7, 9, 5}, false, false, 0.3};
    case TrackMood::Field:
      return {118, 62, {0, 2, 4, 7, 9, 12}, {0, 5, 7, 5}, false, true, 0.5};
    case TrackMood::Cave:
      return {72, 57, {0, 3, 5, 7, 10, 12}, {0, 8, 5, 7}, true, false, 0.15};
    case TrackMood::City:
      return {108, 65, {0, 2, 4, 5, 7, 9, 11, 12}, {0, 9, 5, 7}, false, true, 0.6};
    case TrackMood::Sky:
      return {84, 64, {0, 2, 4, 7, 9, 11, 14}, {0, 4, 9, 5}, false, false, 0.25};
    case TrackMood::Harbour:
      return {102, 59, {0, 3, 5, 7, 10, 12}, {0, 10, 8, 7}, true, true, 0.45};
  }
  // Reached only for a value that is none of the enumerators, so the function still returns a
  // usable style.
  return {100, 60, {0, 2, 4, 7, 9}, {0, 5, 7, 0}, false, false, 0.3};
}

// Equal temperament around MIDI note 69 at 440 Hz: 12 semitones double the pitch, so note 57 gives
// 220 Hz.
double frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

class LoopBuffer {
 public:
  explicit LoopBuffer(std::size_t length) : samples_(length, 0.0) {}

  // Adds a note; whatever rings past the end wraps to the start, so the loop has no seam.
  void note(double start_s, double length_s, double freq, double gain, double bright, double decay) {
    auto start = static_cast<std::size_t>(start_s * kSampleRate);
    // The extra quarter second leaves room for the release fade below; without it the note would
    // be cut off while still sounding.
    auto total = static_cast<std::size_t>((length_s + 0.25) * kSampleRate);
    // The attack is counted in samples, about 176 of them, and ramps the gain up from zero so that
    // a note starts without a click.
    const double attack = 0.008 * kSampleRate;
    for (std::size_t k = 0; k < total; ++k) {
      double t = static_cast<double>(k) / kSampleRate;
      double env = std::min(1.0, k / attack) * std::exp(-t * decay);
      // By the end of the extra 0.25 s this factor has fallen to exp(-7.5), about 0.0006, so the
      // final cut is not heard.
      if (t > length_s) env *= std::exp(-(t - length_s) * 30);
      double phase = 2 * kPi * freq * t;
      double wave =
          std::sin(phase) + bright * 0.5 * std::sin(2 * phase) + bright * 0.25 * std::sin(3 * phase);
      // The modulo needs a buffer that is not empty; with zero bars synth_track has an empty one
      // but adds no notes to it.
      samples_[(start + k) % samples_.size()] += wave * env * gain;
    }
  }

  // Draws one random number per sample, about 1764 for a 0.08 s hit, so a style with drums also
  // moves the generator on for the melody of later bars.
  void noise(double start_s, double length_s, double gain, Rng& rng) {
    auto start = static_cast<std::size_t>(start_s * kSampleRate);
    auto total = static_cast<std::size_t>(length_s * kSampleRate);
    double last = 0;
    for (std::size_t k = 0; k < total; ++k) {
      double t = static_cast<double>(k) / kSampleRate;
      double white = rng.unit() * 2 - 1;
      double high = white - last;  // crude high-pass: a hiss, not a rumble
      last = white;
      samples_[(start + k) % samples_.size()] += high * gain * std::exp(-t * 60);
    }
  }

  std::vector<std::int16_t> to_pcm(double peak_target) const {
    // The tiny floor keeps a silent buffer from dividing by zero below.
    double peak = 1e-9;
    for (double s : samples_) peak = std::max(peak, std::abs(s));
    std::vector<std::int16_t> out(samples_.size());
    for (std::size_t k = 0; k < samples_.size(); ++k) {
      // The loudest sample lands on peak_target of full scale: 0.7 gives 22937. A target above 1
      // would leave the 16-bit range.
      out[k] = static_cast<std::int16_t>(std::lround(samples_[k] / peak * peak_target * 32767));
    }
    return out;
  }

 private:
  std::vector<double> samples_;
};

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

}  // namespace

std::vector<std::int16_t> synth_track(TrackMood mood, std::uint64_t seed, int bars) {
  Style st = style_of(mood);
  Rng rng(seed);
  const double beat = 60.0 / st.bpm;
  const double bar = beat * 4;
  // At 96 bpm a beat is 0.625 s and a bar 2.5 s, so four bars take 10 s, or 220500 samples.
  LoopBuffer buf(static_cast<std::size_t>(bar * bars * kSampleRate));
  for (int b = 0; b < bars; ++b) {
    // The chord list repeats when there are more bars than chords.
    int chord_root = st.root + st.chords[static_cast<std::size_t>(b) % st.chords.size()];
    int third = st.minor ? 3 : 4;
    // Pad: the bar's triad, soft and long.
    for (int interval : {0, third, 7}) {
      buf.note(b * bar, bar * 0.95, frequency(chord_root + interval - 12), 0.09, 0.1, 0.6);
    }
    // Bass on beats one and three.
    for (int k = 0; k < 4; k += 2) {
      buf.note(b * bar + k * beat, beat * 1.6, frequency(chord_root - 24), 0.35, 0.2, 2.0);
    }
    // Melody in eighths, mostly stepwise, with rests.
    int degree = rng.range(0, static_cast<int>(st.scale.size()) - 1);
    for (int e = 0; e < 8; ++e) {
      // A rest skips the note but leaves degree as it was, so the melody goes on from the last
      // note played.
      if (rng.chance(28)) continue;
      // The clamp keeps degree a valid index into the scale after a step of up to two either way.
      degree = std::clamp(degree + rng.range(-2, 2), 0, static_cast<int>(st.scale.size()) - 1);
      double len = rng.chance(30) ? beat : beat / 2;
      buf.note(b * bar + e * beat / 2, len * 0.9,
               frequency(st.root + st.scale[static_cast<std::size_t>(degree)]), 0.22, st.lead_bright, 3.0);
    }
    if (st.drums) {
      // Hiss on all eight eighths, twice as loud on the beat as between beats.
      for (int e = 0; e < 8; ++e) buf.noise(b * bar + e * beat / 2, 0.08, e % 2 ? 0.05 : 0.1, rng);
      for (int k = 0; k < 4; k += 2) buf.note(b * bar + k * beat, 0.12, 55, 0.5, 0, 25);
    }
  }
  return buf.to_pcm(0.7);
}

std::vector<std::uint8_t> encode_wav(const std::vector<std::int16_t>& mono) {
  std::vector<std::uint8_t> out;
  // RIFF sizes are 32-bit byte counts; each mono sample takes two bytes.
  auto data_bytes = static_cast<std::uint32_t>(mono.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  put_le(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kSampleRate, 4);
  // Bytes per second; the next two fields are the bytes per sample frame and the bits per sample.
  put_le(out, kSampleRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_bytes, 4);
  for (std::int16_t s : mono) put_le(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

bool mp3_available() {
#ifdef KELVARIN_HAVE_LAME
  return true;
#else
  return false;
#endif
}

// An empty result stands for failure as well as for a build without LAME. Once lame_init has
// succeeded, each way out must close the encoder.
std::vector<std::uint8_t> encode_mp3(const std::vector<std::int16_t>& mono) {
#ifdef KELVARIN_HAVE_LAME
  lame_global_flags* lame = lame_init();
  if (!lame) return {};
  lame_set_in_samplerate(lame, kSampleRate);
  lame_set_out_samplerate(lame, kSampleRate);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, 64);
  lame_set_quality(lame, 5);
  lame_set_bWriteVbrTag(lame, 0);
  if (lame_init_params(lame) < 0) {
    lame_close(lame);
    return {};
  }
  // LAME's worst case for one encode call is 1.25 times the samples plus 7200 bytes; the second
  // 7200 is room for the flush.
  std::vector<std::uint8_t> out(mono.size() * 5 / 4 + 7200 + 7200);
  std::vector<short> pcm(mono.begin(), mono.end());
  int written = lame_encode_buffer(lame, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out.data(),
                                   static_cast<int>(out.size()));
  if (written < 0) {
    lame_close(lame);
    return {};
  }
  // The flush writes straight after the bytes already encoded, so it gets only the space that is
  // left.
  int tail = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
  lame_close(lame);
  if (tail < 0) return {};
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
#else
  (void)mono;
  return {};
#endif
}

}  // namespace kelvarin::pack
