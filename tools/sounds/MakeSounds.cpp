// Synthesises every sound of the game from nothing but arithmetic and a seeded random
// generator, and writes them as mono WAV (short effects) or Ogg Vorbis (longer clips and loops).
// Built and run by scripts/make-sounds.sh; the output is our own work (see assets/sounds/README.md).
//
// Loops are rendered over several periods of a strictly periodic input (events repeat every
// period, noise is a table read modulo the period) and only the last period is kept: filters,
// echoes and reverb tails have then wrapped round, so the end joins the start without a seam.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// ---- building blocks ----

class Random {
 public:
  explicit Random(uint32_t seed) : state(seed ? seed : 1u) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  double Uniform() { return (Next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
  double Bipolar() { return Uniform() * 2.0 - 1.0; }               // [-1, 1)
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

 private:
  uint32_t state;
};

struct Sound {
  int rate;
  std::vector<double> s;
  Sound(int sampleRate, double seconds) : rate(sampleRate), s(static_cast<size_t>(std::lround(seconds * sampleRate)), 0.0) {}
  size_t Size() const { return s.size(); }
  double Seconds() const { return static_cast<double>(s.size()) / rate; }
};

/// RBJ biquad; coefficients may be recomputed every sample for sweeps.
class Biquad {
 public:
  enum Kind { LowPass, HighPass, BandPass };
  void Set(Kind kind, double hz, double q, int rate) {
    double w = kTwoPi * std::clamp(hz, 10.0, rate * 0.45) / rate;
    double alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    double a0 = 1.0 + alpha;
    switch (kind) {
      case LowPass:
        b0 = (1 - c) / 2;
        b1 = 1 - c;
        b2 = (1 - c) / 2;
        break;
      case HighPass:
        b0 = (1 + c) / 2;
        b1 = -(1 + c);
        b2 = (1 + c) / 2;
        break;
      case BandPass:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    }
    a1 = -2 * c;
    a2 = 1 - alpha;
    b0 /= a0;
    b1 /= a0;
    b2 /= a0;
    a1 /= a0;
    a2 /= a0;
  }
  double operator()(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

 private:
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

/// A small Schroeder reverb: four combs into two allpasses.
class Reverb {
 public:
  Reverb(int rate, double size, double feedback) {
    const double combMs[] = {29.7, 37.1, 41.1, 43.7};
    const double allMs[] = {5.0, 1.7};
    for (double ms : combMs)
      combs.push_back({std::vector<double>(static_cast<size_t>(ms * size * rate / 1000.0) + 1), 0, feedback});
    for (double ms : allMs) alls.push_back({std::vector<double>(static_cast<size_t>(ms * rate / 1000.0) + 1), 0, 0.5});
  }
  double operator()(double x) {
    double y = 0;
    for (Line& c : combs) {
      double out = c.buf[c.pos];
      c.buf[c.pos] = x + out * c.gain;
      c.pos = (c.pos + 1) % c.buf.size();
      y += out;
    }
    y *= 0.25;
    for (Line& a : alls) {
      double out = a.buf[a.pos];
      double in = y + out * a.gain;
      a.buf[a.pos] = in;
      a.pos = (a.pos + 1) % a.buf.size();
      y = out - in * a.gain;
    }
    return y;
  }

 private:
  struct Line {
    std::vector<double> buf;
    size_t pos;
    double gain;
  };
  std::vector<Line> combs, alls;
};

double Attack(double t, double seconds) { return t < seconds ? t / seconds : 1.0; }

/// A decaying sine partial starting at `t0`, with a short attack against clicks.
void Partial(Sound& out, double t0, double hz, double amp, double decay, double attack = 0.002, double length = -1) {
  if (hz >= out.rate * 0.45) return;
  if (length < 0) length = decay * 7.0;
  size_t start = static_cast<size_t>(std::max(0.0, t0) * out.rate);
  size_t end = std::min(out.Size(), start + static_cast<size_t>(length * out.rate));
  for (size_t i = start; i < end; ++i) {
    double t = static_cast<double>(i - start) / out.rate;
    out.s[i] += amp * Attack(t, attack) * std::exp(-t / decay) * std::sin(kTwoPi * hz * t);
  }
}

/// A struck chime: a fundamental with a few bright, faster-fading partials.
void Chime(Sound& out, double t0, double hz, double amp, double decay) {
  const double ratio[] = {1.0, 2.0, 3.01, 4.2, 5.43};
  const double level[] = {1.0, 0.35, 0.18, 0.12, 0.06};
  for (int k = 0; k < 5; ++k) Partial(out, t0, hz * ratio[k], amp * level[k], decay / (1.0 + 0.6 * k));
}

/// A plucked note: harmonics that fade faster the higher they are.
void Pluck(Sound& out, double t0, double hz, double amp, double decay) {
  for (int k = 1; k <= 4; ++k) Partial(out, t0, hz * k, amp / (k * k), decay / k, 0.004);
}

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

void Normalize(Sound& out, double peak) {
  double m = 0;
  for (double v : out.s) m = std::max(m, std::abs(v));
  if (m > 0)
    for (double& v : out.s) v *= peak / m;
}

/// Fades the first and last `seconds` (one-shots only; loops must not fade).
void FadeEdges(Sound& out, double in, double outSeconds) {
  size_t a = static_cast<size_t>(in * out.rate), b = static_cast<size_t>(outSeconds * out.rate);
  for (size_t i = 0; i < a && i < out.Size(); ++i) out.s[i] *= static_cast<double>(i) / a;
  for (size_t i = 0; i < b && i < out.Size(); ++i) out.s[out.Size() - 1 - i] *= static_cast<double>(i) / b;
}

/// A loop of `seconds`: `render` fills a buffer of several periods from periodic input; the
/// last period is kept.
Sound Loop(int rate, double seconds, int periods, const std::function<void(Sound&, size_t period)>& render) {
  Sound all(rate, seconds * periods);
  const size_t period = static_cast<size_t>(std::lround(seconds * rate));
  all.s.resize(period * periods);
  render(all, period);
  Sound last(rate, seconds);
  last.s.assign(all.s.end() - static_cast<ptrdiff_t>(period), all.s.end());
  return last;
}

/// Noise that repeats every `period` samples.
std::vector<double> NoiseTable(size_t period, uint32_t seed) {
  Random r(seed);
  std::vector<double> t(period);
  for (double& v : t) v = r.Bipolar();
  return t;
}

/// A smooth random curve 0..1 that repeats every `period` samples, with `points` knots.
std::vector<double> SmoothCurve(size_t period, int points, uint32_t seed) {
  Random r(seed);
  std::vector<double> knots(static_cast<size_t>(points));
  for (double& k : knots) k = r.Uniform();
  std::vector<double> c(period);
  for (size_t i = 0; i < period; ++i) {
    double x = static_cast<double>(i) * points / period;
    size_t k = static_cast<size_t>(x);
    double f = x - k, w = 0.5 - 0.5 * std::cos(kPi * f);
    c[i] = knots[k % points] * (1 - w) + knots[(k + 1) % points] * w;
  }
  return c;
}

// ---- the sounds ----

Sound BallImpact() {  // wooden clack: a knock of hollow-wood modes over a very short noise burst
  Sound o(44100, 0.25);
  Random r(11);
  Biquad bp;
  bp.Set(Biquad::BandPass, 2200, 1.5, o.rate);
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.rate;
    o.s[i] += 0.8 * bp(r.Bipolar()) * std::exp(-t / 0.004);
  }
  Partial(o, 0, 640, 0.8, 0.030, 0.0005);
  Partial(o, 0, 1430, 0.5, 0.018, 0.0005);
  Partial(o, 0, 2310, 0.3, 0.010, 0.0005);
  Partial(o, 0, 3480, 0.15, 0.006, 0.0005);
  Normalize(o, 0.9);
  return o;
}

Sound PostImpact() {  // metallic tink: inharmonic partials ringing on after a bright click
  Sound o(44100, 0.7);
  Random r(12);
  Biquad hp;
  hp.Set(Biquad::HighPass, 4000, 0.7, o.rate);
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.rate;
    o.s[i] += 0.5 * hp(r.Bipolar()) * std::exp(-t / 0.0015);
  }
  const double hz[] = {2637, 3931, 5870, 7310, 9150};
  const double amp[] = {1.0, 0.6, 0.4, 0.25, 0.15};
  const double decay[] = {0.20, 0.12, 0.08, 0.05, 0.03};
  for (int k = 0; k < 5; ++k) Partial(o, 0, hz[k], amp[k], decay[k], 0.0005);
  Normalize(o, 0.85);
  FadeEdges(o, 0, 0.05);
  return o;
}

Sound GrassRollLoop() {  // a ball rolling on grass: soft rumble and rustle, steady in level
  return Loop(22050, 2.0, 3, [](Sound& o, size_t period) {
    auto noise = NoiseTable(period, 21);
    auto rustle = SmoothCurve(period, 24, 22);
    Biquad low, band;
    low.Set(Biquad::LowPass, 500, 0.7, o.rate);
    band.Set(Biquad::BandPass, 2500, 0.8, o.rate);
    for (size_t i = 0; i < o.Size(); ++i) {
      double n = noise[i % period];
      double m = 0.6 + 0.4 * rustle[i % period];
      o.s[i] = 1.6 * low(n) * m + 0.25 * band(n) * rustle[i % period] * rustle[i % period];
    }
    Normalize(o, 0.5);
  });
}

Sound GoalChime() {  // two bright bell notes, a fifth apart, in a little room
  Sound o(44100, 2.0);
  Chime(o, 0.00, NoteHz(88), 0.8, 0.5);    // E6
  Chime(o, 0.12, NoteHz(95), 0.7, 0.6);    // B6
  Chime(o, 0.12, NoteHz(100), 0.25, 0.4);  // E7 sparkle
  Reverb rv(o.rate, 1.0, 0.7);
  for (double& v : o.s) v += 0.25 * rv(v);
  Normalize(o, 0.85);
  FadeEdges(o, 0, 0.2);
  return o;
}

Sound TeleportWhoosh() {  // noise swept up and down through a resonant band
  Sound o(44100, 0.7);
  Random r(31);
  Biquad bp;
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.Size();
    double hz = 300 * std::pow(12.0, std::sin(kPi * std::min(1.0, t * 1.3)));
    bp.Set(Biquad::BandPass, hz, 2.0, o.rate);
    o.s[i] = bp(r.Bipolar()) * std::pow(std::sin(kPi * t), 1.5);
  }
  Normalize(o, 0.8);
  return o;
}

Sound Click() {  // a crisp menu click
  Sound o(44100, 0.05);
  Random r(41);
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.rate;
    o.s[i] = 0.4 * r.Bipolar() * std::exp(-t / 0.0008);
  }
  Partial(o, 0, 1800, 1.0, 0.006, 0.0003);
  Partial(o, 0, 3600, 0.3, 0.003, 0.0003);
  Normalize(o, 0.8);
  FadeEdges(o, 0, 0.01);
  return o;
}

Sound HoverTick() {  // a faint, short tick under the pointer
  Sound o(44100, 0.03);
  Partial(o, 0, 3200, 1.0, 0.004, 0.0005);
  Normalize(o, 0.35);
  FadeEdges(o, 0, 0.005);
  return o;
}

Sound RacketSpawn() {  // a rising shimmer that lands on a soft pop
  Sound o(44100, 0.6);
  Random r(51);
  Biquad hp;
  hp.Set(Biquad::HighPass, 3000, 0.7, o.rate);
  double phase = 0;
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.rate;
    double rise = std::min(1.0, t / 0.35);
    double hz = 350 + 550 * rise * rise;
    phase += kTwoPi * hz / o.rate;
    double env = t < 0.35 ? rise : std::exp(-(t - 0.35) / 0.05);
    o.s[i] = env * (0.5 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)) + 0.15 * env * hp(r.Bipolar());
  }
  Partial(o, 0.35, 900, 0.6, 0.06, 0.001);
  Partial(o, 0.35, 1800, 0.3, 0.04, 0.001);
  Normalize(o, 0.8);
  FadeEdges(o, 0.005, 0.03);
  return o;
}

Sound Star(int index) {  // rising chimes: C6, E6, G6, each a little brighter than the last
  Sound o(44100, 1.2);
  const int notes[] = {84, 88, 91};
  double hz = NoteHz(notes[index]);
  Chime(o, 0, hz, 0.8, 0.45);
  Chime(o, 0.05, hz * 2, 0.15 + 0.1 * index, 0.25);
  Reverb rv(o.rate, 0.9, 0.65);
  for (double& v : o.s) v += 0.2 * rv(v);
  Normalize(o, 0.8);
  FadeEdges(o, 0, 0.15);
  return o;
}

void Brass(Sound& o, double t0, double length, int midi, double amp) {
  double hz = NoteHz(midi);
  size_t start = static_cast<size_t>(t0 * o.rate), end = std::min(o.Size(), start + static_cast<size_t>((length + 0.3) * o.rate));
  for (size_t i = start; i < end; ++i) {
    double t = static_cast<double>(i - start) / o.rate;
    double env = std::min(1.0, t / 0.03) * (t < length ? 1.0 - 0.2 * t / length : 0.8 * std::exp(-(t - length) / 0.08));
    double bright = std::min(1.0, t / 0.06);
    double vib = 1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t / 0.3);
    double v = 0;
    for (int k = 1; k <= 8; ++k) {
      if (hz * k > o.rate * 0.45) break;
      v += std::sin(kTwoPi * hz * k * vib * t) * std::pow(bright, k - 1) / k;
    }
    o.s[i] += amp * env * v;
  }
}

Sound Fanfare() {  // three quick brass notes and a held major chord
  Sound o(44100, 2.4);
  Brass(o, 0.00, 0.13, 72, 0.5);  // C5
  Brass(o, 0.15, 0.13, 76, 0.5);  // E5
  Brass(o, 0.30, 0.13, 79, 0.5);  // G5
  for (int m : {72, 76, 79, 84}) Brass(o, 0.45, 1.4, m, 0.35);
  Reverb rv(o.rate, 1.2, 0.72);
  for (double& v : o.s) v += 0.3 * rv(v);
  Normalize(o, 0.85);
  FadeEdges(o, 0.002, 0.3);
  return o;
}

Sound CoinSmash() {  // a handful of coins landing: scattered metallic clinks over a short crash
  Sound o(44100, 0.9);
  Random r(61);
  Biquad hp;
  hp.Set(Biquad::HighPass, 5000, 0.7, o.rate);
  for (size_t i = 0; i < o.Size(); ++i) {
    double t = static_cast<double>(i) / o.rate;
    o.s[i] = 0.3 * hp(r.Bipolar()) * std::exp(-t / 0.06);
  }
  for (int c = 0; c < 9; ++c) {
    double t0 = c == 0 ? 0.0 : r.Range(0.0, 0.3);
    double base = r.Range(3000, 5200), amp = r.Range(0.3, 0.7);
    Partial(o, t0, base, amp, 0.12, 0.0005);
    Partial(o, t0, base * 1.47, amp * 0.6, 0.07, 0.0005);
    Partial(o, t0, base * 2.09, amp * 0.3, 0.04, 0.0005);
  }
  Normalize(o, 0.85);
  FadeEdges(o, 0, 0.1);
  return o;
}

Sound CountingTickLoop() {  // twelve soft ticks a second, between the ticks at the join
  return Loop(44100, 1.0, 2, [](Sound& o, size_t period) {
    for (size_t p = 0; p < 2; ++p)
      for (int k = 0; k < 12; ++k) {
        double t0 = (static_cast<double>(p * period) / o.rate) + (k + 0.5) / 12.0;
        Partial(o, t0, 2000, 0.6, 0.008, 0.0005, 0.07);
        Partial(o, t0, 4000, 0.15, 0.004, 0.0005, 0.07);
      }
    Normalize(o, 0.6);
  });
}

Sound LevelCompleted() {  // a bright marimba-like run up the major chord and a ringing top
  Sound o(44100, 2.0);
  const int run[] = {72, 76, 79, 84, 88};
  for (int k = 0; k < 5; ++k) Pluck(o, k * 0.09, NoteHz(run[k]), 0.6, 0.35);
  for (int m : {84, 88, 91}) Chime(o, 0.45, NoteHz(m), 0.35, 0.8);
  Reverb rv(o.rate, 1.0, 0.7);
  for (double& v : o.s) v += 0.25 * rv(v);
  Normalize(o, 0.85);
  FadeEdges(o, 0, 0.25);
  return o;
}

Sound PerfectShot() {  // a quick sparkling rise: G5 B5 D6 G6 with a shimmer on top
  Sound o(44100, 1.3);
  const int run[] = {79, 83, 86, 91};
  for (int k = 0; k < 4; ++k) Chime(o, k * 0.07, NoteHz(run[k]), 0.5, 0.35);
  Chime(o, 0.28, NoteHz(103), 0.2, 0.5);
  Reverb rv(o.rate, 0.9, 0.7);
  for (double& v : o.s) v += 0.3 * rv(v);
  Normalize(o, 0.8);
  FadeEdges(o, 0, 0.2);
  return o;
}

Sound BonusPickup() {  // two quick rounded square-wave notes, B5 then E6
  Sound o(44100, 0.5);
  auto note = [&](double t0, double length, int midi) {
    double hz = NoteHz(midi);
    size_t start = static_cast<size_t>(t0 * o.rate), end = std::min(o.Size(), start + static_cast<size_t>((length + 0.2) * o.rate));
    for (size_t i = start; i < end; ++i) {
      double t = static_cast<double>(i - start) / o.rate;
      double env = std::min(1.0, t / 0.003) * (t < length ? 1.0 : std::exp(-(t - length) / 0.04));
      double v = 0;
      for (int k = 1; k <= 7; k += 2) v += std::sin(kTwoPi * hz * k * t) / (k * k);  // softened square
      o.s[i] += 0.5 * env * v;
    }
  };
  note(0.0, 0.07, 83);
  note(0.08, 0.2, 88);
  Normalize(o, 0.7);
  FadeEdges(o, 0.001, 0.08);
  return o;
}

Sound BirdsLoop() {  // leaves in a light breeze and a few birds calling now and then
  return Loop(22050, 20.0, 2, [](Sound& o, size_t period) {
    auto noise = NoiseTable(period, 71);
    auto breeze = SmoothCurve(period, 10, 72);
    Biquad band;
    band.Set(Biquad::BandPass, 1200, 0.5, o.rate);
    for (size_t i = 0; i < o.Size(); ++i) o.s[i] = 0.05 * band(noise[i % period]) * (0.5 + 0.5 * breeze[i % period]);

    Random r(73);
    struct Call {
      double t0, hz, sweep, amp;
      int notes;
    };
    std::vector<Call> calls;
    for (double t = r.Range(0.2, 1.0); t < 19.0; t += r.Range(0.8, 2.6))
      calls.push_back({t, r.Range(2600, 4200), r.Range(-0.5, 0.6), r.Range(0.08, 0.2), 1 + static_cast<int>(r.Uniform() * 4)});
    const double seconds = static_cast<double>(period) / o.rate;
    for (size_t p = 0; p < 2; ++p)
      for (const Call& c : calls)
        for (int n = 0; n < c.notes; ++n) {
          double t0 = c.t0 + p * seconds + n * 0.11, length = 0.07;
          size_t start = static_cast<size_t>(t0 * o.rate), end = std::min(o.Size(), start + static_cast<size_t>(length * o.rate));
          double phase = 0;
          for (size_t i = start; i < end; ++i) {
            double x = static_cast<double>(i - start) / (end - start);
            double hz = c.hz * (1.0 + c.sweep * x) * (1.0 + 0.03 * std::sin(kTwoPi * 40 * x * length));
            phase += kTwoPi * hz / o.rate;
            o.s[i] += c.amp * std::pow(std::sin(kPi * x), 2) * std::sin(phase);
          }
        }
    Normalize(o, 0.45);
  });
}

Sound WindLoop() {  // wind: noise through a slowly wandering band, in gusts
  return Loop(22050, 16.0, 3, [](Sound& o, size_t period) {
    auto noise = NoiseTable(period, 81);
    auto gust = SmoothCurve(period, 8, 82);
    auto colour = SmoothCurve(period, 6, 83);
    Biquad band, low;
    low.Set(Biquad::LowPass, 900, 0.7, o.rate);
    for (size_t i = 0; i < o.Size(); ++i) {
      size_t k = i % period;
      band.Set(Biquad::BandPass, 180 + 520 * colour[k], 1.2, o.rate);
      o.s[i] = (band(noise[k]) * (0.3 + 0.7 * gust[k] * gust[k]) + 0.15 * low(noise[k]) * gust[k]);
    }
    Normalize(o, 0.45);
  });
}

Sound CaveDripsLoop() {  // a low cave rumble, water drops falling into pools, and their echoes
  return Loop(22050, 16.0, 3, [](Sound& o, size_t period) {
    auto noise = NoiseTable(period, 91);
    Biquad low;
    low.Set(Biquad::LowPass, 110, 0.7, o.rate);
    for (size_t i = 0; i < o.Size(); ++i) o.s[i] = 0.6 * low(noise[i % period]);

    Random r(92);
    struct Drop {
      double t0, hz, amp;
    };
    std::vector<Drop> drops;
    for (double t = r.Range(0.1, 0.8); t < 15.5; t += r.Range(0.6, 2.2))
      drops.push_back({t, r.Range(700, 1400), r.Range(0.3, 0.6)});
    const double seconds = static_cast<double>(period) / o.rate;
    Sound dry(o.rate, o.Seconds());
    dry.s.resize(o.Size());
    for (size_t p = 0; p < 3; ++p)
      for (const Drop& d : drops) {
        size_t start = static_cast<size_t>((d.t0 + p * seconds) * o.rate);
        size_t end = std::min(dry.Size(), start + static_cast<size_t>(0.06 * o.rate));
        double phase = 0;
        for (size_t i = start; i < end; ++i) {
          double t = static_cast<double>(i - start) / o.rate;
          phase += kTwoPi * d.hz * (1.0 + 1.8 * t / 0.06) / o.rate;  // the plop rises in pitch
          dry.s[i] += d.amp * std::min(1.0, t / 0.001) * std::exp(-t / 0.015) * std::sin(phase);
        }
      }
    Reverb rv(o.rate, 3.0, 0.8);
    for (size_t i = 0; i < o.Size(); ++i) o.s[i] += dry.s[i] + 0.6 * rv(dry.s[i]);
    Normalize(o, 0.5);
  });
}

Sound MusicLoop() {  // a gentle piece: pads, a plucked arpeggio and a soft bass, 8 bars at 80 BPM
  const double beat = 60.0 / 80.0, bar = 4 * beat;
  return Loop(22050, 8 * bar, 2, [&](Sound& o, size_t period) {
    // Cmaj7, Am7, Fmaj7, G6: two bars each.
    const int chords[4][4] = {{60, 64, 67, 71}, {57, 60, 64, 67}, {53, 57, 60, 64}, {55, 59, 62, 64}};
    const int bass[4] = {48, 45, 41, 43};
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    const double seconds = static_cast<double>(period) / o.rate;
    Sound dry(o.rate, o.Seconds());
    dry.s.resize(o.Size());
    for (size_t p = 0; p < 2; ++p)
      for (int c = 0; c < 4; ++c) {
        double t0 = p * seconds + c * 2 * bar;
        // Pad: each chord note as three slightly detuned soft voices that swell and fade.
        for (int n = 0; n < 4; ++n) {
          double hz = NoteHz(chords[c][n]);
          size_t start = static_cast<size_t>(t0 * o.rate),
                 end = std::min(dry.Size(), start + static_cast<size_t>((2 * bar + 1.5) * o.rate));
          for (size_t i = start; i < end; ++i) {
            double t = static_cast<double>(i - start) / o.rate;
            double swell = 0.5 - 0.5 * std::cos(kPi * std::min(1.0, t / 1.2));
            double env = swell * (t < 2 * bar ? 1.0 : std::exp(-(t - 2 * bar) / 0.4));
            double v = 0;
            for (double d : {-0.004, 0.0, 0.005})
              v += std::sin(kTwoPi * hz * (1 + d) * t) + 0.2 * std::sin(kTwoPi * 2 * hz * (1 + d) * t);
            dry.s[i] += 0.035 * env * v;
          }
        }
        // Arpeggio in eighths, an octave up, and a bass note on beats one and three.
        for (int e = 0; e < 16; ++e) {
          int note = chords[c][pattern[e % 8]] + 12;
          Pluck(dry, t0 + e * beat / 2, NoteHz(note), e % 4 == 0 ? 0.22 : 0.15, 0.5);
        }
        for (int b = 0; b < 4; ++b) Pluck(dry, t0 + b * 2 * beat, NoteHz(bass[c]), 0.35, 0.9);
      }
    Reverb rv(o.rate, 1.4, 0.75);
    for (size_t i = 0; i < o.Size(); ++i) o.s[i] = dry.s[i] + 0.35 * rv(dry.s[i]);
    Normalize(o, 0.6);
  });
}

// ---- output ----

bool Write(const std::string& dir, const std::string& name, const Sound& sound, double vorbisQuality) {
  bool ogg = name.ends_with(".ogg");
  SF_INFO info{};
  info.samplerate = sound.rate;
  info.channels = 1;
  info.format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::string path = dir + "/" + name;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "make-sounds: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  if (ogg) sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &vorbisQuality, sizeof(vorbisQuality));
  std::vector<float> samples(sound.s.begin(), sound.s.end());
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  std::printf("%-34s %6.2f s  %5d Hz\n", name.c_str(), sound.Seconds(), sound.rate);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sounds OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Item {
    const char* name;
    std::function<Sound()> make;
    double quality;  // Vorbis quality 0..1 for .ogg files
  };
  const Item items[] = {
      {"ball_impact.wav", BallImpact, 0},
      {"post_impact.ogg", PostImpact, 0.5},
      {"grass_roll_loop.ogg", GrassRollLoop, 0.3},
      {"goal_chime.ogg", GoalChime, 0.4},
      {"teleport_whoosh.ogg", TeleportWhoosh, 0.3},
      {"click.wav", Click, 0},
      {"hover_tick.wav", HoverTick, 0},
      {"racket_spawn.ogg", RacketSpawn, 0.4},
      {"star_1.ogg", [] { return Star(0); }, 0.4},
      {"star_2.ogg", [] { return Star(1); }, 0.4},
      {"star_3.ogg", [] { return Star(2); }, 0.4},
      {"fanfare.ogg", Fanfare, 0.4},
      {"coin_smash.ogg", CoinSmash, 0.4},
      {"counting_tick_loop.ogg", CountingTickLoop, 0.4},
      {"level_completed.ogg", LevelCompleted, 0.4},
      {"perfect_shot.ogg", PerfectShot, 0.4},
      {"bonus_pickup.ogg", BonusPickup, 0.4},
      {"ambience_birds_loop.ogg", BirdsLoop, 0.2},
      {"ambience_wind_loop.ogg", WindLoop, 0.2},
      {"ambience_cave_drips_loop.ogg", CaveDripsLoop, 0.2},
      {"music_loop.ogg", MusicLoop, 0.3},
  };
  for (const Item& item : items)
    if (!Write(dir, item.name, item.make(), item.quality)) return 1;
  return 0;
}
