/*
 * Keeps each group's volume both in decibels, for reading back, and as a linear gain, so that
 * mixing needs no power function.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
struct Parameter {
  std::string_view name;
  AudioGroup group;
};
constexpr Parameter kParameters[] = {
    {"masterVolume", AudioGroup::Master}, {"musicVolume", AudioGroup::Music}, {"effectsVolume", AudioGroup::Effects}};

const Parameter* FindParameter(std::string_view name) {
  for (const Parameter& p : kParameters)
    if (p.name == name) return &p;
  return nullptr;
}
}  // namespace

// 0 dB gives 1, 20 dB gives 10 and -80 dB gives 0.0001, so the lowest setting is very quiet but
// not zero.
float AudioMixer::DecibelsToGain(float dB) { return std::pow(10.0f, dB / 20.0f); }

bool AudioMixer::SetFloat(std::string_view name, float dB) {
  const Parameter* p = FindParameter(name);
  // NaN has to be rejected here because clamp would let it through.
  if (!p || std::isnan(dB)) return false;
  int g = static_cast<int>(p->group);
  decibels[g] = std::clamp(dB, MinDecibels, MaxDecibels);
  gains[g] = DecibelsToGain(decibels[g]);
  return true;
}

bool AudioMixer::GetFloat(std::string_view name, float& dB) const {
  const Parameter* p = FindParameter(name);
  if (!p) return false;
  dB = decibels[static_cast<int>(p->group)];
  return true;
}

float AudioMixer::Gain(AudioGroup group) const {
  float master = gains[static_cast<int>(AudioGroup::Master)];
  // Master is returned alone, as multiplying would apply it twice.
  return group == AudioGroup::Master ? master : master * gains[static_cast<int>(group)];
}

}  // namespace engine
