// Where the markers' labels go so that none drops out: a label takes the
// lowest lane (a line of text above the row's bottom) where it clears the
// labels before it; when no lane has room it joins the label placed last,
// which then reads "N frames" and stands for all of them.
#pragma once

#include <cstddef>
#include <vector>

namespace station::dashboard {

struct LabelBox {
    int x;     // where the label starts, in pixels, ascending
    int width; // of its text
};

struct PlacedLabel {
    std::size_t first; // the boxes [first, first + count) it stands for
    std::size_t count;
    int lane; // 0 is the lowest
    int x;
};

// `lanes` >= 1; `gap` the room kept between labels of one lane;
// `mergedWidth` the width of a "N frames" label.
std::vector<PlacedLabel> StackLabels(const std::vector<LabelBox>& boxes, int lanes, int gap,
                                     int mergedWidth);

} // namespace station::dashboard
