/*
 * Keeps a world's enabled components as bare pointers, so a component must be removed before it
 * dies. Cameras, lights and environments keep their enabling order and are searched linearly;
 * renderers, labels and particle effects store their own index and are removed by swapping in the
 * last one. Pose histories run parallel to the renderers and must change in step with them.
 */
#include "engine/render/RenderScene.h"

#include <algorithm>

#include "engine/render/Environment.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleEffect.h"
#include "engine/render/TextLabel.h"
#include "engine/scene/World.h"

namespace engine {

RenderScene& RenderScene::Of(World& world) {
  if (RenderScene* s = world.Get<RenderScene>()) return *s;
  return world.Emplace<RenderScene>();
}

namespace {

template <class T>
void AddUnique(std::vector<T*>& list, T* item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <class T>
void AddSlot(std::vector<T*>& list, T* item) {
  int32_t& slot = item->RenderSceneSlot();
  if (slot >= 0) return;
  slot = static_cast<int32_t>(list.size());
  list.push_back(item);
}

// Removing A from A, B, C moves C into slot 0 and leaves C, B. The item's own slot is reset last,
// because an item at the end of the list has just had its slot rewritten as the one moved.
template <class T>
void RemoveSlot(std::vector<T*>& list, T* item) {
  int32_t& slot = item->RenderSceneSlot();
  if (slot < 0 || slot >= static_cast<int32_t>(list.size()) || list[slot] != item) return;
  T* last = list.back();
  list[slot] = last;
  last->RenderSceneSlot() = slot;
  list.pop_back();
  slot = -1;
}

}  // namespace

void RenderScene::Add(Camera& c) { AddUnique(cameras, &c); }
void RenderScene::Remove(Camera& c) { std::erase(cameras, &c); }
void RenderScene::Add(Light& l) { AddUnique(lights, &l); }
void RenderScene::Remove(Light& l) { std::erase(lights, &l); }
// Enabling again moves the environment to the back, which makes it the active one.
void RenderScene::Add(Environment& e) {
  std::erase(environments, &e);
  environments.push_back(&e);
}
void RenderScene::Remove(Environment& e) { std::erase(environments, &e); }

void RenderScene::Add(MeshRenderer& r) {
  if (r.RenderSceneSlot() >= 0) return;
  AddSlot(renderers, &r);
  histories.resize(renderers.size());
  histories[static_cast<size_t>(r.RenderSceneSlot())] = PoseHistory{};
}

void RenderScene::Remove(MeshRenderer& r) {
  const int32_t slot = r.RenderSceneSlot();
  if (slot < 0 || slot >= static_cast<int32_t>(renderers.size()) || renderers[static_cast<size_t>(slot)] != &r) return;
  // The last renderer moves into the freed slot: its history goes with it.
  histories[static_cast<size_t>(slot)] = histories.back();
  // Histories are handled before RemoveSlot(), which shortens the renderer list and resets the
  // slot.
  histories.pop_back();
  RemoveSlot(renderers, &r);
}

// The renderer must be enabled, since a slot of -1 would index out of range. Don't hold the
// reference across Add() or Remove(), which may move the histories.
RenderScene::PoseHistory& RenderScene::HistoryOf(const MeshRenderer& r) {
  return histories[static_cast<size_t>(const_cast<MeshRenderer&>(r).RenderSceneSlot())];
}
void RenderScene::Add(TextLabel& t) { AddSlot(labels, &t); }
void RenderScene::Remove(TextLabel& t) { RemoveSlot(labels, &t); }
void RenderScene::Add(ParticleEffect& p) { AddSlot(particles, &p); }
void RenderScene::Remove(ParticleEffect& p) { RemoveSlot(particles, &p); }

}  // namespace engine
