// The response measures on any window of finite values: every measure is a
// finite number or a reason, and the Responses table of it holds no inf nor
// nan. The input: a header byte (the window, the marker's place, a next
// marker), then samples of a time step (2 bytes, microseconds, 1 to 65536)
// and a value (8 bytes, a double as stored; one that is not finite is taken
// as the largest double of its sign, so the range's edge is reached often).
#include "tuning/measures.h"
#include "tuning/responses.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace station::tuning;

namespace {

void CheckValue(const Value& v) {
    if (v.value && !std::isfinite(*v.value))
        std::abort();
    if (!v.Ok() && v.Why().empty())
        std::abort();
    if (!std::isfinite(v.resolution))
        std::abort();
}

void CheckResponse(const Response& r) {
    for (const WindowStats* w : {&r.before, &r.after})
        for (const Value* v : {&w->mean, &w->rms, &w->peakToPeak, &w->frequencyHz, &w->amplitude})
            CheckValue(*v);
    for (const Value* v : {&r.ratio.mean, &r.ratio.rms, &r.ratio.peakToPeak, &r.ratio.frequencyHz,
                           &r.ratio.amplitude})
        CheckValue(*v);
    for (const Value* v :
         {&r.shape.why, &r.shape.noise, &r.shape.peakExcursion, &r.shape.timeToPeak,
          &r.shape.returnTime, &r.shape.decayRatio, &r.shape.swingHz, &r.shape.growthPerCycle})
        CheckValue(*v);
    for (const Value* v :
         {&r.step.y0, &r.step.yf, &r.step.riseTime, &r.step.overshootPercent, &r.step.peakTime,
          &r.step.settlingTime, &r.step.dampingFromOvershoot, &r.step.dampingFromDecrement})
        CheckValue(*v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t header = data[0];
    std::vector<Sample> series;
    Micros t = 0;
    for (std::size_t i = 1; i + 10 <= size && series.size() < 20'000; i += 10) {
        std::uint16_t step = 0;
        std::memcpy(&step, data + i, 2);
        double v = 0;
        std::memcpy(&v, data + i + 2, 8);
        if (!std::isfinite(v))
            v = std::signbit(v) ? -DBL_MAX : DBL_MAX;
        t += static_cast<Micros>(step) + 1;
        series.push_back({t, v});
    }
    if (series.empty())
        return 0;
    // The window 0.5 s to 4 s; the marker somewhere in the samples' span.
    const Micros window = kMinWindow + static_cast<Micros>(header & 7) * 500'000;
    const Micros t0 = series.front().time + (t - series.front().time) * ((header >> 3) & 7) / 7;
    MarkerWindow marker{t0, window, std::nullopt};
    if (header & 0x40)
        marker.nextMarker = t0 + window / 3;
    CheckResponse(Measure(series, marker));

    // The table of the same samples as rows, with a marker that sets a
    // setpoint this key follows.
    using station::session::Direction;
    using station::session::RowStatus;
    std::vector<station::session::SessionRow> rows;
    char text[64];
    bool marked = false;
    for (const Sample& x : series) {
        if (!marked && x.time >= t0) {
            rows.push_back({x.time, Direction::Tx, RowStatus::Ok, "A1", "2"});
            marked = true;
        }
        std::snprintf(text, sizeof text, "%.17g", x.value);
        rows.push_back({x.time, Direction::Rx, RowStatus::Ok, "02", text});
    }
    const std::string csv = ResponsesCsv(rows, {window, {"02"}});
    for (const char* bad : {"inf", "nan", "INF", "NAN"})
        if (csv.find(bad) != std::string::npos)
            std::abort();
    return 0;
}
