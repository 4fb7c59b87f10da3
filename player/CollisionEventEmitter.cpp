/*
 * Hands the contact events of its object on by direct calls, the same arguments going to both
 * targets within the same event.
 */
#include "player/CollisionEventEmitter.h"

#include "audio/SoundPool.h"
#include "player/Racket.h"

void CollisionEventEmitter::Reflect(engine::FieldVisitor& v) {
  engine::Field(v, "SoundPool", SoundPool);
  engine::Field(v, "Racket", Racket);
}

// The two references are tested separately at the time of the contact, so an empty one is skipped
// and the other target still gets the event.
void CollisionEventEmitter::OnCollisionBegin(const engine::Collision& c) {
  if (auto* p = SoundPool.Get()) p->OnCollisionBegin(c);
  if (auto* r = Racket.Get()) r->OnCollisionBegin(c);
}

void CollisionEventEmitter::OnCollisionEnd(const engine::Collision& c) {
  if (auto* p = SoundPool.Get()) p->OnCollisionEnd(c);
  if (auto* r = Racket.Get()) r->OnCollisionEnd(c);
}

void CollisionEventEmitter::OnTriggerEnter(engine::Collider& other) {
  if (auto* p = SoundPool.Get()) p->OnTriggerEnter(other);
  if (auto* r = Racket.Get()) r->OnTriggerEnter(other);
}

void CollisionEventEmitter::OnTriggerExit(engine::Collider& other) {
  if (auto* p = SoundPool.Get()) p->OnTriggerExit(other);
  if (auto* r = Racket.Get()) r->OnTriggerExit(other);
}
