/*
 * Turns a material's JSON text into a checked PhysicsMaterial and hooks that parser up to an asset
 * store. The loader reads the file through the store, parses it and moves on to a shared object
 * only when both steps succeed. A failure in either comes back as an Error, so a half-filled
 * material never gets out.
 */
#include "engine/physics/PhysicsMaterial.h"

#include <nlohmann/json.hpp>

#include "engine/scene/Assets.h"

namespace engine {

Result<PhysicsMaterial> ParsePhysicsMaterial(std::string_view text, std::string_view where) {
  const std::string file(where);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error{file + ": not valid JSON (" + e.what() + ")"};
  }
  if (!doc.is_object())
    return Error{file + ": expected a JSON object with Friction, Bounciness, RollingFriction, SpinningFriction"};

  // Starts from the struct's defaults, which absent keys keep: {} gives Friction 0.5 and 0 for the
  // rest.
  PhysicsMaterial m;
  struct Key {
    const char* name;
    float* value;
    float max;
  };
  // The pointers lead into m, so the loop below fills it directly. The 1e30 limit fits a float, so
  // the narrowing cast cannot overflow.
  const Key keys[] = {{"Friction", &m.Friction, 1e30f},
                      {"Bounciness", &m.Bounciness, 1.0f},
                      {"RollingFriction", &m.RollingFriction, 1e30f},
                      {"SpinningFriction", &m.SpinningFriction, 1e30f}};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const Key* key = nullptr;
    for (const Key& k : keys)
      if (it.key() == k.name) key = &k;
    if (!key) {
      return Error{file + ": unknown key \"" + it.key() + "\"; expected Friction, Bounciness, RollingFriction or SpinningFriction"};
    }
    // is_number() first: nlohmann converts booleans to numbers without complaint.
    if (!it.value().is_number()) return Error{file + ": \"" + it.key() + "\" must be a number"};
    const double v = it.value().get<double>();
    // The negated test also refuses NaN, which v < 0.0 would let through. Bounciness 1.5 fails on
    // its max of 1.
    if (!(v >= 0.0) || v > key->max) {
      return Error{file + ": \"" + it.key() + "\" is " + it.value().dump() + "; expected a value from 0" +
                   (key->max <= 1.0f ? " to 1" : " upwards")};
    }
    *key->value = static_cast<float>(v);
  }
  return m;
}

void RegisterPhysicsMaterialLoader(Assets& assets) {
  assets.RegisterLoader<PhysicsMaterial>([](Assets& a, const std::string& path) -> Result<std::shared_ptr<PhysicsMaterial>> {
    auto text = a.ReadFile(path);
    if (!text) return Error{text.ErrorMessage()};
    auto m = ParsePhysicsMaterial(text.Value(), path);
    if (!m) return Error{m.ErrorMessage()};
    return std::make_shared<PhysicsMaterial>(m.Value());
  });
}

}  // namespace engine
