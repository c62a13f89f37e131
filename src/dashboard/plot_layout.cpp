/*
 * Edits the rows of plotted keys so that no key stands twice and no row is left empty. Overlay and
 * Separate regroup keys without adding or losing one, and a false result from an edit means that
 * the layout is unchanged.
 */
#include "dashboard/plot_layout.h"

#include <algorithm>

namespace station::dashboard {

namespace {

bool RowHas(const PlotLayout::Row& row, std::string_view key) {
    return std::find(row.begin(), row.end(), key) != row.end();
}

} // namespace

bool PlotLayout::Add(std::string_view key) {
    if (Contains(key))
        return false;
    rows_.push_back({std::string(key)});
    return true;
}

bool PlotLayout::Remove(std::string_view key) {
    for (auto row = rows_.begin(); row != rows_.end(); ++row) {
        const auto it = std::find(row->begin(), row->end(), key);
        if (it == row->end())
            continue;
        row->erase(it);
        // Erasing the row invalidates the loop's iterator, so the return must follow at once; a
        // key has no second place to look for.
        if (row->empty())
            rows_.erase(row);
        return true;
    }
    return false;
}

bool PlotLayout::Contains(std::string_view key) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return RowHas(r, key); });
}

bool PlotLayout::Overlay(const std::vector<std::string>& keys) {
    Row chosen;
    for (const std::string& k : keys)
        if (Contains(k) && !RowHas(chosen, k))
            chosen.push_back(k);
    if (chosen.size() < 2)
        return false;
    // The target row is where the first chosen key stands; the others leave
    // their rows (which go when they empty) and join it.
    std::size_t target = 0;
    // Needs no bound, since `chosen` holds only keys that some row contains.
    while (!RowHas(rows_[target], chosen.front()))
        ++target;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i == target) {
            // The target row's own keys stay in front, chosen or not. With rows 01, 02+03 and 13,
            // overlaying 13 and 02 gives 01, 03 and 13+02.
            Row merged = rows_[i];
            for (const std::string& k : chosen)
                if (!RowHas(merged, k))
                    merged.push_back(k);
            rows.push_back(std::move(merged));
            continue;
        }
        Row kept;
        for (const std::string& k : rows_[i])
            if (!RowHas(chosen, k))
                kept.push_back(k);
        if (!kept.empty())
            rows.push_back(std::move(kept));
    }
    rows_ = std::move(rows);
    return true;
}

bool PlotLayout::Separate(std::string_view key) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!RowHas(rows_[i], key))
            continue;
        if (rows_[i].size() < 2)
            return false;
        // A copy, because the erase destroys the row while its keys are still needed. In 13,
        // 01+02, 05 the row at 1 goes, then 01 enters at 1 and 02 at 2, ahead of 05.
        const Row row = rows_[i];
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t j = 0; j < row.size(); ++j)
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i + j), Row{row[j]});
        return true;
    }
    return false;
}

// Sorted as strings, so the result does not tell the order of the rows.
std::vector<std::string> PlotLayout::Keys() const {
    std::vector<std::string> keys;
    for (const Row& r : rows_)
        keys.insert(keys.end(), r.begin(), r.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Keeps the order of rows and of keys within them, so that FromText can rebuild the same layout
// from keys its `valid` accepts.
std::string PlotLayout::ToText() const {
    std::string s;
    for (const Row& r : rows_) {
        if (!s.empty())
            s.push_back(',');
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i != 0)
                s.push_back('+');
            s += r[i];
        }
    }
    return s;
}

} // namespace station::dashboard
