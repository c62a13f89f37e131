// Seeded noise source. Written out here rather than taken from <random> so
// that a seed gives the same run on every standard library.
#pragma once

#include <cmath>
#include <cstdint>

namespace robotsim {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    // splitmix64: full-period, every seed (0 included) is fine.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Standard normal (Box-Muller; the second value is not kept so that the
    // sequence depends on the call count only).
    double Gauss() {
        const double u1 = 1.0 - Uniform(); // (0, 1]: log is finite
        const double u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    std::uint64_t state_;
};

} // namespace robotsim
