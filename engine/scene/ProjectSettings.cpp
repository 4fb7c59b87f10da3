/*
 * Loads the project settings JSON through the world's assets and checks it section by section,
 * stopping with an Error at the first bad value. Layer names and the fixed timestep go straight
 * into the world as they are read, while the ignored layer pairs are just collected in the
 * returned ProjectSettings. Layers are handled before the pairs because each name in a pair is
 * looked up among the world's layer names.
 */
#include "engine/scene/ProjectSettings.h"

#include <nlohmann/json.hpp>

#include "engine/scene/Assets.h"
#include "engine/scene/World.h"

namespace engine {

Result<ProjectSettings> LoadProjectSettings(World& world, const std::string& assetPath) {
  Assets* assets = world.GetAssets();
  if (!assets) return Error{"no assets folder is set up"};
  auto text = assets->ReadFile(assetPath);
  if (!text) return Error{text.ErrorMessage()};
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.Value());
  } catch (const nlohmann::json::exception& e) {
    return Error{assetPath + ": is not valid JSON: " + e.what()};
  }
  if (!doc.is_object()) return Error{assetPath + ": expected a JSON object at the top"};
  ProjectSettings settings;
  if (doc.contains("layers")) {
    const auto& layers = doc["layers"];
    if (!layers.is_object()) return Error{assetPath + ": \"layers\" must map layer numbers to names"};
    for (auto it = layers.begin(); it != layers.end(); ++it) {
      // Stays -1 when stoi throws, on a key such as "abc" or one too large for an int, so the
      // range check below reports those keys too.
      int number = -1;
      try {
        number = std::stoi(it.key());
      } catch (...) {
      }
      if (number < 0 || number > 31) return Error{assetPath + ": layers: \"" + it.key() + "\" is not a layer number from 0 to 31"};
      if (!it.value().is_string()) return Error{assetPath + ": layers: layer " + it.key() + " needs a name"};
      world.GetLayers().SetName(number, it.value().get<std::string>());
    }
  }
  if (doc.contains("fixedTimestep")) {
    // The type test has to come first: get<double> throws on a string or an object, and nothing
    // here would catch it.
    if (!doc["fixedTimestep"].is_number() || !Time::IsFixedDeltaTime(doc["fixedTimestep"].get<double>()))
      return Error{assetPath + ": \"fixedTimestep\" must be " + Time::kFixedDeltaTimeRange + ", got " +
                   doc["fixedTimestep"].dump()};
    settings.FixedTimestep = doc["fixedTimestep"].get<float>();
    world.GetTime().SetFixedDeltaTime(settings.FixedTimestep);
  }
  if (doc.contains("ignoreCollisions")) {
    const auto& pairs = doc["ignoreCollisions"];
    if (!pairs.is_array()) return Error{assetPath + ": \"ignoreCollisions\" must be an array of [layer, layer] pairs"};
    for (const auto& p : pairs) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_string() || !p[1].is_string())
        return Error{assetPath + ": ignoreCollisions: each entry must be [\"LayerA\", \"LayerB\"]"};
      for (const auto& n : p)
        if (world.GetLayers().NameToLayer(n.get<std::string>()) < 0)
          return Error{assetPath + ": ignoreCollisions: unknown layer \"" + n.get<std::string>() + "\""};
      settings.IgnoredLayerPairs.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    }
  }
  return settings;
}

}  // namespace engine
