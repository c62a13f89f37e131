// Gaussian noise that is the same on every standard library: Box-Muller on
// the 32-bit outputs of mt19937, whose sequence the standard fixes. The
// measures' known-answer tests add it to their closed forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

class ReproducibleNoise {
public:
    explicit ReproducibleNoise(std::uint32_t seed) : engine_(seed) {}
    // One draw of unit standard deviation.
    double operator()() {
        const double u1 = (engine_() + 1.0) / 4294967297.0;
        const double u2 = engine_() / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }

private:
    std::mt19937 engine_;
};
