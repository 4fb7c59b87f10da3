// A small game world for the audio tests: built by app::Session the way the game builds it
// (physics at 90 Hz, audio, an in-memory store, the real assets), with helpers to load the
// sound templates and to find the live copies they make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "audio/Sound.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/base/Log.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "tests/app/TestSession.h"

namespace audio_test {

inline constexpr double kFrame = 1.0 / 90.0;

struct AudioTestWorld : ::testing::Test {
  explicit AudioTestWorld(engine::AudioBackend backend = engine::AudioBackend::None)
      : session(app_test::Options([backend](app::SessionOptions& o) { o.audio = backend; })) {}

  app::Session session;
  engine::World* world = nullptr;

  void SetUp() override {
    auto started = session.Start();
    ASSERT_TRUE(started) << started.ErrorMessage();
    world = &session.World();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(kFrame);
  }
  void Run(double seconds) { Frames(static_cast<int>(seconds / kFrame + 0.5)); }
  engine::KeyValueStore& Store() { return session.Store(); }

  /// The Sound of a template file under assets/templates/sounds/.
  Sounds::Sound& Template(const std::string& file) {
    auto root = engine::LoadTemplate(*world, "templates/sounds/" + file);
    if (!root) {
      ADD_FAILURE() << root.ErrorMessage();
      return MadeTemplate("missing " + file, 1.0f);
    }
    Sounds::Sound* sound = root.Value()->GetComponent<Sounds::Sound>();
    if (!sound) {
      ADD_FAILURE() << file << " has no Sound";
      return MadeTemplate("missing " + file, 1.0f);
    }
    return *sound;
  }

  /// A template made in code with a mono tone of `seconds`; its Sound's AudioSource field is
  /// left empty, as a file that does not set it leaves it.
  Sounds::Sound& MadeTemplate(const std::string& name, float seconds, int32_t priority = 128) {
    engine::SceneObject& o = world->CreateStagedObject(name);
    auto& source = o.AddComponent<engine::AudioSource>();
    source.Clip.Ptr = std::make_shared<engine::AudioClip>(std::vector<float>(static_cast<size_t>(seconds * 8000), 0.1f), 1, 8000,
                                                          name);
    source.PlayOnCreate = true;
    source.Priority = priority;
    return o.AddComponent<Sounds::Sound>();
  }

  /// Live Sound copies (templates are never live) whose object has the given name.
  /// Alive and in play: an ended copy is destroyed or waits inactive for reuse.
  static bool InPlay(const engine::Ref<Sounds::Sound>& s) { return s && s->Object().ActiveInHierarchy(); }
  /// Copies named `name` in play (played copies wait inactive for reuse and do not count).
  std::vector<Sounds::Sound*> Copies(const std::string& name) const {
    std::vector<Sounds::Sound*> out;
    for (Sounds::Sound* s : world->FindComponents<Sounds::Sound>())
      if (s->Object().Name() == name && !s->IsDestroyed() && s->Object().ActiveInHierarchy()) out.push_back(s);
    return out;
  }
  using Snapshot = std::vector<engine::Ref<Sounds::Sound>>;
  Snapshot Existing(const std::string& name) const {
    Snapshot out;
    for (Sounds::Sound* s : Copies(name)) out.emplace_back(s);
    return out;
  }
  /// Live copies named `name` that were not in `before`.
  std::vector<Sounds::Sound*> Since(const std::string& name, const Snapshot& before) const {
    std::vector<Sounds::Sound*> out;
    for (Sounds::Sound* s : Copies(name))
      if (std::find(before.begin(), before.end(), engine::Ref<Sounds::Sound>(s)) == before.end()) out.push_back(s);
    return out;
  }
  /// Runs frames until a new copy named `name` appears, at most `seconds`.
  std::vector<Sounds::Sound*> RunUntilNew(const std::string& name, const Snapshot& before, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kFrame); ++i) {
      Frames(1);
      if (auto fresh = Since(name, before); !fresh.empty()) return fresh;
    }
    return {};
  }
  size_t LiveSoundCount() const {
    size_t n = 0;
    for (Sounds::Sound* s : world->FindComponents<Sounds::Sound>()) n += s->IsDestroyed() ? 0 : 1;
    return n;
  }
};

}  // namespace audio_test
