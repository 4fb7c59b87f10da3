// The mixer: the group "Master" with "Music" and "Effects" below it, each with a volume in
// decibels exposed as a named float parameter ("masterVolume", "musicVolume", "effectsVolume").
// A source routed to a group sounds at its own volume times the linear gain of its group and of
// master. The audio system owns one mixer per world (also reachable as world.Get<AudioMixer>()).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/scene/Reflect.h"

namespace engine {

/// Output group of a source; authored by name in scene files.
enum class AudioGroup : int32_t { Master, Music, Effects };

class AudioMixer {
 public:
  /// Exposed parameters are kept within this range, as a mixer fader is.
  static constexpr float MinDecibels = -80.0f;
  static constexpr float MaxDecibels = 20.0f;

  /// Sets an exposed parameter in decibels (clamped to MinDecibels..MaxDecibels). False for an
  /// unknown name or a value that is not a number; nothing changes then.
  bool SetFloat(std::string_view name, float decibels);
  /// Reads an exposed parameter in decibels; false (and `decibels` untouched) for an unknown name.
  bool GetFloat(std::string_view name, float& decibels) const;

  /// Linear gain of a group including master's: 10^(dB/20) of the group times that of master.
  float Gain(AudioGroup group) const;

  static float DecibelsToGain(float decibels);

 private:
  float decibels[3] = {0.0f, 0.0f, 0.0f};  // by AudioGroup
  float gains[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace engine

CROQUET_ENUM(engine::AudioGroup, "Master", "Music", "Effects");
