// The OpenGL 4.5 core backend (4.3 at least: storage buffers and indirect draws), drawing
// into a window or, headless, into an offscreen picture through EGL.
#pragma once

#include <memory>

#include "engine/base/Result.h"
#include "engine/render/RenderFrame.h"

namespace engine {

class Assets;
class Window;
struct RenderDesc;
struct WindowInput;

/// An offscreen picture of desc.Width x desc.Height. Needs the assets folder (shaders).
Result<std::unique_ptr<RenderBackend>> CreateHeadlessBackend(Assets* assets, const RenderDesc& desc);
/// A desktop window filling `input`; `window` receives the window (owned by the backend).
Result<std::unique_ptr<RenderBackend>> CreateWindowBackend(Assets* assets, const RenderDesc& desc, WindowInput& input,
                                                           Window*& window);

}  // namespace engine
