// Authored fields, declared once per component (or record) type in its Reflect function:
//
//   void Reflect(FieldVisitor& v) override {
//     Base::Reflect(v);
//     Field(v, "TimeToHit", TimeToHit);
//     Field(v, "Rigidbody", Rigidbody);
//   }
//
// One declaration serves loading from scene and template files, copying templates (with
// references into the copied tree remapped to the copy) and naming fields in error messages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/base/AnimationCurve.h"
#include "engine/base/Math.h"
#include "engine/scene/Handles.h"

namespace engine {

class Component;
class FieldVisitor;

enum class FieldKind {
  Bool,
  Int,
  UInt64,
  Float,
  String,
  Vec2,
  Vec3,
  Vec4,
  Quat,
  Curve,
  Enum,
  LayerMask,
  ObjectRef,
  ComponentRef,
  Asset,
  Array,
  Record
};

/// A bit set of physics or rendering layers; bit i is layer i.
struct LayerMask {
  uint32_t Bits = 0;
  bool Contains(int layer) const { return layer >= 0 && layer < 32 && (Bits >> layer) & 1u; }
  bool operator==(const LayerMask&) const = default;
  static LayerMask All() { return {0xFFFFFFFFu}; }
};

/// A shared reference to a loaded asset (mesh, material, texture, clip...), with the path it
/// was loaded from. Copying shares the asset.
template <class T>
struct AssetRef {
  std::string Path;
  std::shared_ptr<T> Ptr;
  T* Get() const { return Ptr.get(); }
  T* operator->() const { return Ptr.get(); }
  explicit operator bool() const { return Ptr != nullptr; }
  bool operator==(const AssetRef& o) const { return Ptr == o.Ptr; }
};

/// Type-erased view of an AssetRef<T>.
struct AssetRefAccess {
  std::string* path;
  std::shared_ptr<void> (*get)(void* ref);
  void (*set)(void* ref, std::shared_ptr<void> ptr);
};

struct FieldDesc;

struct EnumMeta {
  std::string_view typeName;
  std::span<const std::string_view> names;  // names[value], values 0..n-1
};
struct ComponentRefMeta {
  std::string_view typeName;
  bool (*accepts)(const Component*);
};
struct AssetMeta {
  std::string_view typeName;
  std::type_index type;
  AssetRefAccess (*access)(void* ref);
};
struct ArrayMeta {
  size_t (*size)(const void* vec);
  void (*resize)(void* vec, size_t n);
  void* (*element)(void* vec, size_t i);
  void (*assign)(void* dst, const void* src);
  FieldKind elementKind;
  const void* elementMeta;
};
struct RecordMeta {
  std::string_view typeName;
  void (*reflect)(void* record, FieldVisitor& v);
  void (*assign)(void* dst, const void* src);
};

/// One authored field: its name, kind, address and kind-specific metadata.
struct FieldDesc {
  std::string_view name;
  FieldKind kind;
  void* ptr;
  const void* meta = nullptr;
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Visit(const FieldDesc& field) = 0;
};

/// Names of an enumeration's values, declared beside the enumeration with CROQUET_ENUM.
template <class E>
struct EnumNames;

#define CROQUET_ENUM(Type, ...)                                 \
  template <>                                                   \
  struct engine::EnumNames<Type> {                              \
    static constexpr std::string_view Name = #Type;             \
    static constexpr std::string_view Values[] = {__VA_ARGS__}; \
  }

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Element = T;
};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct IsAssetRef : std::false_type {};
template <class T>
struct IsAssetRef<AssetRef<T>> : std::true_type {
  using Target = T;
};
template <class T>
concept HasReflect = requires(T& t, FieldVisitor& v) {
  t.Reflect(v);
};

template <class T>
std::string_view TypeNameOf();

}  // namespace detail

/// Kind and metadata of a field type; specialised for every supported type below.
template <class T>
struct FieldTraits {
  static FieldKind Kind();
  static const void* Meta();
};

template <class T>
FieldKind FieldTraits<T>::Kind() {
  if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
  else if constexpr (std::is_same_v<T, int32_t>) return FieldKind::Int;
  else if constexpr (std::is_same_v<T, uint64_t>) return FieldKind::UInt64;
  else if constexpr (std::is_same_v<T, float>) return FieldKind::Float;
  else if constexpr (std::is_same_v<T, std::string>) return FieldKind::String;
  else if constexpr (std::is_same_v<T, Vec2>) return FieldKind::Vec2;
  else if constexpr (std::is_same_v<T, Vec3>) return FieldKind::Vec3;
  else if constexpr (std::is_same_v<T, Vec4>) return FieldKind::Vec4;
  else if constexpr (std::is_same_v<T, Quat>) return FieldKind::Quat;
  else if constexpr (std::is_same_v<T, AnimationCurve>) return FieldKind::Curve;
  else if constexpr (std::is_same_v<T, LayerMask>) return FieldKind::LayerMask;
  else if constexpr (std::is_same_v<T, ObjectRef>) return FieldKind::ObjectRef;
  else if constexpr (std::is_enum_v<T>) {
    static_assert(sizeof(T) == sizeof(int32_t), "authored enumerations are 32-bit");
    return FieldKind::Enum;
  } else if constexpr (detail::IsRef<T>::value) return FieldKind::ComponentRef;
  else if constexpr (detail::IsAssetRef<T>::value) return FieldKind::Asset;
  else if constexpr (detail::IsVector<T>::value) return FieldKind::Array;
  else if constexpr (detail::HasReflect<T>) return FieldKind::Record;
  else static_assert(sizeof(T) == 0, "unsupported authored field type");
}

template <class T>
const void* FieldTraits<T>::Meta() {
  if constexpr (std::is_enum_v<T>) {
    static const EnumMeta meta{EnumNames<T>::Name, std::span<const std::string_view>(EnumNames<T>::Values)};
    return &meta;
  } else if constexpr (detail::IsRef<T>::value) {
    static const ComponentRefMeta meta{detail::TypeNameOf<typename detail::IsRef<T>::Target>(), &T::Accepts};
    return &meta;
  } else if constexpr (detail::IsAssetRef<T>::value) {
    using A = typename detail::IsAssetRef<T>::Target;
    static const AssetMeta meta{
        A::AssetTypeName, std::type_index(typeid(A)), [](void* r) {
          auto* ref = static_cast<T*>(r);
          return AssetRefAccess{
              &ref->Path, [](void* rr) { return std::static_pointer_cast<void>(static_cast<T*>(rr)->Ptr); },
              [](void* rr, std::shared_ptr<void> p) { static_cast<T*>(rr)->Ptr = std::static_pointer_cast<A>(p); }};
        }};
    return &meta;
  } else if constexpr (detail::IsVector<T>::value) {
    using E = typename detail::IsVector<T>::Element;
    static const ArrayMeta meta{[](const void* v) { return static_cast<const T*>(v)->size(); },
                                [](void* v, size_t n) { static_cast<T*>(v)->resize(n); },
                                [](void* v, size_t i) -> void* { return &(*static_cast<T*>(v))[i]; },
                                [](void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); },
                                FieldTraits<E>::Kind(),
                                FieldTraits<E>::Meta()};
    return &meta;
  } else if constexpr (detail::HasReflect<T> && !std::is_base_of_v<Component, T>) {
    static const RecordMeta meta{detail::TypeNameOf<T>(), [](void* r, FieldVisitor& v) { static_cast<T*>(r)->Reflect(v); },
                                 [](void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); }};
    return &meta;
  } else {
    return nullptr;
  }
}

/// Declares one authored field to a visitor.
template <class T>
void Field(FieldVisitor& v, std::string_view name, T& value) {
  v.Visit(FieldDesc{name, FieldTraits<T>::Kind(), &value, FieldTraits<T>::Meta()});
}

/// Copies the authored fields of `src` onto `dst` (same dynamic type), pairwise in declaration order.
void CopyFields(Component& dst, Component& src);
/// Visits every reference field of a component, in arrays and records too.
void ForEachReference(Component& c, void (*fn)(FieldKind kind, void* ref, void* ctx), void* ctx);

namespace detail {
template <class T>
std::string_view TypeNameOf() {
  if constexpr (requires { T::TypeName; }) return T::TypeName;
  else return "record";
}
}  // namespace detail

}  // namespace engine
