#pragma once

#include <cstdint>

// mask(n) = 2^n - 1 for n = 0..32.
inline constexpr uint32_t bitMask(unsigned n)
{
    return n >= 32 ? 0xffffffffu : (uint32_t(1) << n) - 1;
}
