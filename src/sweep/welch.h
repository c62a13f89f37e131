// Welch's averaged cross-spectra of two or three series on one uniform grid:
// segments of a power-of-two length with 50 % overlap, each detrended (its
// least-squares line taken out) and Hann-windowed, transformed by FFTW3.
// Only ratios and coherences are read from these sums, so they carry no
// scale (no 1/fs, no window power): every spectrum shares the same one.
#pragma once

#include <complex>
#include <vector>

namespace station::sweep {

struct CrossSpectra {
    int segmentSamples = 0;
    int segments = 0;
    double interval = 0;           // grid step, seconds
    std::vector<double> frequency; // Hz, bins 1 .. n/2
    std::vector<double> rr, yy, uu;
    std::vector<std::complex<double>> ry, ru, uy; // conj(first) * second, summed
};

// The spectra of r and y (and u when it is not empty: the same length as
// r). Segments of `segmentSamples` (a power of two, at least 16, at most the
// length) start at most half a segment apart, the first at the series'
// start and the last ending with it. Throws std::invalid_argument otherwise.
CrossSpectra Welch(const std::vector<double>& r, const std::vector<double>& y,
                   const std::vector<double>& u, int segmentSamples, double interval);

} // namespace station::sweep
