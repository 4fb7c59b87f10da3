/*
 * Holds a material's named values, keywords, tags and switched-off passes in small lists searched
 * from the front, and builds materials from JSON. Setters go through Put or edit their list
 * directly, and raise the version when they do; getters fall back to a neutral value when a name
 * is missing. ParseMaterial starts from the constructor's defaults, applies the keys through the
 * public setters and stops at the first error, so a caller gets a complete material or none.
 */
#include "engine/render/Material.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/render/GpuBuffer.h"
#include "engine/render/Texture.h"
#include "engine/scene/Assets.h"

namespace engine {

bool Material::IsKnownShader(std::string_view name) { return name == "Lit" || name == "Unlit"; }

Material::Material(std::string shaderName) : id(NextRenderResourceId()), shader(std::move(shaderName)) {
  // Seven numbers are set below, so five more names fit before the list has to grow.
  numbers.reserve(12);
  SetColor("_BaseColor", Color(1.0f));
  SetFloat("_Surface", 0.0f);
  SetFloat("_Blend", 0.0f);
  SetFloat("_AlphaClip", 0.0f);
  SetFloat("_Cutoff", 0.5f);
  // One and Zero make the source replace the destination, which is plain opaque drawing.
  SetInt("_SrcBlend", static_cast<int32_t>(BlendFactor::One));
  SetInt("_DstBlend", static_cast<int32_t>(BlendFactor::Zero));
  SetInt("_ZWrite", 1);
}

// The copy gets an id of its own, and the version is not carried over. Textures and buffers are
// shared with the original through their pointers, while numbers, colours, keywords and tags
// become independent.
Material::Material(const Material& o)
    : Name(o.Name),
      id(NextRenderResourceId()),
      shader(o.shader),
      numbers(o.numbers),
      colors(o.colors),
      textures(o.textures),
      buffers(o.buffers),
      keywords(o.keywords),
      tags(o.tags),
      disabledPasses(o.disabledPasses),
      renderQueue(o.renderQueue) {
  // Room for what switching an instance between opaque and transparent adds (the "RenderType"
  // tag, the shadow pass switched off, a keyword), so that fading it later does not allocate.
  tags.reserve(tags.size() + 1);
  disabledPasses.reserve(disabledPasses.size() + 1);
  keywords.reserve(keywords.size() + 2);
}

// The result points into the list, so it holds only until that list changes: a Put with a new name
// may move the elements.
template <class T>
const Material::Prop<T>* Material::Find(const std::vector<Prop<T>>& props, std::string_view name) {
  for (const auto& p : props)
    if (p.name == name) return &p;
  return nullptr;
}

// Replaces the value in place or appends a new entry, which keeps a name unique within its list.
// The version goes up even when the new value equals the old one.
template <class T>
void Material::Put(std::vector<Prop<T>>& props, std::string_view name, T value) {
  ++version;
  for (auto& p : props) {
    if (p.name == name) {
      p.value = std::move(value);
      return;
    }
  }
  props.push_back({std::string(name), std::move(value)});
}

void Material::SetShader(std::string name) {
  shader = std::move(name);
  ++version;
}

void Material::SetFloat(std::string_view name, float value) { Put(numbers, name, value); }
float Material::GetFloat(std::string_view name) const {
  const auto* p = Find(numbers, name);
  return p ? p->value : 0.0f;
}
// Ints share the list of the floats, so setting one name both ways keeps the last value. Whole
// numbers are exact up to 16777216 (2^24); 16777217 comes back as 16777216.
void Material::SetInt(std::string_view name, int32_t value) { Put(numbers, name, static_cast<float>(value)); }
// Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
int32_t Material::GetInt(std::string_view name) const { return static_cast<int32_t>(std::trunc(GetFloat(name))); }
// A texture or buffer set to null still counts, because its entry exists. Keywords and tags are
// not looked at.
bool Material::HasProperty(std::string_view name) const {
  return Find(numbers, name) || Find(colors, name) || Find(textures, name) || Find(buffers, name);
}

void Material::SetColor(std::string_view name, Color value) { Put(colors, name, value); }
Color Material::GetColor(std::string_view name) const {
  const auto* p = Find(colors, name);
  // All four channels are 0, so a missing colour is also fully transparent.
  return p ? p->value : Color(0.0f);
}

void Material::SetTexture(std::string_view name, std::shared_ptr<Texture> texture) { Put(textures, name, std::move(texture)); }
Texture* Material::GetTexture(std::string_view name) const {
  const auto* p = Find(textures, name);
  return p ? p->value.get() : nullptr;
}
const std::shared_ptr<Texture>& Material::MainTexture() const {
  // The function returns a reference, so the missing case needs an object that outlives the call.
  // A reference to a found entry holds only until the texture list changes.
  static const std::shared_ptr<Texture> none;
  const auto* p = Find(textures, "_BaseMap");
  return p ? p->value : none;
}

void Material::SetBuffer(std::string_view name, std::shared_ptr<GpuBuffer> buffer) { Put(buffers, name, std::move(buffer)); }
GpuBuffer* Material::GetBuffer(std::string_view name) const {
  const auto* p = Find(buffers, name);
  return p ? p->value.get() : nullptr;
}

void Material::EnableKeyword(std::string_view keyword) {
  // Enabling a keyword twice leaves both the list and the version alone.
  if (IsKeywordEnabled(keyword)) return;
  keywords.emplace_back(keyword);
  ++version;
}
void Material::DisableKeyword(std::string_view keyword) {
  auto it = std::find(keywords.begin(), keywords.end(), keyword);
  if (it == keywords.end()) return;
  keywords.erase(it);
  ++version;
}
bool Material::IsKeywordEnabled(std::string_view keyword) const {
  return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

void Material::SetOverrideTag(std::string_view tag, std::string_view value) { Put(tags, tag, std::string(value)); }
const std::string& Material::GetTag(std::string_view tag) const {
  static const std::string empty;
  const auto* p = Find(tags, tag);
  return p ? p->value : empty;
}

void Material::SetRenderQueue(int queue) {
  // -1 leaves the choice to EffectiveRenderQueue. Out-of-range values are clamped: -7 becomes -1
  // and 6000 becomes 5000.
  renderQueue = queue < -1 ? -1 : std::min(queue, 5000);
  ++version;
}

// An explicit queue wins, 0 included. Otherwise _Surface is tested before the keyword, so a
// material with _Surface at 1 and _ALPHATEST_ON enabled gets the Transparent queue.
int Material::EffectiveRenderQueue() const {
  if (renderQueue >= 0) return renderQueue;
  if (GetFloat("_Surface") == 1.0f) return RenderQueue::Transparent;
  if (IsKeywordEnabled("_ALPHATEST_ON")) return RenderQueue::AlphaTest;
  return RenderQueue::Geometry;
}

// Only switched-off passes are listed, so a pass name never mentioned counts as enabled. Unlike
// the keyword setters, this raises the version even when nothing changes.
void Material::SetShaderPassEnabled(std::string_view pass, bool enabled) {
  auto it = std::find(disabledPasses.begin(), disabledPasses.end(), pass);
  if (enabled && it != disabledPasses.end()) disabledPasses.erase(it);
  if (!enabled && it == disabledPasses.end()) disabledPasses.emplace_back(pass);
  ++version;
}
bool Material::GetShaderPassEnabled(std::string_view pass) const {
  return std::find(disabledPasses.begin(), disabledPasses.end(), pass) == disabledPasses.end();
}

// ---- the material file ----

namespace {

using nlohmann::json;

// Turns JSON values into colours and textures for ParseMaterial, with errors that name the file
// and the key. It refers to the file name without copying it, so that string must outlive the
// reader.
struct Reader {
  const std::string& file;
  Assets* assets;

  Error Fail(const std::string& key, const std::string& what) const { return Error{file + ": \"" + key + "\": " + what}; }

  Result<Color> ReadColor(const std::string& key, const json& v) const {
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      const bool shapeOk = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                           std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      if (!shapeOk) return Fail(key, "is " + v.dump() + "; expected a colour \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]");
      Color c(1.0f);
      // Here i + 1 skips the '#', and i / 2 is the channel. "#ff8000" runs i = 0, 2, 4 and gives
      // 1, 0.502, 0 with alpha left at 1; with nine characters i = 6 fills alpha as well.
      for (size_t i = 0; i + 1 < s.size(); i += 2) c[static_cast<int>(i / 2)] = std::stoi(s.substr(i + 1, 2), nullptr, 16) / 255.0f;
      return c;
    }
    if (v.is_array() && (v.size() == 3 || v.size() == 4) &&
        std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_number(); })) {
      Color c(1.0f);
      // Three numbers leave alpha at 1. Values are not clamped, so [2, 2, 2] is kept as it stands.
      for (size_t i = 0; i < v.size(); ++i) c[static_cast<int>(i)] = v[i].get<float>();
      return c;
    }
    return Fail(key, "is " + v.dump() + "; expected a colour [r, g, b] or [r, g, b, a] (0 to 1) or \"#rrggbb\"");
  }

  Result<std::shared_ptr<Texture>> ReadTexture(const std::string& key, const json& v) const {
    // Tested before `assets`, so null is accepted even without an assets folder. The caller then
    // stores an entry with no texture.
    if (v.is_null()) return std::shared_ptr<Texture>();
    if (!v.is_string()) return Fail(key, "is " + v.dump() + "; expected the asset path of a texture");
    if (!assets) return Fail(key, "names a texture, but no assets folder is available to load it from");
    auto t = assets->Load<Texture>(v.get<std::string>());
    if (!t) return Fail(key, "cannot load the texture: " + t.ErrorMessage());
    return t.Value();
  }

  // Calls fn with the place, name and value of each entry and stops at the first error. The place
  // is a dotted path for messages: entry "_Cutoff" of "floats" gives "floats._Cutoff".
  template <class F>
  Result<void> ForEachEntry(const json& doc, const char* key, F&& fn) const {
    // The key must exist, because operator[] on a const json cannot insert a missing one; callers
    // pass the key they are visiting.
    const json& obj = doc[key];
    if (!obj.is_object()) return Fail(key, "is " + obj.dump() + "; expected an object of names and values");
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (auto r = fn(std::string(key) + "." + it.key(), it.key(), it.value()); !r) return r;
    return {};
  }
};

}  // namespace

Result<std::shared_ptr<Material>> ParseMaterial(std::string_view text, std::string_view where, Assets* assets) {
  const std::string file(where);
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return Error{file + ": is not valid JSON: " + e.what()};
  }
  if (!doc.is_object()) return Error{file + ": expected a JSON object (a material: shader, color, texture, ...)"};
  Reader rd{file, assets};
  auto m = std::make_shared<Material>();
  m->Name = file;

  // nlohmann's default object is sorted by key, so the order in the file does not matter. "ints"
  // is applied after "floats" and "textures" after "texture", so the later one wins where both set
  // the same name.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    Result<void> r;
    if (key == "shader") {
      if (!v.is_string() || !Material::IsKnownShader(v.get<std::string>()))
        return rd.Fail(key, "is " + v.dump() + "; expected \"Lit\" or \"Unlit\"");
      m->SetShader(v.get<std::string>());
    } else if (key == "color") {
      auto c = rd.ReadColor(key, v);
      if (!c) return Error{c.ErrorMessage()};
      m->SetColor(c.Value());
    } else if (key == "texture") {
      auto t = rd.ReadTexture(key, v);
      if (!t) return Error{t.ErrorMessage()};
      m->SetTexture("_BaseMap", t.Value());
    } else if (key == "floats" || key == "ints") {
      const bool ints = key == "ints";
      r = rd.ForEachEntry(doc, key.c_str(), [&](const std::string& place, const std::string& name, const json& x) -> Result<void> {
        // is_number first: nlohmann turns booleans into numbers without complaint.
        if (!x.is_number() || (ints && !x.is_number_integer()))
          return rd.Fail(place, "is " + x.dump() + (ints ? "; expected a whole number" : "; expected a number"));
        // Serves "ints" as well, since both kinds are stored as floats.
        m->SetFloat(name, x.get<float>());
        return {};
      });
    } else if (key == "colors") {
      r = rd.ForEachEntry(doc, "colors", [&](const std::string& place, const std::string& name, const json& x) -> Result<void> {
        auto c = rd.ReadColor(place, x);
        if (!c) return Error{c.ErrorMessage()};
        m->SetColor(name, c.Value());
        return {};
      });
    } else if (key == "textures") {
      r = rd.ForEachEntry(doc, "textures", [&](const std::string& place, const std::string& name, const json& x) -> Result<void> {
        auto t = rd.ReadTexture(place, x);
        if (!t) return Error{t.ErrorMessage()};
        m->SetTexture(name, t.Value());
        return {};
      });
    } else if (key == "keywords") {
      if (!v.is_array() || !std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_string(); }))
        return rd.Fail(key, "is " + v.dump() + "; expected an array of keyword names");
      for (const json& x : v) m->EnableKeyword(x.get<std::string>());
    } else if (key == "tags") {
      r = rd.ForEachEntry(doc, "tags", [&](const std::string& place, const std::string& name, const json& x) -> Result<void> {
        if (!x.is_string()) return rd.Fail(place, "is " + x.dump() + "; expected a text");
        m->SetOverrideTag(name, x.get<std::string>());
        return {};
      });
    } else if (key == "queue") {
      // Compared as 64-bit before the conversion to int, so 4294967296 is refused instead of being
      // cut down to 0.
      if (!v.is_number_integer() || v.get<int64_t>() < -1 || v.get<int64_t>() > 5000)
        return rd.Fail(key, "is " + v.dump() + "; expected a whole number from -1 (the shader's own queue) to 5000");
      m->SetRenderQueue(v.get<int>());
    } else if (key == "passes") {
      r = rd.ForEachEntry(doc, "passes", [&](const std::string& place, const std::string& name, const json& x) -> Result<void> {
        if (!x.is_boolean()) return rd.Fail(place, "is " + x.dump() + "; expected true or false");
        m->SetShaderPassEnabled(name, x.get<bool>());
        return {};
      });
    } else {
      return Error{file + ": unknown key \"" + key +
                   "\"; expected shader, color, texture, floats, ints, colors, textures, keywords, tags, queue or passes"};
    }
    // Errors from the ForEachEntry branches arrive here; the other branches return their own and
    // leave r a success.
    if (!r) return Error{r.ErrorMessage()};
  }
  return m;
}

// The asset path becomes the material's Name and the prefix of parse errors. Textures named in the
// file are loaded through the same `assets`.
Result<std::shared_ptr<Material>> LoadMaterial(Assets& assets, const std::string& assetPath) {
  auto text = assets.ReadFile(assetPath);
  if (!text) return Error{text.ErrorMessage()};
  return ParseMaterial(text.Value(), assetPath, &assets);
}

}  // namespace engine
