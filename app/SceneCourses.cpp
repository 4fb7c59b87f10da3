/*
 * Lists the level IDs a scene's courses have by reading JSON files directly, without building a
 * world. The scene's GameManager component gives the entries, each entry names a template file,
 * and the Level component in that template gives the ID. A file that cannot be read or parsed ends
 * the search with an error, while a missing component or field only yields an empty result.
 */
#include "app/SceneCourses.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

namespace app {
namespace {

using nlohmann::json;

engine::Result<json> ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return engine::Error{path.string() + ": cannot be read"};
  // The last argument turns exceptions off, so a syntax error comes back as a discarded value to
  // test for.
  json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded()) return engine::Error{path.string() + ": is not valid JSON"};
  return doc;
}

/// A text field of a JSON object; empty when missing or not a text.
std::string Text(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

/// The first component of `type` in the objects of a scene (or the object of a template).
const json* FindComponent(const json& doc, std::string_view type) {
  const json* found = nullptr;
  // Depth first: an object's own components come before its children's. The result points into
  // `doc`, so the document must outlive it.
  std::function<void(const json&)> walk = [&](const json& object) {
    if (found || !object.is_object()) return;
    if (auto c = object.find("components"); c != object.end() && c->is_array())
      for (const json& component : *c)
        if (Text(component, "type") == type) {
          found = &component;
          return;
        }
    if (auto children = object.find("children"); children != object.end() && children->is_array())
      for (const json& child : *children) walk(child);
  };
  if (auto objects = doc.find("objects"); objects != doc.end() && objects->is_array())
    for (const json& o : *objects) walk(o);
  if (auto object = doc.find("object"); object != doc.end()) walk(*object);
  return found;
}

}  // namespace

engine::Result<std::vector<std::string>> CourseIDsOfScene(const std::string& assetsDir, const std::string& sceneName) {
  const std::filesystem::path assets(assetsDir);
  auto scene = ReadJson(assets / "scenes" / (sceneName + ".json"));
  if (!scene) return engine::Error{scene.ErrorMessage()};
  // The name test ends the recursion when "Game" itself holds a LoadingGameScene.
  if (FindComponent(scene.Value(), "LoadingGameScene") && sceneName != "Game") return CourseIDsOfScene(assetsDir, "Game");
  std::vector<std::string> ids;
  const json* manager = FindComponent(scene.Value(), "GameManager");
  if (!manager) return ids;
  auto levels = manager->find("Levels");
  if (levels == manager->end() || !levels->is_array()) return ids;
  for (const json& level : *levels) {
    const std::string path = Text(level, "template");
    if (path.empty()) continue;
    auto course = ReadJson(assets / path);
    if (!course) return engine::Error{course.ErrorMessage()};
    const json* component = FindComponent(course.Value(), "Level");
    // A template without a Level component keeps its place with an empty ID, so the courses after
    // it keep their numbers.
    ids.push_back(component ? Text(*component, "ID") : std::string());
  }
  return ids;
}

}  // namespace app
