#include "sweep/welch.h"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace station::sweep {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct FftwFree {
    void operator()(void* p) const noexcept { fftw_free(p); }
};

// FFTW's planner is not thread-safe, running a plan on other buffers is:
// plans are made once per length under a lock and kept to the process's
// end (then destroyed, so a leak checker sees FFTW's memory returned).
struct PlanCache {
    std::mutex mutex;
    std::map<int, fftw_plan> plans;
    ~PlanCache() {
        for (auto& [n, plan] : plans)
            if (plan != nullptr)
                fftw_destroy_plan(plan);
    }
};

fftw_plan PlanFor(int n, double* in, fftw_complex* out) {
    static PlanCache cache;
    std::lock_guard lock(cache.mutex);
    fftw_plan& plan = cache.plans[n];
    if (plan == nullptr)
        plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    return plan;
}

// in = (x[from..from+n) - its least-squares line) * window.
void Prepare(const double* x, int n, const std::vector<double>& window, double* in) {
    // About the middle index, the line's slope and mean are independent.
    const double mid = 0.5 * (n - 1);
    double sum = 0, sumXY = 0, sumXX = 0;
    for (int i = 0; i < n; ++i) {
        const double c = i - mid;
        sum += x[i];
        sumXY += c * x[i];
        sumXX += c * c;
    }
    const double mean = sum / n, slope = sumXY / sumXX;
    for (int i = 0; i < n; ++i)
        in[i] = (x[i] - mean - slope * (i - mid)) * window[static_cast<std::size_t>(i)];
}

} // namespace

CrossSpectra Welch(const std::vector<double>& r, const std::vector<double>& y,
                   const std::vector<double>& u, int segmentSamples, double interval) {
    const int n = segmentSamples;
    const bool withU = !u.empty();
    if (y.size() != r.size() || (withU && u.size() != r.size()))
        throw std::invalid_argument("the series differ in length");
    if (n < 16 || (n & (n - 1)) != 0 || static_cast<std::size_t>(n) > r.size())
        throw std::invalid_argument("a segment must be a power of two of 16 samples or more, "
                                    "at most the series' length");
    if (!(interval > 0))
        throw std::invalid_argument("the grid's step must be positive");

    CrossSpectra s;
    s.segmentSamples = n;
    s.interval = interval;
    const int bins = n / 2;
    s.frequency.resize(static_cast<std::size_t>(bins));
    for (int k = 1; k <= bins; ++k)
        s.frequency[static_cast<std::size_t>(k - 1)] = k / (n * interval);
    s.rr.assign(static_cast<std::size_t>(bins), 0);
    s.yy = s.rr;
    s.uu = s.rr;
    s.ry.assign(static_cast<std::size_t>(bins), {});
    s.ru = s.ry;
    s.uy = s.ry;

    std::vector<double> window(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));

    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(static_cast<std::size_t>(n)));
    const auto spectrumSize = static_cast<std::size_t>(bins) + 1;
    std::unique_ptr<fftw_complex, FftwFree> fr(fftw_alloc_complex(spectrumSize));
    std::unique_ptr<fftw_complex, FftwFree> fy(fftw_alloc_complex(spectrumSize));
    std::unique_ptr<fftw_complex, FftwFree> fu(fftw_alloc_complex(spectrumSize));
    const fftw_plan plan = PlanFor(n, in.get(), fr.get());
    const auto transform = [&](const std::vector<double>& x, std::size_t from, fftw_complex* out) {
        Prepare(x.data() + from, n, window, in.get());
        fftw_execute_dft_r2c(plan, in.get(), out);
    };
    const auto at = [](const fftw_complex* c, int k) {
        return std::complex<double>(c[k][0], c[k][1]);
    };

    // Half a segment apart, the last one ending with the series: where the
    // length is no whole number of half segments, the starts are spread
    // evenly (a little more overlap) rather than a tail left out, since a
    // sweep's tail holds its highest frequencies.
    const std::size_t length = r.size(), size = static_cast<std::size_t>(n);
    const std::size_t count = (length - size + size / 2 - 1) / (size / 2) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = count == 1 ? 0 : i * (length - size) / (count - 1);
        transform(r, from, fr.get());
        transform(y, from, fy.get());
        if (withU)
            transform(u, from, fu.get());
        for (int k = 1; k <= bins; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            const std::complex<double> R = at(fr.get(), k), Y = at(fy.get(), k);
            s.rr[i] += std::norm(R);
            s.yy[i] += std::norm(Y);
            s.ry[i] += std::conj(R) * Y;
            if (withU) {
                const std::complex<double> U = at(fu.get(), k);
                s.uu[i] += std::norm(U);
                s.ru[i] += std::conj(R) * U;
                s.uy[i] += std::conj(U) * Y;
            }
        }
        ++s.segments;
    }
    return s;
}

} // namespace station::sweep
