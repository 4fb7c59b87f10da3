/*
 * Turns a finished round into the bytes of a round file and back, and reads poses out of its
 * track. Encode writes two plain lines, then compresses the JSON header, the input recording and
 * the track as one block. Decode goes the other way: BuildOf reads the plain lines, Reader checks
 * the header's fields, and the sizes in the header then say where input and track lie. The two
 * must agree on field names, float order and byte layout, so a change to one needs the same change
 * in the other. SampleAt needs only a track and keeps its place in the caller's hint.
 */
#include "core/Round.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/base/Compression.h"

namespace Level {
namespace {

using nlohmann::json;

constexpr std::string_view kMagic = "croquet-round 1\n";
constexpr std::string_view kBuildWord = "build ";
// A sample is time (1), ball position (3) and rotation (4), the shown flag (1), racket position
// (3) and rotation (4): 16 floats, 64 bytes. Encode's list and Decode's indices f[0] to f[15] both
// follow this order.
constexpr size_t kFloatsPerSample = 16;
constexpr size_t kMaxIdBytes = 64;
constexpr size_t kMaxBuildBytes = 128;

// Empty text fails. The loop variable is an unsigned char because isalnum is undefined for the
// negative values a signed char gives bytes above 127.
bool IsIdText(std::string_view s, size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// Writes the exact bits, lowest byte first whatever the machine's own byte order: 1.0f is
// 0x3F800000 and goes out as 00 00 80 3F.
void PutFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

float GetFloat(const char* p) {
  uint32_t bits = 0;
  // Without the cast to unsigned char a byte such as 0x80 could be sign-extended to 0xFFFFFF80 and
  // overwrite the higher bytes.
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Typed reads of the header: a missing field or one of another type is an error naming it.
struct Reader {
  const json& j;
  // Holds the first failure only. A failed read returns a harmless fallback (the lower bound, or
  // empty text), so Decode can read on and test this once, before it uses any size from the
  // header.
  std::string error;

  const json* Find(const char* name, bool (json::*is)() const noexcept) {
    auto it = j.find(name);
    if (it == j.end() || !((*it).*is)()) {
      if (error.empty()) error = std::string("the round's \"") + name + "\" is missing or of the wrong kind";
      return nullptr;
    }
    return &*it;
  }
  std::string Text(const char* name, size_t maxBytes, bool idOnly) {
    const json* v = Find(name, &json::is_string);
    if (!v) return {};
    std::string s = v->get<std::string>();
    if (s.size() > maxBytes || (idOnly && !IsIdText(s, maxBytes))) {
      if (error.empty()) error = std::string("the round's \"") + name + "\" is not a valid name";
      return {};
    }
    return s;
  }
  int64_t Whole(const char* name, int64_t lo, int64_t hi) {
    const json* v = Find(name, &json::is_number_integer);
    if (!v) return lo;
    // An unsigned value above `hi` becomes hi + 1 and so fails the range test. Converted directly,
    // 18446744073709551615 would turn into -1, which a range with a negative `lo` would accept.
    // `hi` must stay below the largest int64_t for the addition to hold.
    const int64_t n = v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(hi) ? hi + 1 : v->get<int64_t>();
    if (n < lo || n > hi) {
      if (error.empty()) error = std::string("the round's \"") + name + "\" is out of range";
      return lo;
    }
    return n;
  }
  double Number(const char* name, double lo, double hi) {
    const json* v = Find(name, &json::is_number);
    if (!v) return lo;
    const double d = v->get<double>();
    if (!std::isfinite(d) || d < lo || d > hi) {
      if (error.empty()) error = std::string("the round's \"") + name + "\" is out of range";
      return lo;
    }
    return d;
  }
};

}  // namespace

// Decode treats an absent field as an error, so a field renamed or dropped here must change there
// too. With `withTrack` false the header says 0 samples, in step with the loop that then writes
// none.
std::string Round::Encode(bool withTrack) const {
  json header{
      {"format", kFormat},
      {"build", Build},
      {"course", CourseID},
      {"number", CourseNumber},
      {"ball", BallID},
      {"racket", RacketID},
      {"racketAngle", RacketAngle},
      {"trackingOffset", TrackingOffset},
      {"clock",
       {{"real", Clock.Real}, {"game", Clock.Game}, {"fixed", Clock.Fixed}, {"frames", Clock.Frames}, {"scale", Clock.Scale}}},
      {"rig", {RigPosition.x, RigPosition.y, RigPosition.z, RigRotation.x, RigRotation.y, RigRotation.z, RigRotation.w}},
      {"loadFrame", LoadFrame},
      {"startFrame", StartFrame},
      {"frames", Frames},
      {"seconds", Seconds},
      {"result",
       {{"hits", Result.Hits},
        {"hitPoints", Result.HitPoints},
        {"bonusPoints", Result.BonusPoints},
        {"timePoints", Result.TimePoints},
        {"totalPoints", Result.TotalPoints},
        {"stars", Result.Stars},
        {"time", Result.Time}}},
      {"inputBytes", Input.size()},
      {"trackSamples", withTrack ? Track.size() : 0}};
  // dump() without an indent gives a single line and escapes line breaks inside strings, so the
  // first '\n' in the contents is the header's end, which Decode searches for.
  std::string content = header.dump();
  content += '\n';
  content += Input;
  content.reserve(content.size() + Track.size() * kFloatsPerSample * 4);
  for (const RoundSample& s : withTrack ? Track : std::vector<RoundSample>{}) {
    for (float f : {s.Time, s.BallPosition.x, s.BallPosition.y, s.BallPosition.z, s.BallRotation.x, s.BallRotation.y,
                    s.BallRotation.z, s.BallRotation.w, s.RacketShown ? 1.0f : 0.0f, s.RacketPosition.x, s.RacketPosition.y,
                    s.RacketPosition.z, s.RacketRotation.x, s.RacketRotation.y, s.RacketRotation.z, s.RacketRotation.w})
      PutFloat(content, f);
  }
  std::string file(kMagic);
  file += kBuildWord;
  file += Build;
  file += '\n';
  file += engine::Compress(content);
  return file;
}

engine::Result<std::string> Round::BuildOf(std::string_view file) {
  if (file.substr(0, kMagic.size()) != kMagic)
    return engine::Error{"this is not a round file (it does not begin with \"croquet-round 1\")"};
  file.remove_prefix(kMagic.size());
  const size_t end = file.find('\n');
  // `end` counts from the start of the build line: "build 1.2.0\n" has its line break at 11, which
  // leaves 5 characters of build. Once the line is known to begin with "build ", which holds no
  // line break, `end` is at least 6 and the subtraction below cannot wrap.
  if (file.substr(0, kBuildWord.size()) != kBuildWord || end == std::string_view::npos || end > kBuildWord.size() + kMaxBuildBytes)
    return engine::Error{"the round file names no build"};
  std::string build(file.substr(kBuildWord.size(), end - kBuildWord.size()));
  if (!IsIdText(build, kMaxBuildBytes)) return engine::Error{"the round file's build is not a build ID"};
  return build;
}

engine::Result<Round> Round::Decode(std::string_view file) {
  if (file.size() > kMaxFileBytes)
    return engine::Error{"the round file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB"};
  auto build = BuildOf(file);
  if (!build) return engine::Error{build.ErrorMessage()};
  // The compressed part begins after both plain lines: 16 bytes of magic, 6 of "build ", the build
  // and its line break, so 28 for a build of 5 characters.
  const size_t plain = kMagic.size() + kBuildWord.size() + build->size() + 1;
  // The size test above bounds only the compressed bytes; a small file can inflate to a huge one,
  // so the output has its own limit.
  auto content = engine::Decompress(file.substr(plain), kMaxContentBytes);
  if (!content) return engine::Error{"the round file's contents cannot be read: " + content.ErrorMessage()};
  const std::string& c = content.Value();
  const size_t lineEnd = c.find('\n');
  if (lineEnd == std::string::npos) return engine::Error{"the round file has no header"};
  // With exceptions off, a parse failure gives a discarded value, which is not an object and is
  // refused by the next line.
  const json header = json::parse(c.substr(0, lineEnd), nullptr, /*allow_exceptions=*/false);
  if (!header.is_object()) return engine::Error{"the round file's header is not a JSON object"};

  Round r;
  Reader h{header, {}};
  if (h.Whole("format", kFormat, kFormat) != kFormat) return engine::Error{h.error.empty() ? "unknown round format" : h.error};
  r.Build = h.Text("build", kMaxBuildBytes, true);
  // Encode writes the build twice, plain and in the compressed header. Requiring them to match
  // means that what BuildOf reports without inflating is also what the header says.
  if (h.error.empty() && r.Build != *build) return engine::Error{"the round file names two different builds"};
  r.CourseID = h.Text("course", kMaxIdBytes, true);
  r.CourseNumber = static_cast<int32_t>(h.Whole("number", 1, 1000));
  r.BallID = h.Text("ball", kMaxIdBytes, true);
  r.RacketID = h.Text("racket", kMaxIdBytes, true);
  r.RacketAngle = static_cast<float>(h.Number("racketAngle", 0.0, 360.0));
  r.TrackingOffset = static_cast<float>(h.Number("trackingOffset", -10.0, 10.0));
  // The nested object gets its own Reader, whose error moves up to `h` only when `h` has none, so
  // the first fault found is the one reported.
  if (const json* clock = h.Find("clock", &json::is_object)) {
    Reader k{*clock, {}};
    const double day = 24.0 * 3600.0 * 365.0;
    r.Clock.Real = k.Number("real", 0.0, day);
    r.Clock.Game = k.Number("game", 0.0, day);
    r.Clock.Fixed = k.Number("fixed", 0.0, day);
    r.Clock.Frames = static_cast<uint64_t>(k.Whole("frames", 0, int64_t{1} << 40));
    r.Clock.Scale = static_cast<float>(k.Number("scale", 0.0, 100.0));
    if (!k.error.empty() && h.error.empty()) h.error = k.error;
  }
  if (const json* rig = h.Find("rig", &json::is_array)) {
    float v[7] = {};
    bool ok = rig->size() == 7;
    for (size_t i = 0; ok && i < 7; ++i) {
      // The range is tested on the double, before it is narrowed to float. The loop stops at the
      // first bad element and the rest of `v` stays 0.
      ok = (*rig)[i].is_number() && std::isfinite((*rig)[i].get<double>()) && std::fabs((*rig)[i].get<double>()) < 1e5;
      if (ok) v[i] = (*rig)[i].get<float>();
    }
    if (!ok && h.error.empty()) h.error = "the round's \"rig\" is not a pose";
    r.RigPosition = {v[0], v[1], v[2]};
    r.RigRotation = engine::MakeQuat(v[3], v[4], v[5], v[6]);
    // A rotation must have length 1 to within 0.001; four zeros, for example, are refused.
    if (ok && std::fabs(glm::length(r.RigRotation) - 1.0f) > 1e-3f && h.error.empty())
      h.error = "the round's \"rig\" is not a pose";
  }
  r.Frames = static_cast<int32_t>(h.Whole("frames", 2, static_cast<int64_t>(kMaxSeconds * 1000.0)));
  // Frames is at least 2 even after a failed read, so the range 1 to Frames - 1 is never empty.
  // StartFrame may equal LoadFrame but not come before it.
  r.LoadFrame = static_cast<int32_t>(h.Whole("loadFrame", 1, r.Frames - 1));
  r.StartFrame = static_cast<int32_t>(h.Whole("startFrame", r.LoadFrame, r.Frames - 1));
  r.Seconds = h.Number("seconds", 0.0, kMaxSeconds);
  if (const json* result = h.Find("result", &json::is_object)) {
    Reader k{*result, {}};
    const int64_t most = std::numeric_limits<int32_t>::max();
    r.Result.Hits = static_cast<int32_t>(k.Whole("hits", 0, most));
    r.Result.HitPoints = static_cast<int32_t>(k.Whole("hitPoints", 0, most));
    r.Result.BonusPoints = static_cast<int32_t>(k.Whole("bonusPoints", -most, most));
    r.Result.TimePoints = static_cast<int32_t>(k.Whole("timePoints", 0, most));
    r.Result.TotalPoints = static_cast<int32_t>(k.Whole("totalPoints", -most, most));
    r.Result.Stars = static_cast<int32_t>(k.Whole("stars", 0, 3));
    r.Result.Time = static_cast<float>(k.Number("time", 0.0, 99.0 * 60.0 + 60.0));
    if (!k.error.empty() && h.error.empty()) h.error = k.error;
  }
  // Both counts are limited by the size of the contents before they are multiplied or added, so
  // the offsets below cannot overflow.
  const int64_t inputBytes = h.Whole("inputBytes", 1, static_cast<int64_t>(c.size()));
  const int64_t samples = h.Whole("trackSamples", 0, static_cast<int64_t>(c.size() / (kFloatsPerSample * 4)));
  if (!h.error.empty()) return engine::Error{h.error};
  const size_t inputAt = lineEnd + 1;
  const size_t trackAt = inputAt + static_cast<size_t>(inputBytes);
  const size_t trackBytes = static_cast<size_t>(samples) * kFloatsPerSample * 4;
  // The parts must fill the contents exactly. With a line break at 400, the input starts at 401;
  // 1000 input bytes put the track at 1401, and 2 samples need 128 bytes, so the contents must be
  // 1529 bytes. Testing trackAt first keeps the subtraction from wrapping.
  if (trackAt > c.size() || c.size() - trackAt != trackBytes)
    return engine::Error{"the round file's sizes do not add up to its contents"};
  r.Input = c.substr(inputAt, static_cast<size_t>(inputBytes));
  r.Track.resize(static_cast<size_t>(samples));
  float last = -1.0f;
  for (size_t i = 0; i < r.Track.size(); ++i) {
    const char* p = c.data() + trackAt + i * kFloatsPerSample * 4;
    float f[kFloatsPerSample];
    for (size_t k = 0; k < kFloatsPerSample; ++k) {
      f[k] = GetFloat(p + 4 * k);
      // This has to come before the time check: comparisons with NaN are false, so a NaN time
      // would pass that one.
      if (!std::isfinite(f[k]) || std::fabs(f[k]) > 1e6f) return engine::Error{"the round's track holds a number out of range"};
    }
    // Equal times are allowed. SampleAt relies on the ascending order.
    if (f[0] < last) return engine::Error{"the round's track goes back in time"};
    last = f[0];
    RoundSample& s = r.Track[i];
    s.Time = f[0];
    s.BallPosition = {f[1], f[2], f[3]};
    s.BallRotation = engine::MakeQuat(f[4], f[5], f[6], f[7]);
    s.RacketShown = f[8] != 0.0f;
    s.RacketPosition = {f[9], f[10], f[11]};
    s.RacketRotation = engine::MakeQuat(f[12], f[13], f[14], f[15]);
  }
  return r;
}

// A hint past the end, or at a sample later than `time`, restarts the search from the beginning,
// so seeking backwards works but costs a walk. The loop stops at the last sample not after `time`;
// among samples of equal time that is the last of them.
RoundSample SampleAt(const std::vector<RoundSample>& track, float time, size_t& hint) {
  if (hint >= track.size()) hint = 0;
  if (track[hint].Time > time) hint = 0;
  while (hint + 1 < track.size() && track[hint + 1].Time <= time) ++hint;
  const RoundSample& a = track[hint];
  if (hint + 1 >= track.size() || time <= a.Time) return a;
  const RoundSample& b = track[hint + 1];
  const float span = b.Time - a.Time;
  // The share of the way from a to b: between samples at 2.0 and 2.5, time 2.1 gives 0.1 / 0.5 =
  // 0.2.
  const float u = span > 0.0f ? (time - a.Time) / span : 1.0f;
  RoundSample s;
  s.Time = time;
  s.BallPosition = engine::Lerp(a.BallPosition, b.BallPosition, u);
  s.BallRotation = engine::Slerp(a.BallRotation, b.BallRotation, u);
  // The racket appears and goes with the later sample: a racket put away does not glide.
  s.RacketShown = a.RacketShown && b.RacketShown;
  // If either neighbour hides the racket, a's pose is passed on unblended.
  s.RacketPosition = s.RacketShown ? engine::Lerp(a.RacketPosition, b.RacketPosition, u) : a.RacketPosition;
  s.RacketRotation = s.RacketShown ? engine::Slerp(a.RacketRotation, b.RacketRotation, u) : a.RacketRotation;
  return s;
}

}  // namespace Level
