/*
 * Turns scene and template JSON files into staged object trees in the World. A FileLoader handles
 * one file: it parses and checks it, creates the objects and fills component fields through their
 * Reflect descriptors, then connects the references and lets the components validate themselves.
 * When a step fails, the staged roots are discarded and the message is passed on as an Error.
 * Templates load recursively and are cached in the World. Scenes replace the current one either at
 * once, in LoadScene, or in small steps at frame ends, through SceneLoadSystem.
 */
#include "engine/scene/SceneFile.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/scene/Assets.h"
#include "engine/scene/ComponentRegistry.h"

namespace engine {
namespace {

using json = nlohmann::json;

// Words a JSON value for the "got ..." part of an error. Strings and numbers appear in full, while
// an array gives just its length: [1, 2] becomes "an array of 2".
std::string Describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("the boolean ") + (v.get<bool>() ? "true" : "false");
    case json::value_t::string: return "the string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "the number " + v.dump();
    case json::value_t::array: return "an array of " + std::to_string(v.size());
    case json::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

// Owns its list because loading nests: a record field collects its own fields while the loop over
// the outer component's fields is still using the outer list.
struct Collector final : FieldVisitor {
  std::vector<FieldDesc> fields;
  void Visit(const FieldDesc& f) override { fields.push_back(f); }
};

const char* KindName(FieldKind k) {
  switch (k) {
    case FieldKind::Bool: return "true or false";
    case FieldKind::Int: return "a whole number";
    case FieldKind::UInt64: return "a whole number of 0 or more";
    case FieldKind::Float: return "a number";
    case FieldKind::String: return "a string";
    case FieldKind::Vec2: return "an array of 2 numbers";
    case FieldKind::Vec3: return "an array of 3 numbers";
    case FieldKind::Vec4: return "an array of 4 numbers or a colour \"#rrggbb[aa]\"";
    case FieldKind::Quat: return "an array of 4 numbers (x, y, z, w) or {\"euler\": [x, y, z]}";
    case FieldKind::Curve: return "an array of keys [time, value(, inTangent, outTangent)]";
    case FieldKind::Enum: return "the name of a value";
    case FieldKind::LayerMask: return "a layer name or an array of layer names";
    case FieldKind::ObjectRef: return "a reference {\"ref\": path} or {\"template\": file}";
    case FieldKind::ComponentRef: return "a reference {\"ref\": path, \"component\": type} or {\"template\": file}";
    case FieldKind::Asset: return "an asset path";
    case FieldKind::Array: return "an array";
    case FieldKind::Record: return "an object";
  }
  // Reached just for a value outside the enumeration. With no default case, compilers can warn
  // when a new FieldKind has no text above.
  return "a value";
}

// A JSON number as a float. JSON numbers are doubles: 1e300 is one, and as a float it would be
// infinite (and NaN after the first product with 0).
bool ToFloat(const json& v, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // The negated comparison also refuses NaN, for which <= is false. On failure out keeps its old
  // value.
  if (!(std::abs(d) <= static_cast<double>(kFloatMax))) return false;
  out = static_cast<float>(d);
  return true;
}

// The array must have exactly n elements. Elements before a bad one are already written when this
// returns false, so a caller must not go on to use out.
bool ParseFloats(const json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (!ToFloat(v[i], out[i])) return false;
  return true;
}

// Deeper trees are refused: each level of "children" is a level of recursion in loading (and in
// every walk of the tree later), and 10,000 levels overflowed the stack. The game's deepest file
// has 7.
constexpr int kMaxObjectDepth = 100;
// A scale of 0 cannot be undone: the world-to-local matrix below it is NaN, and with it the
// position of a course's ball spawned there. The game's smallest scale is 0.001.
constexpr float kMinScale = 1e-6f;
constexpr float kMaxScale = 1e6f;
// A quaternion of length 0 has no direction; normalised, it is NaN.
constexpr const char* kZeroQuaternion = "is all zeros, which is no rotation; the identity is [0, 0, 0, 1]";
// Compares the squared length, so 1e-12 stands for a length of 1e-6. [0, 0, 0, 2] passes, and the
// callers then normalise it to [0, 0, 0, 1].
bool IsRotation(const float* q) { return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] > 1e-12f; }

// Why a value meant as numbers is refused when the reason is its size: the first number in it (or
// its elements, or a {"euler": [...]}) beyond a float. Empty when there is none.
std::string FloatRangeProblem(const json& v) {
  if (v.is_number()) {
    float f;
    return ToFloat(v, f) ? std::string()
                         : "the number " + v.dump() + " is beyond the range of a single-precision number (about ±3.4e38)";
  }
  if (v.is_object() && v.contains("euler")) return FloatRangeProblem(v["euler"]);
  // Tests the numbers directly in the array and does not descend into nested arrays. For [1,
  // 1e300, 2] the text names 1e300.
  if (v.is_array())
    for (const json& e : v)
      if (e.is_number())
        if (std::string p = FloatRangeProblem(e); !p.empty()) return p;
  return {};
}

// Takes "#rrggbb" or "#rrggbbaa" in either letter case. "#ff8000" gives x = 255/255 = 1, y =
// 128/255, about 0.502, z = 0 and w = 1. Some parts of out may be written before a bad digit is
// found, so SetValue passes a temporary.
bool ParseColor(const std::string& s, Vec4& out) {
  if (s.size() != 7 && s.size() != 9) return false;
  if (s[0] != '#') return false;
  // Reads the two hex digits at i and i + 1; the length check above keeps both inside the string.
  auto hex = [&](size_t i, float& c) {
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      char ch = s[k];
      int d = (ch >= '0' && ch <= '9')   ? ch - '0'
              : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
              : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                         : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    c = value / 255.0f;
    return true;
  };
  // Opaque unless the string has an alpha pair: with 7 characters the last hex call below is
  // skipped.
  out.w = 1.0f;
  return hex(1, out.x) && hex(3, out.y) && hex(5, out.z) && (s.size() == 7 || hex(7, out.w));
}

// A reference field met while building, kept until the objects exist because it may name one
// further down the file. ptr is the field's own address inside its component, so that storage has
// to stay in place until ResolveAll writes to it. where is the finished error prefix, since the
// path to the field is no longer known by then.
struct PendingRef {
  FieldKind kind;
  void* ptr;
  const void* meta;
  json value;
  std::string where;
};

// Declared ahead because the two call each other: FileLoader loads the templates its file names,
// and each template is read by a FileLoader of its own.
Result<SceneObject*> LoadTemplateImpl(World& world, const std::string& assetPath, std::vector<std::string>& stack);

// Builds the objects of one file as staged objects, then resolves its references.
class FileLoader {
 public:
  // The stack is kept by reference and shared with nested template loads, so it must outlive the
  // loader.
  FileLoader(World& w, std::string path, bool templateFile, std::vector<std::string>& stack)
      : world(w), file(std::move(path)), isTemplate(templateFile), loadingStack(stack) {}

  // Set when a step returns false; the loading functions turn it into their Error.
  std::string error;
  // Top-level staged objects, listed as soon as they are made so that Discard reaches a half-built
  // tree too. After a successful load they are cached as a template or handed on for activation.
  std::vector<SceneObject*> roots;
  // Kept after parsing because the build reads from it, over many frames in an asynchronous load,
  // and ApplySettings reads it last.
  json doc;

  // Reads the file and checks its outer form. No object is created yet, so a failure here leaves
  // no roots to discard.
  bool Parse() {
    Assets* assets = world.GetAssets();
    if (!assets) return Fail("", "no assets folder is set up");
    auto text = assets->ReadFile(file);
    if (!text) {
      error = text.ErrorMessage();
      return false;
    }
    try {
      doc = json::parse(text.Value());
    } catch (const json::exception& e) {
      // The library's text begins with a tag such as [json.exception.parse_error.101]. Cutting at
      // "parse error" drops the tag and keeps the position; if the phrase is absent, the whole
      // text is used.
      std::string what = e.what();
      auto pos = what.find("parse error");
      return Fail("", "is not valid JSON: " + (pos == std::string::npos ? what : what.substr(pos)));
    }
    if (!doc.is_object()) return Fail("", "expected a JSON object at the top");
    if (isTemplate && !doc.contains("object")) return Fail("", "a template file needs an \"object\"");
    if (!isTemplate && !doc.contains("objects")) return Fail("", "a scene file needs \"objects\" (an array)");
    // Checked before any object is built, because ApplySettings runs at the very end and has no
    // way to report a bad value.
    if (doc.contains("settings")) {
      const json& s = doc["settings"];
      if (!s.is_object()) return Fail("", "\"settings\" must be an object");
      if (s.contains("fixedTimestep") &&
          !(s["fixedTimestep"].is_number() && Time::IsFixedDeltaTime(s["fixedTimestep"].get<double>())))
        return Fail("settings", "\"fixedTimestep\" must be " + std::string(Time::kFixedDeltaTimeRange) + ", got " +
                                    Describe(s["fixedTimestep"]));
    }
    return true;
  }

  // Builds the whole file in one call. Asynchronous scene loading uses RootCount and BuildRoot to
  // do the same one root at a time.
  bool BuildAll() {
    if (isTemplate) {
      SceneObject* root = BuildObject(doc["object"], nullptr, "");
      return root != nullptr;
    }
    const json& objects = doc["objects"];
    if (!objects.is_array()) return Fail("", "\"objects\" must be an array");
    for (size_t i = 0; i < objects.size(); ++i)
      if (!BuildObject(objects[i], nullptr, "")) return false;
    return true;
  }

  size_t RootCount() const {
    return isTemplate ? 1 : (doc.contains("objects") && doc["objects"].is_array() ? doc["objects"].size() : 0);
  }
  // For scene files, with i below RootCount(): indexing a non-const JSON array past its end would
  // extend it with nulls instead of failing.
  bool BuildRoot(size_t i) { return BuildObject(doc["objects"][i], nullptr, "") != nullptr; }

  // Runs once the whole file is built, so a reference may point forwards as well as backwards. A
  // template loaded from Resolve has its own FileLoader and pending list, so this list does not
  // change during the loop.
  bool ResolveAll() {
    for (PendingRef& p : pending)
      if (!Resolve(p)) return false;
    pending.clear();
    return true;
  }

  /// Every component of the objects this file made (copies of templates in it too) checks its
  /// values as a whole (Component::Validate).
  bool ValidateAll() {
    // An explicit list takes the place of recursion. It is taken from the back: for a root with
    // children A and B, the root is checked first, then B with everything below it, then A. The
    // first failure in that order is the one reported.
    std::vector<SceneObject*> open(roots.begin(), roots.end());
    while (!open.empty()) {
      SceneObject* o = open.back();
      open.pop_back();
      for (size_t i = 0; i < o->ComponentCount(); ++i) {
        const Component* c = o->ComponentAt(i);
        if (auto r = c->Validate(); !r)
          return Fail(ObjectWhere(o->Path()) + ", component '" + std::string(c->Info().name) + "'", r.ErrorMessage());
      }
      open.insert(open.end(), o->Children().begin(), o->Children().end());
    }
    return true;
  }

  // Can follow any failed step; with no roots it does nothing. Templates that finished loading on
  // the way are not among the roots and stay cached.
  void Discard() {
    for (SceneObject* r : roots) world.DiscardStaged(*r);
    roots.clear();
  }

  // Called for scenes after every other step has succeeded, so a failed load leaves the world's
  // timestep as it was.
  void ApplySettings() {
    if (!doc.contains("settings") || !doc["settings"].is_object()) return;
    const json& s = doc["settings"];
    if (s.contains("fixedTimestep")) world.GetTime().SetFixedDeltaTime(s["fixedTimestep"].get<float>());  // checked by Parse
  }

 private:
  // Joins the parts as "file: where: message" and leaves where out when it is empty. It returns
  // false so that a caller can fail in a single return statement.
  bool Fail(const std::string& where, const std::string& message) {
    error = file + (where.empty() ? "" : ": " + where) + ": " + message;
    return false;
  }

  static std::string ObjectWhere(const std::string& path) { return "object '" + path + "'"; }

  // Builds one object and, by recursion, its children: first the object or template copy, then its
  // own properties, components, overrides and children. On failure it returns null with error set
  // and leaves the partial tree for Discard. parentPath serves error messages and the paths passed
  // further down.
  SceneObject* BuildObject(const json& j, SceneObject* parent, const std::string& parentPath, int depth = 1) {
    // Stands in for the object's path until its name has been read: "(root)" at the top, "Court/?"
    // below an object named Court.
    std::string provisional = parentPath.empty() ? std::string("(root)") : parentPath + "/?";
    // Each level of children is a level of this recursion (and of every walk of the tree later):
    // 10,000 levels overflowed the stack.
    if (depth > kMaxObjectDepth) {
      // A root has depth 1, so 100 levels are accepted and the 101st is refused. The path in the
      // message is cut to its last 200 characters, as it could be very long at this depth.
      Fail(ObjectWhere(provisional.size() > 200 ? "..." + provisional.substr(provisional.size() - 200) : provisional),
           "objects are nested deeper than " + std::to_string(kMaxObjectDepth) + " levels of \"children\"");
      return nullptr;
    }
    if (!j.is_object()) {
      Fail(ObjectWhere(provisional), "expected an object description, got " + Describe(j));
      return nullptr;
    }
    std::string name = "Object";
    if (j.contains("name")) {
      if (!j["name"].is_string()) {
        Fail(ObjectWhere(provisional), "\"name\" must be a string, got " + Describe(j["name"]));
        return nullptr;
      }
      name = j["name"].get<std::string>();
    }
    SceneObject* obj = nullptr;
    if (j.contains("template")) {
      // The template's own name is not known yet, so an entry without "name" appears as 'Object'
      // in these messages.
      std::string where = ObjectWhere(parentPath.empty() ? name : parentPath + "/" + name);
      if (!j["template"].is_string()) {
        Fail(where, "\"template\" must be a file path, got " + Describe(j["template"]));
        return nullptr;
      }
      // Handing on the same stack is what lets a template be recognised when it leads back to a
      // file that is still loading.
      auto t = LoadTemplateImpl(world, j["template"].get<std::string>(), loadingStack);
      if (!t) {
        error = file + ": " + where + ": " + t.ErrorMessage();
        return nullptr;
      }
      obj = world.InstantiateStaged(*t.Value(), parent);
      // Without a "name" key the copy keeps the name it came with. The local name must follow,
      // since the path for messages and children is made from it.
      if (!j.contains("name")) name = obj->Name();
      obj->SetName(name);
    } else {
      obj = &world.CreateStagedObject(name, parent);
    }
    // Done before the checks below can fail, because Discard starts from this list. Objects with a
    // parent are reached through it.
    if (!parent) roots.push_back(obj);
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    std::string where = ObjectWhere(path);

    // Turns a misspelt key such as "postion" into an error instead of a value that silently has no
    // effect. The message below repeats these names, so both must be changed together.
    static const std::unordered_set<std::string> known = {"name",       "template", "id",       "tag",        "layer",
                                                          "active",     "position", "rotation", "quaternion", "scale",
                                                          "components", "children", "set"};
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!known.count(it.key())) {
        Fail(
            where,
            "unknown key \"" + it.key() +
                "\" (an object takes name, template, id, tag, layer, active, position, rotation, quaternion, scale, components, children, set)");
        return nullptr;
      }
    }
    if (j.contains("id")) {
      if (!j["id"].is_string()) return Failed(where, "\"id\" must be a string");
      std::string id = j["id"].get<std::string>();
      // Objects and components share one set of ids, because a "#id" reference does not say which
      // of the two it means.
      if (ids.count(id) || componentIds.count(id)) return Failed(where, "the id \"" + id + "\" is used twice in this file");
      ids[id] = obj;
    }
    if (j.contains("tag")) {
      if (!j["tag"].is_string()) return Failed(where, "\"tag\" must be a string");
      obj->SetTag(j["tag"].get<std::string>());
    }
    if (j.contains("layer")) {
      if (!j["layer"].is_string()) return Failed(where, "\"layer\" must be a layer name");
      int layer = world.GetLayers().NameToLayer(j["layer"].get<std::string>());
      if (layer < 0) return Failed(where, "unknown layer \"" + j["layer"].get<std::string>() + "\"");
      obj->SetLayer(layer);
    }
    if (j.contains("active")) {
      if (!j["active"].is_boolean()) return Failed(where, "\"active\" must be true or false");
      obj->SetActive(j["active"].get<bool>());
    }
    // Scratch space shared by the transform keys; each one fills the entries it needs before
    // reading them.
    float f[4];
    // The message for a transform value: its size when that is the fault, else its form.
    auto transformFault = [&](const char* key, const std::string& form) {
      std::string message = std::string("\"") + key + "\"";
      const std::string range = FloatRangeProblem(j[key]);
      message.append(range.empty() ? " " : ": ").append(range.empty() ? form : range);
      return Failed(where, message);
    };
    if (j.contains("position")) {
      if (!ParseFloats(j["position"], f, 3)) return transformFault("position", "must be an array of 3 numbers");
      obj->SetLocalPosition({f[0], f[1], f[2]});
    }
    if (j.contains("rotation")) {
      if (!ParseFloats(j["rotation"], f, 3)) return transformFault("rotation", "must be an array of 3 Euler angles in degrees");
      obj->SetLocalRotation(FromEuler({f[0], f[1], f[2]}));
    }
    // Handled after "rotation", so it wins when an object gives both.
    if (j.contains("quaternion")) {
      if (!ParseFloats(j["quaternion"], f, 4)) return transformFault("quaternion", "must be an array of 4 numbers (x, y, z, w)");
      if (!IsRotation(f)) return Failed(where, "\"quaternion\" " + std::string(kZeroQuaternion));
      obj->SetLocalRotation(glm::normalize(MakeQuat(f[0], f[1], f[2], f[3])));
    }
    if (j.contains("scale")) {
      // A single number scales evenly: 2 becomes (2, 2, 2). A number too large for a float fails
      // here and again in ParseFloats, and transformFault then reports its size.
      if (j["scale"].is_number() && ToFloat(j["scale"], f[0])) {
        f[1] = f[2] = f[0];
      } else if (!ParseFloats(j["scale"], f, 3)) {
        return transformFault("scale", "must be a number or an array of 3 numbers");
      }
      // A scale of 0 cannot be undone: the world-to-local matrix of everything below it, a
      // course's ball spawned there included, is NaN.
      for (int i = 0; i < 3; ++i)
        if (!(std::abs(f[i]) >= kMinScale && std::abs(f[i]) <= kMaxScale))
          return Failed(where, "\"scale\" " + j["scale"].dump() + " is out of range: each part must be from " +
                                   FormatFloat(kMinScale) + " to " + FormatFloat(kMaxScale) + ", or the same below 0");
      // The limits apply to absolute values, so a negative part such as -1 gets this far while 0
      // does not.
      obj->SetLocalScale({f[0], f[1], f[2]});
    }
    if (j.contains("components")) {
      const json& comps = j["components"];
      if (!comps.is_array()) return Failed(where, "\"components\" must be an array");
      for (const json& c : comps)
        if (!BuildComponent(*obj, c, where)) return nullptr;
    }
    // Comes after "components" and before "children", so an override can reach what the template
    // brought and what this entry added. Objects listed under "children" in the same entry do not
    // exist yet and cannot be found.
    if (j.contains("set")) {
      const json& set = j["set"];
      if (!set.is_object()) return Failed(where, "\"set\" must be an object of \"[child/path:]Component\": {fields}");
      for (auto it = set.begin(); it != set.end(); ++it)
        if (!ApplyOverride(*obj, it.key(), it.value(), where, path)) return nullptr;
    }
    if (j.contains("children")) {
      const json& children = j["children"];
      if (!children.is_array()) return Failed(where, "\"children\" must be an array");
      for (const json& c : children)
        if (!BuildObject(c, obj, path, depth + 1)) return nullptr;
    }
    return obj;
  }

  // Fail for functions that return an object: reports the error and gives null.
  SceneObject* Failed(const std::string& where, const std::string& message) {
    Fail(where, message);
    return nullptr;
  }

  bool BuildComponent(SceneObject& obj, const json& c, const std::string& where) {
    if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
      return Fail(where, "each component needs a \"type\" naming the component");
    std::string type = c["type"].get<std::string>();
    const ComponentInfo* info = ComponentRegistry::Global().Find(type);
    // A type that is registered without a create function is refused with the same message as an
    // unknown one.
    if (!info || !info->create) return Fail(where, "unknown component type \"" + type + "\"");
    std::unique_ptr<Component> comp = info->create();
    // The component joins its object before its fields are read. A failure below then leaves it to
    // be discarded with the object, and field addresses stored in pending belong to the component
    // that stays.
    Component& ref = obj.AddComponent(std::move(comp));
    std::string cwhere = where + ", component '" + type + "'";
    if (c.contains("enabled")) {
      if (!c["enabled"].is_boolean()) return Fail(cwhere, "\"enabled\" must be true or false");
      ref.SetEnabled(c["enabled"].get<bool>());
    }
    if (c.contains("id")) {
      if (!c["id"].is_string()) return Fail(cwhere, "\"id\" must be a string");
      std::string id = c["id"].get<std::string>();
      if (ids.count(id) || componentIds.count(id)) return Fail(cwhere, "the id \"" + id + "\" is used twice in this file");
      componentIds[id] = &ref;
    }
    return ApplyFields(ref, c, cwhere, type);
  }

  // Changes fields of a component that is already present. A key such as "Net/Post:Collider" is
  // split at its last colon into the child path "Net/Post" and the type "Collider"; without a
  // colon the object itself is meant.
  bool ApplyOverride(SceneObject& obj, const std::string& key, const json& fields, const std::string& where,
                     const std::string& path) {
    std::string childPath, type = key;
    if (auto colon = key.rfind(':'); colon != std::string::npos) {
      childPath = key.substr(0, colon);
      type = key.substr(colon + 1);
    }
    SceneObject* target = childPath.empty() ? &obj : obj.Find(childPath);
    if (!target) return Fail(where, "\"set\": no child \"" + childPath + "\"");
    Component* comp = nullptr;
    // Takes the first component of that type, so a second one of the same type on the object is
    // out of reach for "set".
    for (size_t i = 0; i < target->ComponentCount(); ++i) {
      if (target->ComponentAt(i)->Info().name == type) {
        comp = target->ComponentAt(i);
        break;
      }
    }
    std::string owner = childPath.empty() ? path : path + "/" + childPath;
    if (!comp) return Fail(ObjectWhere(owner), "\"set\": the object has no component \"" + type + "\"");
    if (!fields.is_object())
      return Fail(ObjectWhere(owner) + ", component '" + type + "'", "\"set\" values must be objects of fields");
    return ApplyFields(*comp, fields, ObjectWhere(owner) + ", component '" + type + "'", type);
  }

  bool ApplyFields(Component& c, const json& j, const std::string& where, const std::string& type) {
    Collector col;
    c.Reflect(col);
    return ApplyFieldList(col.fields, j, where, "component '" + type + "'");
  }

  // Sets the fields named in j and leaves the rest as they are, whether from the constructor or
  // from a template copy. It serves components and records alike; j must be an object. ownerName
  // is used in the message for an unknown field.
  bool ApplyFieldList(const std::vector<FieldDesc>& fields, const json& j, const std::string& where, const std::string& ownerName) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      // BuildComponent reads these keys itself, so they are not looked up as fields. An authored
      // field with one of these names would be skipped as well.
      if (key == "type" || key == "enabled" || key == "id") continue;
      auto f = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc& d) { return d.name == key; });
      if (f == fields.end()) {
        std::string names;
        for (const auto& d : fields) names += (names.empty() ? "" : ", ") + std::string(d.name);
        return Fail(where, ownerName + " has no field '" + key + "'" + (names.empty() ? "" : " (fields: " + names + ")"));
      }
      if (!SetValue(f->kind, f->meta, f->ptr, it.value(), where + ", field '" + key + "'")) return false;
    }
    return true;
  }

  // Picks the more helpful message for a refused value. A number beyond a float is reported by its
  // size, except for whole-number fields, where 1e300 has the wrong form and the float range would
  // mislead.
  bool Expected(const std::string& where, FieldKind kind, const json& v) {
    if (std::string range = FloatRangeProblem(v); !range.empty() && kind != FieldKind::Int && kind != FieldKind::UInt64)
      return Fail(where, range);
    return Fail(where, std::string("expected ") + KindName(kind) + ", got " + Describe(v));
  }

  // Converts v to the type kind stands for and writes it at ptr; kind, meta and ptr must come from
  // the same descriptor. Arrays and records recurse, with where growing to something like "field
  // 'Points'[2]". Non-null references are queued in pending instead of being written.
  bool SetValue(FieldKind kind, const void* meta, void* ptr, const json& v, const std::string& where) {
    switch (kind) {
      case FieldKind::Bool:
        if (!v.is_boolean()) return Expected(where, kind, v);
        *static_cast<bool*>(ptr) = v.get<bool>();
        return true;
      case FieldKind::Int: {
        // A value written as 3.0 is floating point to the JSON library and is refused, even though
        // it is whole.
        if (!v.is_number_integer()) return Expected(where, kind, v);
        // An unsigned number read as a signed one wraps: 18446744073709551615 would be -1.
        const bool inRange = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                                    : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX;
        if (!inRange)
          return Fail(where, "the number " + v.dump() + " is out of range (a whole number from -2147483648 to 2147483647)");
        *static_cast<int32_t*>(ptr) = static_cast<int32_t>(v.get<int64_t>());
        return true;
      }
      case FieldKind::UInt64:
        // The parser stores non-negative whole numbers as unsigned; the second test accepts one
        // held as signed. -1 fails both.
        if (v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0)) {
          *static_cast<uint64_t*>(ptr) = v.get<uint64_t>();
          return true;
        }
        return Expected(where, kind, v);
      case FieldKind::Float:
        if (!ToFloat(v, *static_cast<float*>(ptr))) return Expected(where, kind, v);
        return true;
      case FieldKind::String:
        if (!v.is_string()) return Expected(where, kind, v);
        *static_cast<std::string*>(ptr) = v.get<std::string>();
        return true;
      case FieldKind::Vec2:
        // Writing through the address of x relies on the vector's parts lying next to each other
        // as floats. The same holds for Vec3 and Vec4 below.
        if (!ParseFloats(v, &static_cast<Vec2*>(ptr)->x, 2)) return Expected(where, kind, v);
        return true;
      case FieldKind::Vec3:
        if (!ParseFloats(v, &static_cast<Vec3*>(ptr)->x, 3)) return Expected(where, kind, v);
        return true;
      case FieldKind::Vec4: {
        // Keeps a half-read colour out of the field. A string that is no colour goes on to
        // ParseFloats, which refuses it because it is not an array.
        Vec4 c;
        if (v.is_string() && ParseColor(v.get<std::string>(), c)) {
          *static_cast<Vec4*>(ptr) = c;
          return true;
        }
        if (!ParseFloats(v, &static_cast<Vec4*>(ptr)->x, 4)) return Expected(where, kind, v);
        return true;
      }
      case FieldKind::Quat: {
        float f[4];
        // When the angles are malformed, control falls to the four-number form, which refuses any
        // object, so the error is raised in one place.
        if (v.is_object() && v.contains("euler") && ParseFloats(v["euler"], f, 3)) {
          *static_cast<Quat*>(ptr) = FromEuler({f[0], f[1], f[2]});
          return true;
        }
        if (!ParseFloats(v, f, 4)) return Expected(where, kind, v);
        if (!IsRotation(f)) return Fail(where, kZeroQuaternion);
        *static_cast<Quat*>(ptr) = glm::normalize(MakeQuat(f[0], f[1], f[2], f[3]));
        return true;
      }
      case FieldKind::Curve: {
        if (!v.is_array()) return Expected(where, kind, v);
        std::vector<CurveKey> keys;
        for (const json& k : v) {
          // Tangents that are not given stay 0: [1, 5] becomes the key (1, 5, 0, 0). A key of
          // three numbers is refused.
          float f[4] = {0, 0, 0, 0};
          bool ok = k.is_array() && (k.size() == 2 || k.size() == 4);
          for (size_t i = 0; ok && i < k.size(); ++i) ok = ToFloat(k[i], f[i]);
          if (!ok) {
            const std::string range = FloatRangeProblem(k);
            return Fail(where,
                        range.empty()
                            ? "each curve key must be [time, value] or [time, value, inTangent, outTangent], got " + Describe(k)
                            : range);
          }
          keys.push_back({f[0], f[1], f[2], f[3]});
        }
        static_cast<AnimationCurve*>(ptr)->SetKeys(std::move(keys));
        return true;
      }
      case FieldKind::Enum: {
        auto* m = static_cast<const EnumMeta*>(meta);
        if (v.is_string()) {
          std::string s = v.get<std::string>();
          // A name's position in the list is its value, so the last of three names is stored as 2.
          for (size_t i = 0; i < m->names.size(); ++i) {
            if (m->names[i] == s) {
              *static_cast<int32_t*>(ptr) = static_cast<int32_t>(i);
              return true;
            }
          }
        } else if (v.is_number_integer()) {
          // An unsigned number too large for long long turns negative here and is then refused by
          // the x >= 0 test.
          long long x = v.get<long long>();
          if (x >= 0 && x < static_cast<long long>(m->names.size())) {
            *static_cast<int32_t*>(ptr) = static_cast<int32_t>(x);
            return true;
          }
        }
        std::string names;
        for (auto n : m->names) names += (names.empty() ? "" : ", ") + std::string(n);
        return Fail(where, "expected one of " + names + " (" + std::string(m->typeName) + "), got " + Describe(v));
      }
      case FieldKind::LayerMask: {
        LayerMask mask;
        // Adds one name to the mask and returns false if the layer is unknown. Layers 3 and 5
        // together give 8 | 32 = 40. "Nothing" adds no bit and does not clear bits set by other
        // names in the array.
        auto add = [&](const json& n) {
          if (!n.is_string()) return false;
          std::string s = n.get<std::string>();
          if (s == "Everything") {
            mask = LayerMask::All();
            return true;
          }
          if (s == "Nothing") return true;
          int l = world.GetLayers().NameToLayer(s);
          if (l < 0) return false;
          mask.Bits |= 1u << l;
          return true;
        };
        // A plain number is taken as the bits themselves: 5 selects layers 0 and 2. Negative and
        // fractional numbers end in the Expected call below.
        if (v.is_number_unsigned()) {
          if (v.get<uint64_t>() > UINT32_MAX) return Fail(where, "the number " + v.dump() + " has more than 32 layer bits");
          mask.Bits = v.get<uint32_t>();
        } else if (v.is_string()) {
          if (!add(v)) return Fail(where, "unknown layer " + v.dump());
        } else if (v.is_array()) {
          for (const json& n : v)
            if (!add(n)) return Fail(where, "unknown layer " + n.dump());
        } else {
          return Expected(where, kind, v);
        }
        *static_cast<LayerMask*>(ptr) = mask;
        return true;
      }
      case FieldKind::ObjectRef:
      case FieldKind::ComponentRef:
        if (v.is_null()) {
          if (kind == FieldKind::ObjectRef) static_cast<ObjectRef*>(ptr)->Reset();
          else static_cast<ComponentRefBase*>(ptr)->Reset();
          return true;
        }
        if (!v.is_object() && !v.is_string()) return Expected(where, kind, v);
        // The JSON value is copied and the field left alone for now, because the object it names
        // may not have been built yet.
        pending.push_back({kind, ptr, meta, v, where});
        return true;
      case FieldKind::Asset: {
        auto* m = static_cast<const AssetMeta*>(meta);
        AssetRefAccess a = m->access(ptr);
        if (v.is_null()) {
          // Path and pointer are cleared together, as the path says where the asset came from.
          a.path->clear();
          a.set(ptr, nullptr);
          return true;
        }
        if (!v.is_string()) return Expected(where, kind, v);
        std::string p = v.get<std::string>();
        // The asset's type index selects what to load, as the static type is not known here. Parse
        // has already failed if the world has no assets, so the pointer is not tested again.
        auto r = world.GetAssets()->Load(m->type, p);
        if (!r) return Fail(where, "cannot load " + std::string(m->typeName) + " \"" + p + "\": " + r.ErrorMessage());
        *a.path = p;
        a.set(ptr, r.Value());
        return true;
      }
      case FieldKind::Array: {
        auto* m = static_cast<const ArrayMeta*>(meta);
        if (!v.is_array()) return Expected(where, kind, v);
        // Sized before any element is read: a reference element leaves its address in pending, and
        // growing the vector between elements would move the earlier ones.
        m->resize(ptr, v.size());
        for (size_t i = 0; i < v.size(); ++i)
          if (!SetValue(m->elementKind, m->elementMeta, m->element(ptr, i), v[i], where + "[" + std::to_string(i) + "]"))
            return false;
        return true;
      }
      case FieldKind::Record: {
        auto* m = static_cast<const RecordMeta*>(meta);
        if (!v.is_object()) return Expected(where, kind, v);
        // Reflecting the record at ptr yields descriptors with addresses inside that very record,
        // so the list can be applied just like a component's.
        Collector col;
        m->reflect(ptr, col);
        return ApplyFieldList(col.fields, v, where, "a " + std::string(m->typeName));
      }
    }
    return Fail(where, "unsupported field");
  }

  // In a template, paths start below the root, so "Net/Post" does not include the root's name, and
  // "" or "." is the root itself. In a scene, the first part names a root: "Court/Net/Post" looks
  // for "Net/Post" under Court.
  SceneObject* FindByPath(const std::string& path) const {
    if (isTemplate) {
      if (roots.empty()) return nullptr;
      if (path.empty() || path == ".") return roots[0];
      return roots[0]->Find(path);
    }
    size_t slash = path.find('/');
    std::string first = path.substr(0, slash);
    // Root names may repeat. A root that lacks the rest of the path is passed over and the next
    // one with the same name is tried.
    for (SceneObject* r : roots) {
      if (r->Name() != first) continue;
      if (slash == std::string::npos) return r;
      if (SceneObject* f = r->Find(path.substr(slash + 1))) return f;
    }
    return nullptr;
  }

  // Fills one waiting reference in two parts. The first finds either an object, in target, or a
  // component by its id, in direct; past that point exactly one of them is set. The second writes
  // the object handle, or picks a component that suits the field.
  bool Resolve(PendingRef& p) {
    const json& v = p.value;
    SceneObject* target = nullptr;
    Component* direct = nullptr;
    std::string describe;
    std::string componentName;
    if (v.is_string() || v.contains("ref")) {
      const json& r = v.is_string() ? v : v["ref"];
      if (!r.is_string()) return Fail(p.where, "\"ref\" must be a path string");
      std::string path = r.get<std::string>();
      describe = "'" + path + "'";
      // "#net" looks for the id "net" among those declared in this file. Ids inside a template
      // belong to that template's own loader and are not found here.
      if (!path.empty() && path[0] == '#') {
        std::string id = path.substr(1);
        if (auto it = ids.find(id); it != ids.end()) target = it->second;
        else if (auto ct = componentIds.find(id); ct != componentIds.end()) direct = ct->second;
        else return Fail(p.where, "no object or component has the id \"" + id + "\" in this file");
      } else {
        target = FindByPath(path);
        if (!target) return Fail(p.where, "the reference " + describe + " names no object in this file");
      }
    } else if (v.contains("template")) {
      if (!v["template"].is_string()) return Fail(p.where, "\"template\" must be a file path");
      // The field will refer to the cached template itself, not to a copy. While a template file
      // resolves its references its path is still on the stack, so a reference to its own file is
      // reported as a cycle.
      auto t = LoadTemplateImpl(world, v["template"].get<std::string>(), loadingStack);
      if (!t) return Fail(p.where, t.ErrorMessage());
      target = t.Value();
      describe = "template '" + v["template"].get<std::string>() + "'";
      if (v.contains("path")) {
        if (!v["path"].is_string()) return Fail(p.where, "\"path\" must be a string");
        std::string sub = v["path"].get<std::string>();
        target = target->Find(sub);
        if (!target) return Fail(p.where, describe + " has no object \"" + sub + "\"");
      }
    } else {
      return Fail(p.where, "expected {\"ref\": path} or {\"template\": file}, got " + Describe(v));
    }
    if (v.is_object() && v.contains("component")) {
      if (!v["component"].is_string()) return Fail(p.where, "\"component\" must be a component type name");
      componentName = v["component"].get<std::string>();
    }

    if (p.kind == FieldKind::ObjectRef) {
      // The id of a component, used in an object field, means the object that carries it.
      if (!target && direct) target = &direct->Object();
      *static_cast<ObjectRef*>(p.ptr) = target->Ref();
      return true;
    }
    auto* m = static_cast<const ComponentRefMeta*>(p.meta);
    Component* found = direct;
    if (!found) {
      // Without a component name, the first component the field accepts is taken. With one, the
      // first component of that name decides: it is either accepted or the load fails.
      for (size_t i = 0; i < target->ComponentCount(); ++i) {
        Component* c = target->ComponentAt(i);
        if (!componentName.empty() && c->Info().name != componentName) continue;
        if (m->accepts(c)) {
          found = c;
          break;
        }
        if (!componentName.empty())
          return Fail(p.where, "the " + componentName + " on " + describe + " is not a " + std::string(m->typeName));
      }
    }
    // The test is needed for a component found by id as well, which has not yet been checked
    // against the field's type.
    if (!found || !m->accepts(found))
      return Fail(p.where,
                  describe + " has no " + (componentName.empty() ? std::string(m->typeName) : componentName) + " component");
    static_cast<ComponentRefBase*>(p.ptr)->SetBase(found);
    return true;
  }

  World& world;
  std::string file;
  bool isTemplate;
  std::vector<std::string>& loadingStack;
  std::unordered_map<std::string, SceneObject*> ids;
  std::unordered_map<std::string, Component*> componentIds;
  std::vector<PendingRef> pending;
};

// Drops leading "./" parts, so "././a.json" and "a.json" share one cache entry and count as the
// same file in the cycle check.
std::string Normalise(const std::string& p) {
  std::string s = p;
  while (s.rfind("./", 0) == 0) s = s.substr(2);
  return s;
}

// Returns the cached template or loads it now. stack lists the template files being loaded,
// outermost first; a file is on it for the whole of its own load, including its references.
Result<SceneObject*> LoadTemplateImpl(World& world, const std::string& rawPath, std::vector<std::string>& stack) {
  std::string assetPath = Normalise(rawPath);
  if (SceneObject* cached = world.CachedTemplate(assetPath)) return cached;
  // If a.json uses b.json and b.json uses a.json, the second request for a.json finds it on the
  // stack and the message reads "a.json -> b.json -> a.json". Without this test the recursion
  // would not end.
  if (std::find(stack.begin(), stack.end(), assetPath) != stack.end()) {
    std::string chain;
    for (auto& s : stack) chain += s + " -> ";
    return Error{"template files include each other: " + chain + assetPath};
  }
  stack.push_back(assetPath);
  FileLoader loader(world, assetPath, true, stack);
  bool ok = loader.Parse() && loader.BuildAll() && loader.ResolveAll() && loader.ValidateAll();
  // Removed on success and failure alike, so the caller's stack is as it was and a sibling may use
  // the same template.
  stack.pop_back();
  if (!ok) {
    loader.Discard();
    return Error{loader.error};
  }
  // Cached after validation, so a file that failed is read again at the next request. A template
  // that built successfully has exactly one root.
  world.CacheTemplate(assetPath, *loader.roots[0]);
  return loader.roots[0];
}

}  // namespace

// Starts with an empty stack, as this is the outermost template of the load.
Result<SceneObject*> LoadTemplate(World& world, std::string_view assetPath) {
  std::vector<std::string> stack;
  return LoadTemplateImpl(world, std::string(assetPath), stack);
}

// The returned roots are still staged, and the caller has to activate them. The file's settings,
// however, are already applied to the world when this returns.
Result<std::vector<SceneObject*>> LoadSceneObjects(World& world, std::string_view assetPath) {
  std::vector<std::string> stack;
  FileLoader loader(world, Normalise(std::string(assetPath)), false, stack);
  if (!(loader.Parse() && loader.BuildAll() && loader.ResolveAll() && loader.ValidateAll())) {
    loader.Discard();
    return Error{loader.error};
  }
  loader.ApplySettings();
  return loader.roots;
}

std::string ScenePath(std::string_view sceneName) { return "scenes/" + std::string(sceneName) + ".json"; }

// The new scene is loaded completely before the old one is destroyed, so an error leaves the
// current scene in place.
Result<void> LoadScene(World& world, std::string_view sceneName) {
  auto roots = LoadSceneObjects(world, ScenePath(sceneName));
  if (!roots) return Error{roots.ErrorMessage()};
  world.DestroyScene();
  world.ActivateStaged(roots.Value());
  return {};
}

// ---- asynchronous loading ----

class SceneLoadSystem final : public System {
 public:
  // What a load keeps between frames. The loader refers to stack, so stack is declared first and
  // outlives it, and the State is held by pointer so that its address does not change.
  struct State {
    std::vector<std::string> stack;
    std::unique_ptr<FileLoader> loader;
  };
  // Shared with the callers, who can still read progress, done and error after a finished
  // operation has left this list.
  std::vector<std::shared_ptr<SceneLoadOperation>> operations;

  void OnFrameEnd(World& world) override {
    // Access by index stays valid if a step leads to another LoadSceneAsync call and the vector
    // grows; a new operation then gets its first step in this same pass.
    for (size_t i = 0; i < operations.size(); ++i) Advance(world, *operations[i]);
    std::erase_if(operations, [](const auto& op) { return op->done; });
  }

  // Performs one step of a load: parsing, one root, references with validation, or activation. A
  // scene with four roots therefore takes at least 1 + 4 + 1 + 1 = 7 frame ends. A failure
  // discards the staged objects and ends the operation, and the current scene stays.
  static void Advance(World& world, SceneLoadOperation& op) {
    auto* st = static_cast<State*>(op.state.get());
    auto fail = [&](const std::string& message) {
      op.error = message;
      op.done = true;
      st->loader->Discard();
      Log::Error("Loading the scene \"" + op.sceneName + "\" failed: " + message);
    };
    switch (op.stage) {
      case 0:
        if (!st->loader->Parse()) return fail(st->loader->error);
        op.progress = 0.1f;
        op.stage = 1;
        return;
      case 1: {
        size_t total = st->loader->RootCount();
        // Building takes progress from 0.1 to 0.89. With four roots it reads 0.2975, 0.495, 0.6925
        // and 0.89, and the step after the last root resolves and validates.
        if (op.nextRoot < total) {
          if (!st->loader->BuildRoot(op.nextRoot)) return fail(st->loader->error);
          ++op.nextRoot;
          op.progress = 0.1f + 0.79f * static_cast<float>(op.nextRoot) / static_cast<float>(total);
          return;
        }
        if (!st->loader->ResolveAll() || !st->loader->ValidateAll()) return fail(st->loader->error);
        op.progress = 0.9f;
        op.stage = 2;
        return;
      }
      case 2:
        // A fully loaded scene waits here at 0.9, still staged, until AllowSceneActivation is
        // true. The old scene goes on running meanwhile.
        if (!op.AllowSceneActivation) return;
        st->loader->ApplySettings();
        world.DestroyScene();
        world.ActivateStaged(st->loader->roots);
        op.progress = 1.0f;
        op.done = true;
        return;
    }
  }
};

// Queues the load and returns before anything is read; the first step comes at a frame end. A
// missing or bad file therefore shows up in the operation's error, not here. The system that
// advances the loads is created on first use and shared by later ones.
std::shared_ptr<SceneLoadOperation> LoadSceneAsync(World& world, std::string_view sceneName) {
  SceneLoadSystem* system = world.Get<SceneLoadSystem>();
  if (!system) {
    system = &world.Emplace<SceneLoadSystem>();
    world.AddSystem(*system);
  }
  auto op = std::make_shared<SceneLoadOperation>();
  op->sceneName = std::string(sceneName);
  auto state = std::make_shared<SceneLoadSystem::State>();
  state->loader = std::make_unique<FileLoader>(world, ScenePath(sceneName), false, state->stack);
  op->state = state;
  system->operations.push_back(op);
  return op;
}

}  // namespace engine
