/*
 * Serves asset contents from memory or disk, and finished assets from a cache keyed by type and
 * then by path. Load asks the cache first, so an asset put there by Add needs no loader. Path
 * checks happen in Resolve, which ReadFile calls once no in-memory file matches.
 */
#include "engine/scene/Assets.h"

#include <filesystem>

#include "engine/base/Files.h"

namespace engine {

Assets::Assets(std::string rootDirectory) : root(std::move(rootDirectory)) {}

Result<std::string> Assets::Resolve(std::string_view assetPath) const {
  std::filesystem::path p(assetPath);
  if (assetPath.empty()) return Error{"an empty asset path"};
  if (p.is_absolute())
    return Error{"asset path '" + std::string(assetPath) + "' is absolute; expected a path inside the assets folder"};
  std::filesystem::path normal = p.lexically_normal();
  // Normalising leaves any remaining ".." at the front, so looking at the first part is enough:
  // "a/../../b" becomes "../b" and is refused.
  if (!normal.empty() && *normal.begin() == "..")
    return Error{"asset path '" + std::string(assetPath) + "' leaves the assets folder"};
  return (std::filesystem::path(root) / normal).string();
}

void Assets::SetMemoryFile(std::string assetPath, std::string contents) { memoryFiles[std::move(assetPath)] = std::move(contents); }

Result<std::string> Assets::ReadFile(std::string_view assetPath) const {
  if (auto it = memoryFiles.find(std::string(assetPath)); it != memoryFiles.end()) return it->second;
  auto path = Resolve(assetPath);
  if (!path) return Error{path.ErrorMessage()};
  return ReadWholeFile(path.Value());
}

Result<std::shared_ptr<void>> Assets::Load(std::type_index type, std::string_view assetPath) {
  std::string key(assetPath);
  auto& byPath = cache[type];
  if (auto it = byPath.find(key); it != byPath.end()) return it->second;
  auto lit = loaders.find(type);
  if (lit == loaders.end()) return Error{"no loader for assets like '" + key + "'"};
  auto r = lit->second(*this, key);
  // A failure is not cached, so the next call runs the loader again.
  if (!r) return r;
  byPath[key] = r.Value();
  return r;
}

}  // namespace engine
