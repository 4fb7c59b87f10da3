/*
 * Waits for level transitions: a loaded level clears the old ghost, and a starting one builds a
 * new ghost if the chosen round fits the course. Building finds the round's ball and racket among
 * the game's equipment and copies their meshes under this object. Before each render the round's
 * track is sampled at the recorder's time and the two copies are posed from it. The held round
 * doubles as the playing flag, so dropping it stops the posing.
 */
#include "presentation/Ghost.h"

#include "core/CourseRecorder.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/GhostSelection.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Log.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;
using Messaging::Messages::LevelTransitionMessage;

void Ghost::Reflect(FieldVisitor& v) {
  Field(v, "Alpha", Alpha);
  Field(v, "Tint", Tint);
  Field(v, "TintShare", TintShare);
  Field(v, "Glow", Glow);
}

void Ghost::OnCreate() { messenger.Subscribe<LevelTransitionMessage>(this, &Ghost::OnLevelTransitionMessage); }

void Ghost::OnDestroy() { messenger.Dispose(); }

void Ghost::OnLevelTransitionMessage(LevelTransitionMessage& message) {
  if (!message.Level) return;
  if (message.Transition == ::Level::LevelTransition::Loaded) End();
  if (message.Transition != ::Level::LevelTransition::Start) return;
  const ::Level::GhostSelection* choice = GetWorld().Get<::Level::GhostSelection>();
  // The choice may belong to another course, and an empty track has nothing to sample; either way
  // no ghost starts.
  if (choice && choice->Chosen && choice->CourseID == message.Level->ID && !choice->Chosen->Track.empty()) Begin(choice->Chosen);
}

SceneObject* Ghost::MeshesOf(const SceneObject& original, SceneObject* parent, const char* name) {
  SceneObject& copy = GetWorld().CreateObject(name ? name : original.Name(), parent);
  // Local poses are copied at every level, so nested parts keep their places relative to the new
  // root.
  copy.SetLocalPose(original.LocalPosition(), original.LocalRotation());
  copy.SetLocalScale(original.LocalScale());
  const MeshFilter* filter = original.GetComponent<MeshFilter>();
  const MeshRenderer* renderer = original.GetComponent<MeshRenderer>();
  // An object without a visible mesh still gets an empty copy, because its children hang from it.
  if (filter && renderer && renderer->Enabled()) {
    copy.AddComponent<MeshFilter>().SharedMesh = filter->SharedMesh;
    MeshRenderer& drawn = copy.AddComponent<MeshRenderer>();
    drawn.SharedMaterials = renderer->SharedMaterials;
    drawn.CastShadows = false;
    GameManager::SetMeshAlpha(drawn, Alpha);
    for (const std::shared_ptr<Material>& m : drawn.Materials()) {
      if (!m) continue;
      Color c = m->GetColor("_BaseColor");
      // The mix would blend alpha too: 0.45 with a tint alpha of 1 and a share of 0.7 gives 0.835,
      // so the old alpha is kept and put back.
      const float a = c.a;
      c = glm::mix(c, Tint, TintShare);
      c.a = a;
      m->SetColor("_BaseColor", c);
      m->SetColor("_EmissionColor", Glow);
    }
  }
  for (const SceneObject* child : original.Children())
    if (child->ActiveSelf()) MeshesOf(*child, &copy, nullptr);
  return &copy;
}

void Ghost::Begin(const std::shared_ptr<const ::Level::Round>& chosen) {
  // Clears a ghost still in play first, so its copies are not orphaned when the references are
  // overwritten.
  End();
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm) return;
  const SceneObject* ballTemplate = nullptr;
  const SceneObject* racketTemplate = nullptr;
  for (const auto& item : gm->Equipment) {
    const ::Equipment* e = item.Get();
    const Component* t = e ? e->Template.Get() : nullptr;
    if (!t) continue;
    if (e->Type == ::Equipment::eEquipmentType::Ball && e->ID == chosen->BallID) ballTemplate = &t->Object();
    if (e->Type == ::Equipment::eEquipmentType::Racket && e->ID == chosen->RacketID) racketTemplate = &t->Object();
  }
  // Both templates are required before anything is copied, so a failure here leaves no half-built
  // ghost.
  if (!ballTemplate || !racketTemplate) {
    Log::Warning("The ghost's round uses equipment this game does not have; no ghost plays");
    return;
  }
  // Copies of the meshes alone: the templates' bodies, colliders and scripts stay behind.
  ball = MeshesOf(*ballTemplate, &Object(), "GhostBall")->Ref();
  racket = MeshesOf(*racketTemplate, &Object(), "GhostRacket")->Ref();
  round = chosen;
  // The hint carries over between samples of one track, so a new round starts again at 0.
  hint = 0;
  const ::Level::GhostSelection* choice = GetWorld().Get<::Level::GhostSelection>();
  Log::Info("Ghost: " + (choice && !choice->Label.empty() ? choice->Label : std::string("a round")) +
            " plays beside you on course " + chosen->CourseID);
  // Poses the copies at once; until then they stand at their templates' local poses.
  OnBeforeRender();
}

void Ghost::End() {
  // Empty references are skipped, so ending without a ghost in play is harmless.
  for (ObjectRef* o : {&ball, &racket})
    if (SceneObject* s = o->Get()) GetWorld().Destroy(*s);
  ball.Reset();
  racket.Reset();
  round.reset();
}

void Ghost::OnBeforeRender() {
  if (!round) return;
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm || !gm->CurrentLevel()) {
    End();
    return;
  }
  // Without a recorder the ghost is sampled at time 0.
  const ::Level::CourseRecorder* clock = gm->Recorder();
  shown = ::Level::SampleAt(round->Track, clock ? clock->CourseTime() : 0.0f, hint);
  if (SceneObject* b = ball.Get()) b->SetPositionAndRotation(shown.BallPosition, shown.BallRotation);
  if (SceneObject* r = racket.Get()) {
    // The active state is touched only when it changes, and a hidden racket is not posed.
    if (r->ActiveSelf() != shown.RacketShown) r->SetActive(shown.RacketShown);
    if (shown.RacketShown) r->SetPositionAndRotation(shown.RacketPosition, shown.RacketRotation);
  }
}
