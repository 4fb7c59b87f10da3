// Assets by path relative to the assets folder: meshes, materials, textures, clips, fonts...
// Each asset type (with a static AssetTypeName) registers a loader; loaded assets are cached
// and shared. Paths may not leave the assets folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "engine/base/Result.h"

namespace engine {

class Assets {
 public:
  explicit Assets(std::string rootDirectory);

  const std::string& Root() const { return root; }
  /// The file system path of an asset path; an error when the path is absolute or leaves the
  /// assets folder.
  Result<std::string> Resolve(std::string_view assetPath) const;
  /// Reads a whole text or binary file given by asset path (an in-memory file of that path first).
  Result<std::string> ReadFile(std::string_view assetPath) const;
  /// Serves `contents` for an asset path instead of the file (fuzzing and tests).
  void SetMemoryFile(std::string assetPath, std::string contents);

  template <class T>
  using Loader = std::function<Result<std::shared_ptr<T>>(Assets&, const std::string& assetPath)>;

  template <class T>
  void RegisterLoader(Loader<T> loader);
  bool HasLoader(std::type_index type) const { return loaders.count(type) != 0; }

  /// Loads (or returns the cached) asset of a type by path.
  Result<std::shared_ptr<void>> Load(std::type_index type, std::string_view assetPath);
  template <class T>
  Result<std::shared_ptr<T>> Load(std::string_view assetPath);
  /// Registers an asset made in code (built-in meshes, generated textures) under a path.
  template <class T>
  void Add(std::string assetPath, std::shared_ptr<T> asset);

 private:
  using AnyLoader = std::function<Result<std::shared_ptr<void>>(Assets&, const std::string&)>;
  std::string root;
  std::unordered_map<std::string, std::string> memoryFiles;
  std::unordered_map<std::type_index, AnyLoader> loaders;
  std::unordered_map<std::type_index, std::unordered_map<std::string, std::shared_ptr<void>>> cache;
};

template <class T>
void Assets::RegisterLoader(Loader<T> loader) {
  loaders[std::type_index(typeid(T))] = [loader = std::move(loader)](Assets& a,
                                                                     const std::string& p) -> Result<std::shared_ptr<void>> {
    auto r = loader(a, p);
    if (!r) return Error{r.ErrorMessage()};
    return std::static_pointer_cast<void>(r.Value());
  };
}

template <class T>
Result<std::shared_ptr<T>> Assets::Load(std::string_view assetPath) {
  auto r = Load(std::type_index(typeid(T)), assetPath);
  if (!r) return Error{r.ErrorMessage()};
  return std::static_pointer_cast<T>(r.Value());
}

template <class T>
void Assets::Add(std::string assetPath, std::shared_ptr<T> asset) {
  cache[std::type_index(typeid(T))][std::move(assetPath)] = std::static_pointer_cast<void>(std::move(asset));
}

}  // namespace engine
