/*
 * Turns numbers, vectors and durations into text. FormatFloat takes the shortest digits from
 * std::to_chars and lays them out itself, while the others mainly rely on printf formats or
 * std::to_string.
 */
#include "engine/base/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {

std::string FormatFloat(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Zero compares equal to negative zero, so the sign bit has to tell them apart.
  if (value == 0.0f) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci = [-]d[.ddd]e[+-]XX
  bool negative = sci[0] == '-';
  std::string body = negative ? sci.substr(1) : sci;
  auto epos = body.find('e');
  std::string mantissa = body.substr(0, epos);
  int exponent = std::atoi(body.c_str() + epos + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // Built by appending only: GCC 12 warns falsely (-Wrestrict) on some string concatenations.
  std::string out;
  if (negative) out.push_back('-');
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      // Digits before the decimal point. 3500 has digits "35" and exponent 3, so whole is 4 and
      // two zeros follow; 12.5 has "125" and exponent 1, so the point goes after "12".
      size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out.append(digits).append(whole - digits.size(), '0');
      } else {
        out.append(digits, 0, whole).append(1, '.').append(digits, whole, std::string::npos);
      }
    } else {
      // 0.05 has exponent -2: one zero goes between "0." and the digit 5.
      out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    }
  } else {
    out.append(digits, 0, 1);
    if (digits.size() > 1) out.append(1, '.').append(digits, 1, std::string::npos);
    char e[16];
    // The exponent gets a sign and at least two digits, as in 1E-07.
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(e);
  }
  return out;
}

std::string FormatGeneral(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string FormatVector(Vec3 v, int decimals) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.*f, %.*f, %.*f)", decimals, v.x, decimals, v.y, decimals, v.z);
  return buf;
}

std::string PadNumber(long long value, int width) {
  std::string s = std::to_string(value);
  // Text already as long as `width` is never cut; 7 at width 3 becomes "007".
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string FormatMinutesSeconds(double seconds) {
  // Rounding to milliseconds comes before the cut to whole seconds: 59.9996 gives "01:00", but
  // 59.9 gives "00:59".
  long long ms = std::llround(seconds * 1000.0);
  // Negative durations show as "00:00".
  if (ms < 0) ms = 0;
  long long totalSeconds = ms / 1000;
  // Hours are dropped: 3725 seconds is 62 minutes and 5 seconds, shown as "02:05".
  int minutes = static_cast<int>((totalSeconds / 60) % 60);
  int secs = static_cast<int>(totalSeconds % 60);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes, secs);
  return buf;
}

}  // namespace engine
