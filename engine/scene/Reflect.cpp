/*
 * Copies authored fields between components and walks their references, in both cases by passing a
 * visitor to the component's Reflect. CopyFields collects the descriptors of both sides and copies
 * value by value through the addresses in them. ForEachReference goes down into arrays and records
 * until it meets object or component references and hands each to a plain function with its
 * context. The FieldKind in a descriptor decides what the void pointers are cast to, so kind and
 * pointer must agree.
 */
#include "engine/scene/Reflect.h"

#include <cstring>
#include <vector>

#include "engine/scene/Component.h"

namespace engine {
namespace {

// Empties the caller's list on construction, so addresses left from an earlier component cannot be
// paired with new ones.
struct Collector final : FieldVisitor {
  std::vector<FieldDesc>& fields;
  explicit Collector(std::vector<FieldDesc>& list) : fields(list) { fields.clear(); }
  void Visit(const FieldDesc& f) override { fields.push_back(f); }
};

// Both pointers must address the type that kind stands for. meta is read for Asset, Array and
// Record and may be null for the others.
void CopyValue(FieldKind kind, const void* meta, void* dst, const void* src) {
  switch (kind) {
    case FieldKind::Bool: *static_cast<bool*>(dst) = *static_cast<const bool*>(src); break;
    case FieldKind::Int:
    // Enumerations are copied as 32-bit integers; FieldTraits refuses an enumeration of another
    // size at compile time.
    case FieldKind::Enum: *static_cast<int32_t*>(dst) = *static_cast<const int32_t*>(src); break;
    case FieldKind::UInt64: *static_cast<uint64_t*>(dst) = *static_cast<const uint64_t*>(src); break;
    case FieldKind::Float: *static_cast<float*>(dst) = *static_cast<const float*>(src); break;
    case FieldKind::String: *static_cast<std::string*>(dst) = *static_cast<const std::string*>(src); break;
    case FieldKind::Vec2: *static_cast<Vec2*>(dst) = *static_cast<const Vec2*>(src); break;
    case FieldKind::Vec3: *static_cast<Vec3*>(dst) = *static_cast<const Vec3*>(src); break;
    case FieldKind::Vec4: *static_cast<Vec4*>(dst) = *static_cast<const Vec4*>(src); break;
    case FieldKind::Quat: *static_cast<Quat*>(dst) = *static_cast<const Quat*>(src); break;
    case FieldKind::Curve: *static_cast<AnimationCurve*>(dst) = *static_cast<const AnimationCurve*>(src); break;
    case FieldKind::LayerMask: *static_cast<LayerMask*>(dst) = *static_cast<const LayerMask*>(src); break;
    case FieldKind::ObjectRef: *static_cast<ObjectRef*>(dst) = *static_cast<const ObjectRef*>(src); break;
    case FieldKind::ComponentRef: *static_cast<ComponentRefBase*>(dst) = *static_cast<const ComponentRefBase*>(src); break;
    case FieldKind::Asset: {
      auto* m = static_cast<const AssetMeta*>(meta);
      AssetRefAccess d = m->access(dst);
      // The accessors take non-const pointers, hence the cast, but src is just read: both
      // references end up sharing one asset.
      AssetRefAccess s = m->access(const_cast<void*>(src));
      *d.path = *s.path;
      d.set(dst, s.get(const_cast<void*>(src)));
      break;
    }
    case FieldKind::Array: static_cast<const ArrayMeta*>(meta)->assign(dst, src); break;
    case FieldKind::Record: static_cast<const RecordMeta*>(meta)->assign(dst, src); break;
  }
}

struct ReferenceWalker final : FieldVisitor {
  void (*fn)(FieldKind, void*, void*);
  void* ctx;
  ReferenceWalker(void (*f)(FieldKind, void*, void*), void* c) : fn(f), ctx(c) {}
  void Visit(const FieldDesc& f) override { Walk(f.kind, f.meta, f.ptr); }
  void Walk(FieldKind kind, const void* meta, void* ptr) {
    switch (kind) {
      case FieldKind::ObjectRef:
      case FieldKind::ComponentRef: fn(kind, ptr, ctx); break;
      case FieldKind::Array: {
        auto* m = static_cast<const ArrayMeta*>(meta);
        // An array of floats, for example, cannot contain a reference, so its elements are not
        // visited one by one.
        if (m->elementKind != FieldKind::ObjectRef && m->elementKind != FieldKind::ComponentRef &&
            m->elementKind != FieldKind::Array && m->elementKind != FieldKind::Record)
          break;
        size_t n = m->size(ptr);
        for (size_t i = 0; i < n; ++i) Walk(m->elementKind, m->elementMeta, m->element(ptr, i));
        break;
      }
      case FieldKind::Record: static_cast<const RecordMeta*>(meta)->reflect(ptr, *this); break;
      default: break;
    }
  }
};

}  // namespace

void CopyFields(Component& dst, Component& src) {
  // Kept with their capacity: copying a template (a sound, a racket) during play allocates no
  // field lists. Reflect functions only declare fields, so this never nests.
  thread_local std::vector<FieldDesc> dstFields, srcFields;
  Collector d(dstFields), s(srcFields);
  dst.Reflect(d);
  src.Reflect(s);
  size_t n = std::min(d.fields.size(), s.fields.size());
  for (size_t i = 0; i < n; ++i) {
    if (d.fields[i].kind != s.fields[i].kind) continue;  // cannot happen for one type; be safe
    CopyValue(d.fields[i].kind, d.fields[i].meta, d.fields[i].ptr, s.fields[i].ptr);
  }
}

void ForEachReference(Component& c, void (*fn)(FieldKind, void*, void*), void* ctx) {
  ReferenceWalker w(fn, ctx);
  c.Reflect(w);
}

}  // namespace engine
