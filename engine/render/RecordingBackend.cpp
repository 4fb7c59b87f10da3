/*
 * Turns a frame into plain records instead of pictures: Execute() replaces the previous draws,
 * view sizes and quad count, while the frame counter runs on. ReadPixels() fills an image of the
 * output size with the clear colour kept from the last frame that had a view.
 */
#include "engine/render/RecordingBackend.h"

#include <algorithm>

#include "engine/render/GpuBuffer.h"

namespace engine {
namespace {

class RecordedTarget : public RenderTarget {
 public:
  explicit RecordedTarget(const RenderTargetDesc& d) {
    width = d.Width;
    height = d.Height;
    layers = std::clamp(d.Layers, 1, 2);
  }
};

int64_t InstancesOf(const DrawItem& item) {
  // An indirect draw's instance count is the second word of its arguments; without arguments it
  // counts as 0.
  if (item.Kind == DrawKind::Indirect) return item.Args ? item.Args->Word(1) : 0;
  return item.InstanceCount;
}

}  // namespace

void RecordingBackend::Execute(const RenderFrame& frame) {
  ++frames;
  draws.clear();
  viewSizes.clear();
  auto record = [&](uint32_t index, int view) {
    const DrawItem& item = frame.Items[index];
    // Mesh and material are kept as bare pointers, so following them is valid only while their
    // owners live.
    draws.push_back({item.Kind, view, &item.GetMesh(), item.Mat, item.Queue, InstancesOf(item), item.Model});
  };
  // The static map's casters every frame (what it holds, redrawn or kept: FrameStats tells).
  if (frame.Shadows) {
    for (uint32_t i : frame.ShadowOrder) record(i, -1);
    if (frame.MovingShadows)
      for (uint32_t i : frame.MovingShadowOrder) record(i, -2);
  }
  for (size_t v = 0; v < frame.ViewCount; ++v) {
    const ViewPass& pass = frame.Views[v];
    viewSizes.emplace_back(pass.Width, pass.Height);
    for (uint32_t i : pass.Order) record(i, static_cast<int>(v));
  }
  if (frame.ViewCount > 0) lastClear = frame.Views[0].View.ClearColor;
  quads = frame.QuadVertices.size() / 4;
}

Result<Image> RecordingBackend::ReadPixels() {
  Image img;
  img.Width = width;
  img.Height = height;
  img.Pixels.resize(static_cast<size_t>(width) * height * 4);
  // Adding 0.5 rounds to nearest: a channel of 0.5 becomes 127.5 + 0.5 = 128.
  for (size_t i = 0; i < img.Pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) img.Pixels[i + c] = static_cast<uint8_t>(Clamp01(lastClear[c]) * 255.0f + 0.5f);
  return img;
}

std::unique_ptr<RenderTarget> RecordingBackend::CreateRenderTarget(const RenderTargetDesc& desc) {
  return std::make_unique<RecordedTarget>(desc);
}

}  // namespace engine
