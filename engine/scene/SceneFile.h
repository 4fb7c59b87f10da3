// Scene and template files (JSON; the format is documented in docs/scene-format.md).
//
// A template file holds one object tree that is never live itself: it is copied into the game
// (World::Instantiate). A scene file holds the roots of a scene. Loading either never leaves half
// a tree behind: a broken file fails with one message naming the file, the object path, the
// component and field, and what was expected.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"
#include "engine/scene/World.h"

namespace engine {

/// Loads (once; later calls return the cache) the template file at an asset path. Its objects
/// are not live.
Result<SceneObject*> LoadTemplate(World& world, std::string_view assetPath);

/// Loads a scene file's roots as staged (not live) objects; ActivateStaged makes them live.
Result<std::vector<SceneObject*>> LoadSceneObjects(World& world, std::string_view assetPath);

/// Asset path of a scene by name: "scenes/<name>.json".
std::string ScenePath(std::string_view sceneName);

/// Replaces the present scene (every live root that does not survive scene changes) with the
/// named scene at once.
Result<void> LoadScene(World& world, std::string_view sceneName);

/// An asynchronous scene load, advanced once per frame by the world. Progress runs from 0 to
/// 0.9 while the file is read and its objects are built; with AllowSceneActivation false it
/// holds at 0.9, and once allowed the new scene replaces the present one and the operation is done.
class SceneLoadOperation;
std::shared_ptr<SceneLoadOperation> LoadSceneAsync(World& world, std::string_view sceneName);

class SceneLoadOperation {
 public:
  float Progress() const { return progress; }
  bool IsDone() const { return done; }
  bool Failed() const { return !error.empty(); }
  const std::string& ErrorMessage() const { return error; }
  bool AllowSceneActivation = true;

 private:
  friend class SceneLoadSystem;
  friend std::shared_ptr<SceneLoadOperation> LoadSceneAsync(World& world, std::string_view sceneName);
  float progress = 0.0f;
  bool done = false;
  std::string error;
  std::string sceneName;
  int stage = 0;
  size_t nextRoot = 0;
  std::shared_ptr<void> state;
};

/// Starts loading the named scene in the background; the operation advances at the end of each
/// frame. The first advance happens in the frame after the call.
std::shared_ptr<SceneLoadOperation> LoadSceneAsync(World& world, std::string_view sceneName);

}  // namespace engine
