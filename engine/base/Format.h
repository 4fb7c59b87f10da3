// Number-to-text rules the game's texts rely on.
#pragma once

#include <string>

#include "engine/base/Math.h"

namespace engine {

/// A float in its shortest round-trip decimal form: 3500, 0.1, 1.5E+20, 1E-07.
/// Plain notation for decimal exponents from -5 to 14, scientific with "E" outside.
std::string FormatFloat(float value);
/// A double in general form with at most 15 significant digits and no trailing zeros (10, 2.5).
std::string FormatGeneral(double value);
/// "(x, y, z)" with the given number of decimals per component.
std::string FormatVector(Vec3 v, int decimals = 2);
/// Decimal text of `value`, padded on the left with '0' to at least `width` characters.
std::string PadNumber(long long value, int width);
/// A duration in seconds, rounded to the nearest millisecond, as "mm:ss" (minutes within the hour).
std::string FormatMinutesSeconds(double seconds);

}  // namespace engine
