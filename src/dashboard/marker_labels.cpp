/*
 * Places labels from left to right in one pass, remembering only where each lane ends, which is
 * why the boxes must come in ascending x.
 */
#include "dashboard/marker_labels.h"

#include <algorithm>
#include <climits>

namespace station::dashboard {

std::vector<PlacedLabel> StackLabels(const std::vector<LabelBox>& boxes, int lanes, int gap,
                                     int mergedWidth) {
    lanes = std::max(lanes, 1);
    // Far enough left that an empty lane clears any x, and halved so that adding `gap` cannot
    // overflow.
    std::vector<long long> laneEnd(static_cast<std::size_t>(lanes), LLONG_MIN / 2);
    std::vector<PlacedLabel> placed;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const LabelBox& b = boxes[i];
        int lane = -1;
        for (int l = 0; l < lanes && lane < 0; ++l)
            if (laneEnd[static_cast<std::size_t>(l)] + gap <= b.x)
                lane = l;
        if (lane >= 0 || placed.empty()) {
            lane = std::max(lane, 0);
            placed.push_back({i, 1, lane, b.x});
            laneEnd[static_cast<std::size_t>(lane)] = (long long)b.x + b.width;
            continue;
        }
        // The last label always ends at i - 1, so it stays one run of boxes.
        PlacedLabel& last = placed.back();
        ++last.count;
        long long& end = laneEnd[static_cast<std::size_t>(last.lane)];
        // The end never moves back: a label from 10 to 90 merged at width 60 still blocks its lane
        // up to 90.
        end = std::max(end, (long long)last.x + mergedWidth);
    }
    return placed;
}

} // namespace station::dashboard
