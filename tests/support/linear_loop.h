// A known discrete linear loop for the frequency-response tests: an
// unstable second-order plant (an inverted pendulum, b / (s^2 - a^2) held
// between samples) under a PD controller, both as difference equations at
// one period, and the exact frequency response that follows from their
// z-transforms. Written from the closed forms, not from the station's code.
//
//   plant:  y[k] = 2c y[k-1] - y[k-2] + g (u[k-1] + u[k-2]),
//           c = cosh(a T), g = b (c - 1) / a^2
//           P(z) = g (z + 1) / (z^2 - 2c z + 1)   (the zero-order hold of b / (s^2 - a^2))
//   PD:     C(z) = kp + kd (1 - 1/z) / T
//
// Two ways to close it, with the same loop gain L = C P (1 + L = 0):
//   unity:  u = C (r - ym)                  (a setpoint the output follows)
//   angle:  u = kp (ym - r) + kd D ym, y = -P u  (the setpoint enters through
//           -kp only and the derivative is of the measurement, as the angle
//           loop of robot-sim takes it)
// ym is what the controller reads: y plus the noise when it is fed back.
#pragma once

#include <cmath>
#include <complex>
#include <random>

namespace linear_loop {

constexpr double kPi = 3.14159265358979323846;

struct Loop {
    double a = 5, b = 1;      // plant: poles at +-a rad/s
    double kp = 100, kd = 10; // PD
    double period = 0.005;    // s (200 Hz)
    bool angleForm = false;

    double c() const { return std::cosh(a * period); }
    double g() const { return b * (c() - 1) / (a * a); }

    std::complex<double> Z(double hz) const { return std::polar(1.0, 2 * kPi * hz * period); }
    std::complex<double> P(double hz) const {
        const auto z = Z(hz);
        const std::complex<double> p = g() * (z + 1.0) / (z * z - 2 * c() * z + 1.0);
        return angleForm ? -p : p;
    }
    std::complex<double> C(double hz) const { return kp + kd * (1.0 - 1.0 / Z(hz)) / period; }
    // The loop gain, the same for both forms.
    std::complex<double> L(double hz) const { return angleForm ? -C(hz) * P(hz) : C(hz) * P(hz); }
    // Setpoint to the (reported) output y, and to the controller's output u.
    std::complex<double> T(double hz) const {
        const auto l = L(hz);
        return angleForm ? -kp * P(hz) / (1.0 + l) : l / (1.0 + l);
    }
    std::complex<double> Tru(double hz) const {
        const auto l = L(hz);
        return angleForm ? -kp / (1.0 + l) : C(hz) / (1.0 + l);
    }
};

// The loop stepped one period at a time.
class Stepper {
public:
    // `noise`: the measurement noise's standard deviation, added to every
    // reported y; `fedBack`: the controller reads the noisy value too;
    // `pole`: 0 for white noise, towards 1 for a slow wander (a first-order
    // low-pass of white noise, scaled to keep the standard deviation).
    Stepper(const Loop& loop, double noise, bool fedBack, unsigned seed, double pole = 0)
        : loop_(loop), noise_(0, noise > 0 ? noise : 1), noisy_(noise > 0), fedBack_(fedBack),
          pole_(pole), engine_(seed) {}

    // One period with setpoint r: the reported y and the output u.
    void Step(double r) {
        const double c = loop_.c(), g = loop_.g();
        const double sign = loop_.angleForm ? -1 : 1;
        const double y = 2 * c * y1_ - y2_ + sign * g * (u1_ + u2_);
        if (noisy_)
            n_ = pole_ * n_ + std::sqrt(1 - pole_ * pole_) * noise_(engine_);
        const double n = n_;
        const double ym = fedBack_ ? y + n : y;
        double u;
        if (loop_.angleForm) {
            u = loop_.kp * (ym - r) + loop_.kd * (ym - ym1_) / loop_.period;
        } else {
            const double e = r - ym;
            u = loop_.kp * e + loop_.kd * (e - e1_) / loop_.period;
            e1_ = e;
        }
        ym1_ = ym;
        y2_ = y1_;
        y1_ = y;
        u2_ = u1_;
        u1_ = u;
        reported_ = y + n;
        output_ = u;
    }
    // A push on the plant's input this period (a transient the loop rejects).
    void Push(double du) { u1_ += du; }
    double Reported() const { return reported_; }
    double Output() const { return output_; }
    double TrueY() const { return y1_; }

private:
    Loop loop_;
    std::normal_distribution<double> noise_;
    bool noisy_, fedBack_;
    double pole_, n_ = 0;
    std::mt19937 engine_;
    double y1_ = 0, y2_ = 0, u1_ = 0, u2_ = 0, e1_ = 0, ym1_ = 0;
    double reported_ = 0, output_ = 0;
};

// The loop gain's gain crossover (|L| = 1) between lo and hi Hz, by
// bisection on log |L|, which falls through it for this loop.
inline double GainCrossoverHz(const Loop& loop, double lo, double hi) {
    for (int i = 0; i < 200; ++i) {
        const double mid = std::sqrt(lo * hi);
        (std::abs(loop.L(mid)) > 1 ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

inline double PhaseMarginDeg(const Loop& loop, double crossoverHz) {
    return 180 + std::arg(loop.L(crossoverHz)) * 180 / kPi;
}

} // namespace linear_loop
