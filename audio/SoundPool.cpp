/*
 * Turns contacts and motion into sound. Collision and trigger events are reduced to the other
 * object and its body, then share one enter and one exit path, which act only if that object has a
 * pool too. Entering may play a one-shot hit and may open or join a rolling sound, counted per
 * surface template; leaving undoes that count. Each update samples the body's speed, which sets
 * the rolling volume at once and, averaged, the loudness of later hits.
 */
#include "audio/SoundPool.h"

#include <algorithm>
#include <functional>
#include <random>

#include "audio/Sound.h"
#include "engine/audio/AudioSource.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

namespace Sounds {

void SoundPool::Reflect(FieldVisitor& v) {
  Field(v, "HitSound", HitSound);
  Field(v, "MoveSound", MoveSound);
  Field(v, "RandomSound", RandomSound);
  Field(v, "PlayHitOnCollision", PlayHitOnCollision);
  Field(v, "PlayHitOnTrigger", PlayHitOnTrigger);
  Field(v, "Rigidbody", Rigidbody);
  Field(v, "CurrentSpeed", CurrentSpeed);
}

void SoundPool::OnCreate() {
  // As the field promises: an empty Rigidbody means the body on this object, if any.
  if (!Rigidbody) Rigidbody = Object().GetComponent<engine::Rigidbody>();
  currentSounds.reserve(4);
  // Also the limit on kept texts: the exit path stores one only while there is capacity left.
  spareNames.reserve(4);
}

void SoundPool::OnStart() {
  // Copies ready before play: impacts come several at once (the ball on a post, the post on the
  // ball, the racket on the ball).
  if (Sound* hit = HitSound.Get()) hit->ReserveCopies(3);
  if (Sound* move = MoveSound.Get()) move->ReserveCopies(1);
  if (Sound* random = RandomSound.Get()) random->ReserveCopies(1);
  // A moving body carries a rolling sound per surface it touches, as children.
  if (engine::Rigidbody* body = Rigidbody.Get(); body && !body->IsKinematic) Object().ReserveChildren(Object().ChildCount() + 2);
  if (!RandomSound) return;
  // Seeded by the object's name: runs replay the same, and pools differ from one another.
  std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(Object().Path())));
  int interval = std::uniform_int_distribution<int>(20, 49)(rng);
  int delay = std::uniform_int_distribution<int>(0, 18)(rng);
  // With a delay of 7 and an interval of 30, the sound plays at 7, 37 and 67 s after the start.
  InvokeRepeating([this] { PlayRandomSound(); }, static_cast<float>(delay), static_cast<float>(interval));
}

// Drops a speed supplied from outside, so that an old one does not count after the object is
// enabled again.
void SoundPool::OnDisable() { CurrentSpeed = -1.0f; }

// Moving at 2 m/s while turning at 4 rad/s gives 3.
float SoundPool::SpeedSample() const {
  engine::Rigidbody* body = Rigidbody.Get();
  if (!body) return 0.0f;
  // Metres per second and radians per second mixed as they are.
  return (glm::length(body->Velocity()) + glm::length(body->AngularVelocity())) * 0.5f;
}

float SoundPool::Speed() const {
  // A supplied 0 counts as a speed too and hides the samples.
  if (CurrentSpeed > -1.0f) return CurrentSpeed;
  if (rbSpeedCount == 0) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < rbSpeedCount; ++i) sum += rbSpeeds[i];
  return sum / static_cast<float>(rbSpeedCount);
}

void SoundPool::PlayRandomSound() {
  if (Sound* s = RandomSound.Get()) s->PlayOnceAtPoint(Object().Position(), 1.0f);
}

void SoundPool::OnCollisionBegin(const Collision& c) {
  if (!PlayHitOnCollision || !c.Collider) return;
  // The body's object comes first, because the collider that was hit may sit on another object
  // than the pool.
  SceneObject& go = c.Rigidbody ? c.Rigidbody->Object() : c.Collider->Object();
  OnCollisionTriggerEnter(go, c.Rigidbody);
}

void SoundPool::OnCollisionEnd(const Collision& c) {
  if (!PlayHitOnCollision || !c.Collider) return;
  SceneObject& go = c.Rigidbody ? c.Rigidbody->Object() : c.Collider->Object();
  OnCollisionTriggerExit(go, c.Rigidbody);
}

void SoundPool::OnTriggerEnter(Collider& other) {
  if (!PlayHitOnTrigger) return;
  // Unlike a collision, a trigger contact with a collider that has no body is ignored.
  if (engine::Rigidbody* rb = other.AttachedRigidbody()) OnCollisionTriggerEnter(rb->Object(), rb);
}

void SoundPool::OnTriggerExit(Collider& other) {
  if (!PlayHitOnTrigger) return;
  if (engine::Rigidbody* rb = other.AttachedRigidbody()) OnCollisionTriggerExit(rb->Object(), rb);
}

void SoundPool::OnCollisionTriggerEnter(SceneObject& go, engine::Rigidbody* rb) {
  SoundPool* other = go.GetComponent<SoundPool>();
  if (!other) return;
  engine::Rigidbody* own = Rigidbody.Get();
  double now = GetWorld().GetTime().RealtimeSinceStartup();
  Sound* ownHit = HitSound.Get();
  Sound* otherHit = other->HitSound.Get();
  if (ownHit && otherHit && now - lastHit > 0.2) {
    // Without a body of its own, a pool sounds only for triggers, at the other pool's speed;
    // otherwise the speed is 0 and no hit plays.
    float speed = own ? Speed() : (PlayHitOnTrigger && rb ? other->Speed() : 0.0f);
    bool kinematic = (own && own->IsKinematic) || (rb && rb->IsKinematic);
    // A speed of 0.1 gives volume 0.6 between freely moving bodies, but a kinematic one needs 1.8
    // for the same.
    speed = kinematic ? speed / 3.0f : speed * 6.0f;
    float volume = std::clamp(speed, 0.0f, 1.0f);
    if (volume > 0.0f) {
      Sound* chosen = ownHit;
      // Hit sounds are templates, whose AudioSource field is empty unless the file sets it.
      engine::AudioSource* ownSource = ownHit->Source();
      engine::AudioSource* otherSource = otherHit->Source();
      // The smaller Priority value wins; on a tie, or with a source missing, this pool's own sound
      // plays.
      if (ownSource && otherSource && otherSource->Priority < ownSource->Priority) chosen = otherHit;
      chosen->PlayOnceAtPoint(Object().Position(), volume);
      // Set only when a hit was played, so a silent touch does not hold back the next one for 0.2
      // s.
      lastHit = now;
    }
  }
  Sound* move = other->MoveSound.Get();
  // Only a freely moving body rolls, and only on something without a body or with a kinematic one.
  if (move && own && !own->IsKinematic && (!rb || rb->IsKinematic)) {
    const std::string& key = move->Object().Name();
    auto it = std::find_if(currentSounds.begin(), currentSounds.end(), [&](const auto& e) { return e.first == key; });
    if (it == currentSounds.end()) {
      Sound* copy = move->TakeCopy(&Object());
      // The name goes into a kept text: names longer than a short text would allocate each time.
      std::string name;
      if (!spareNames.empty()) {
        name = std::move(spareNames.back());
        spareNames.pop_back();
      }
      name.assign(key);
      // The entry is added even when no copy could be made, so that the count still matches the
      // exits to come.
      currentSounds.emplace_back(std::move(name), soundHandle{Ref<Sound>(copy), 1});
    } else {
      ++it->second.Count;
    }
  }
}

void SoundPool::OnCollisionTriggerExit(SceneObject& go, engine::Rigidbody* rb) {
  SoundPool* other = go.GetComponent<SoundPool>();
  if (!other || !other->MoveSound || !Rigidbody || (rb && !rb->IsKinematic)) return;
  const std::string& key = other->MoveSound->Object().Name();
  auto it = std::find_if(currentSounds.begin(), currentSounds.end(), [&](const auto& e) { return e.first == key; });
  if (it == currentSounds.end()) return;
  // Resting on two planks with the same template makes the count 2; leaving one lowers it to 1 and
  // the sound goes on, leaving the other ends it.
  if (it->second.Count < 2) {
    if (Sound* copy = it->second.Sound.Get()) copy->Release();
    if (spareNames.size() < spareNames.capacity()) spareNames.push_back(std::move(it->first));
    // Must come last, as it invalidates the entry whose copy and text were just used.
    currentSounds.erase(it);
  } else {
    --it->second.Count;
  }
}

void SoundPool::OnUpdate() {
  float sample = SpeedSample();
  // Takes the newest sample rather than the mean, so rolling follows the motion without lag;
  // without a body it is 0.
  float volume = std::clamp(sample, 0.0f, 1.0f);
  for (auto& [key, handle] : currentSounds)
    if (Sound* s = handle.Sound.Get()) s->SetVolume(volume);
  if (!Rigidbody) return;
  if (rbSpeedCount == 5) {
    // Drops the oldest sample: 1, 2, 3, 4, 5 with a new 6 becomes 2, 3, 4, 5, 6.
    for (int i = 1; i < 5; ++i) rbSpeeds[i - 1] = rbSpeeds[i];
    rbSpeedCount = 4;
  }
  rbSpeeds[rbSpeedCount++] = sample;
}

}  // namespace Sounds
