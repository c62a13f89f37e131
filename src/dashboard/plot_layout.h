// Which fields the dashboard plots and how they share rows: a list of rows,
// each a list of field keys; one row per field unless the operator overlays
// some. A key is in at most one row. The text form ("01+02,13") is what the
// settings keep.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace station::dashboard {

class PlotLayout {
public:
    using Row = std::vector<std::string>;

    // Adds `key` in a row of its own at the end. False when already plotted.
    bool Add(std::string_view key);
    // Removes `key`; its row goes when it empties. False when not plotted.
    bool Remove(std::string_view key);
    bool Contains(std::string_view key) const;
    // Moves `keys` (the plotted ones among them) into the row of the first
    // plotted one, in the order given. False when fewer than two are plotted.
    bool Overlay(const std::vector<std::string>& keys);
    // Gives every key of `key`'s row a row of its own, in place.
    bool Separate(std::string_view key);

    const std::vector<Row>& Rows() const noexcept { return rows_; }
    // Every plotted key, sorted.
    std::vector<std::string> Keys() const;
    bool Empty() const noexcept { return rows_.empty(); }

    std::string ToText() const;
    // Keys that `valid` rejects are left out, as are repeats.
    template <class Valid> static PlotLayout FromText(std::string_view text, Valid valid);

private:
    std::vector<Row> rows_;
};

template <class Valid> PlotLayout PlotLayout::FromText(std::string_view text, Valid valid) {
    PlotLayout layout;
    auto take = [](std::string_view& rest, char sep) {
        const std::size_t at = rest.find(sep);
        std::string_view part = rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        return part;
    };
    std::string_view rows = text;
    while (!rows.empty()) {
        std::string_view row = take(rows, ',');
        Row keys;
        while (!row.empty()) {
            const std::string_view key = take(row, '+');
            if (valid(key) && !layout.Contains(key)) {
                bool repeated = false;
                for (const std::string& k : keys)
                    repeated = repeated || k == key;
                if (!repeated)
                    keys.emplace_back(key);
            }
        }
        if (!keys.empty())
            layout.rows_.push_back(std::move(keys));
    }
    return layout;
}

} // namespace station::dashboard
