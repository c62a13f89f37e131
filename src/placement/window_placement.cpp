#include "placement/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace station::placement {

namespace {

// A rectangle as half-open ranges [x0, x1) x [y0, y1): no off-by-one between
// one rectangle's right edge and the next one's left.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Box Of(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
    QRect ToRect() const { return QRect(x0, y0, x1 - x0, y1 - y0); }
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool Intersects(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool Contains(const Box& o) const {
        return x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1;
    }
    Box Grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    Box Clipped(const Box& to) const {
        return {std::max(x0, to.x0), std::max(y0, to.y0), std::min(x1, to.x1), std::min(y1, to.y1)};
    }
};

// The maximal rectangles of `area` that no box of `taken` touches: each box
// cuts every free rectangle it meets into the parts left, right, above and
// below it, and what another part contains is dropped.
std::vector<Box> FreeRectangles(const Box& area, const std::vector<Box>& taken) {
    std::vector<Box> free{area};
    for (const Box& t : taken) {
        std::vector<Box> next;
        for (const Box& f : free) {
            if (!f.Intersects(t)) {
                next.push_back(f);
                continue;
            }
            if (t.x0 > f.x0)
                next.push_back({f.x0, f.y0, t.x0, f.y1});
            if (t.x1 < f.x1)
                next.push_back({t.x1, f.y0, f.x1, f.y1});
            if (t.y0 > f.y0)
                next.push_back({f.x0, f.y0, f.x1, t.y0});
            if (t.y1 < f.y1)
                next.push_back({f.x0, t.y1, f.x1, f.y1});
        }
        free.clear();
        for (std::size_t i = 0; i < next.size(); ++i) {
            bool inside = false;
            for (std::size_t j = 0; j < next.size() && !inside; ++j)
                inside = j != i && next[j].Contains(next[i]) &&
                         (!next[i].Contains(next[j]) || j < i); // of twins, keep the first
            if (!inside)
                free.push_back(next[i]);
        }
    }
    return free;
}

// The area of `window` that the union of `windows` covers (each counted
// once where several lie over each other).
std::int64_t CoveredArea(const Box& window, const std::vector<Box>& windows) {
    std::vector<int> xs{window.x0, window.x1}, ys{window.y0, window.y1};
    for (const Box& w : windows) {
        const Box c = w.Clipped(window);
        if (c.Empty())
            continue;
        xs.insert(xs.end(), {c.x0, c.x1});
        ys.insert(ys.end(), {c.y0, c.y1});
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::int64_t area = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const Box cell{xs[i], ys[j], xs[i + 1], ys[j + 1]};
            if (std::any_of(windows.begin(), windows.end(),
                            [&](const Box& w) { return w.Contains(cell); }))
                area += std::int64_t{cell.Width()} * cell.Height();
        }
    return area;
}

// Where a span `length` long may start in [lo, hi - length] so that its
// overlap with other spans changes only there: the ends of the range, and
// where one of its ends meets an end of another span.
std::vector<int> Starts(int lo, int hi, int length, const std::vector<Box>& boxes, bool x) {
    std::vector<int> starts{lo, hi - length};
    for (const Box& b : boxes) {
        const int b0 = x ? b.x0 : b.y0, b1 = x ? b.x1 : b.y1;
        starts.insert(starts.end(), {b0 - length, b0, b1 - length, b1});
    }
    for (int& s : starts)
        s = std::clamp(s, lo, hi - length);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// How far `window` may grow past one edge (dx, dy: the direction, one of
// them 0) before the part it gains meets a box of `taken`, at most `most`.
int Room(const Box& window, int dx, int dy, int most, const std::vector<Box>& taken) {
    int room = most;
    for (const Box& t : taken) {
        if (dx != 0 ? (t.y0 >= window.y1 || t.y1 <= window.y0)
                    : (t.x0 >= window.x1 || t.x1 <= window.x0))
            continue; // beside the band the window grows in
        // Its distance from the growing edge; negative when it reaches back
        // over that edge.
        int distance = std::numeric_limits<int>::max();
        if (dx > 0 && t.x1 > window.x1)
            distance = t.x0 - window.x1;
        else if (dx < 0 && t.x0 < window.x0)
            distance = window.x0 - t.x1;
        else if (dy > 0 && t.y1 > window.y1)
            distance = t.y0 - window.y1;
        else if (dy < 0 && t.y0 < window.y0)
            distance = window.y0 - t.y1;
        room = std::min(room, std::max(distance, 0));
    }
    return room;
}

} // namespace

QRect PlaceWindow(const Request& request) {
    const Box screen = Box::Of(request.screen);
    const QSize wanted = request.preferred.boundedTo(request.screen.size()).expandedTo({1, 1});
    const QSize least = request.least.boundedTo(wanted).expandedTo({1, 1});
    std::vector<Box> windows, taken;
    for (const QRect& r : request.avoid) {
        const Box w = Box::Of(r).Clipped(screen);
        if (w.Empty())
            continue;
        windows.push_back(w);
        taken.push_back(Box::Of(r).Grown(request.gap).Clipped(screen));
    }

    // Room: the free rectangle that holds the largest frame; where none does
    // with the gap kept, one without it (a window edge to edge with another
    // hides nothing of it; one over it does).
    for (const std::vector<Box>* around : {&taken, &windows}) {
        const Box* best = nullptr;
        std::int64_t bestArea = 0;
        const std::vector<Box> free = FreeRectangles(screen, *around);
        for (const Box& f : free) {
            if (f.Width() < least.width() || f.Height() < least.height())
                continue;
            const std::int64_t area = std::int64_t{std::min(f.Width(), wanted.width())} *
                                      std::min(f.Height(), wanted.height());
            if (best == nullptr || area > bestArea ||
                (area == bestArea && (f.y0 < best->y0 || (f.y0 == best->y0 && f.x0 < best->x0)))) {
                best = &f;
                bestArea = area;
            }
        }
        if (best != nullptr)
            return QRect(best->x0, best->y0, std::min(best->Width(), wanted.width()),
                         std::min(best->Height(), wanted.height()));
    }

    // No room: the least frame where it covers the least, then grown.
    std::vector<Box> edges = windows;
    edges.insert(edges.end(), taken.begin(), taken.end());
    const std::vector<int> xs = Starts(screen.x0, screen.x1, least.width(), edges, true);
    const std::vector<int> ys = Starts(screen.y0, screen.y1, least.height(), edges, false);
    Box at;
    std::int64_t covered = std::numeric_limits<std::int64_t>::max();
    for (const int y : ys)
        for (const int x : xs) {
            const Box window{x, y, x + least.width(), y + least.height()};
            const std::int64_t c = CoveredArea(window, windows);
            if (c < covered) { // ys and xs ascend: the first is the topmost, leftmost
                covered = c;
                at = window;
            }
        }
    at.x1 += Room(at, 1, 0, std::min(wanted.width() - at.Width(), screen.x1 - at.x1), taken);
    at.y1 += Room(at, 0, 1, std::min(wanted.height() - at.Height(), screen.y1 - at.y1), taken);
    at.x0 -= Room(at, -1, 0, std::min(wanted.width() - at.Width(), at.x0 - screen.x0), taken);
    at.y0 -= Room(at, 0, -1, std::min(wanted.height() - at.Height(), at.y0 - screen.y0), taken);
    return at.ToRect();
}

QRect PlaceFirstShow(const FirstShow& ask) {
    const QSize framed =
        ask.shown.isEmpty() ? QSize(0, 0) : ask.shown.front().size() - ask.mainSize;
    const QSize frame = framed.expandedTo(kFrameAllowance);
    Request request;
    request.screen = ask.screen;
    request.preferred = ask.preferred + frame;
    request.least = ask.least + frame;
    request.avoid = ask.shown;
    const QRect placed = PlaceWindow(request);
    return {placed.topLeft(), placed.size() - frame};
}

} // namespace station::placement
