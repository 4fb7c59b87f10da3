#pragma once
// Brackets for a line that draws a known false compiler warning; each use says which.
//
// GCC 12 at -O3 reports -Wrestrict ("__builtin_memcpy ... may overlap up to
// 9223372036854775813 bytes") for a one-character literal plus a temporary string, such as
// `"\"" + std::string(name)`: it inlines the string's insert and sees an overlap that the
// length checks before it rule out. Later GCC releases no longer report it. Other compilers
// do not know the warning, so the brackets are empty for them.
#if defined(__GNUC__) && !defined(__clang__)
#define CROQUET_GCC12_FALSE_RESTRICT_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define CROQUET_GCC12_FALSE_RESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define CROQUET_GCC12_FALSE_RESTRICT_BEGIN
#define CROQUET_GCC12_FALSE_RESTRICT_END
#endif
