// A recording opened for review: the series of every numbered field it
// holds, the frames sent as markers, the times the link was down, and the
// history of every parameter field, built row by row from a session file
// (review/recording_loader.h reads one off the window thread).
//
// It is the plots' source (dashboard/plot_source.h) on the recording's own
// clock: times are microseconds since the recording started, the axis reads
// seconds of the recording and its zero is the start. Unlike the live feed
// it keeps everything: a series holds all its numbers at 16 bytes each (the
// dashboard's Sample), and its levels (dashboard/decimation.h) under 6 bytes
// a sample more, so memory is under 22 bytes a sample plus the markers and
// the parameter changes; the markers are bounded as the dashboard's are
// (MarkerLog::kMaxMarkers, the oldest dropped and counted).
//
// Or it reads a recording's index (review/review_index.h, OnIndex()): its
// markers, outages, notes and parameter history are the index's, and its
// samples stay in the mapped store. Find(key) is then a short series of the
// field's newest samples (with its counts of skipped values), Window() the
// samples of a time range, read on demand, and ViewBuckets() what a view
// draws (review/store_buckets.h); memory follows what is asked for, not
// the file. Whole(key) reads a field whole, for what measures all of it.
#pragma once

#include "dashboard/gaps.h"
#include "dashboard/markers.h"
#include "dashboard/plot_source.h"
#include "dashboard/series.h"
#include "session/session_file.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace station::review {

class RecordingIndex;

using dashboard::Micros;

// Where a parameter field's value at some time comes from.
enum class ValueSource : std::uint8_t {
    State,    // a state row: what the station's field showed
    Sent,     // a tx row: the value the station sent (the field's command code)
    Reported, // an rx row: what the robot reported
};
std::string_view SourceName(ValueSource source) noexcept;

using dashboard::Note;

struct ParamEvent {
    // A value is kept as its first kKeptBytes bytes: a field's value is a
    // number of a few bytes, and one sent with a long payload (a 1 MB
    // frame) would otherwise be copied whole at every look at the values
    // in effect. A kept text longer than the kMaxText shown tells that the
    // value went on; values alike up to there count as one.
    static constexpr std::size_t kKeptBytes = dashboard::MarkerLog::kMaxText + 1;
    Micros t = 0;
    ValueSource source = ValueSource::State;
    std::string text; // the bytes of the value (its start, see kKeptBytes)
};

// Where a row starts in its file (SessionReader::Offset() and Line()), to
// read it again.
struct RowPlace {
    std::uint64_t offset = 0;
    std::size_t line = 0;
};

class Recording final : public dashboard::PlotSource {
public:
    Recording();
    ~Recording() override;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // A recording read from its index, which it keeps.
    static std::unique_ptr<Recording> OnIndex(std::unique_ptr<RecordingIndex> index);
    // The index it reads, or nullptr for one that holds its samples.
    const RecordingIndex* Index() const noexcept { return index_.get(); }
    // Samples of `key` (0 for none), whichever way they are kept.
    std::uint64_t SampleCount(std::string_view key) const;
    // Whether the values of `key` change at all.
    bool Varies(std::string_view key) const;
    // Every sample of `key`: the series itself, or (on an index) one read
    // whole from the store and kept.
    const dashboard::Series* Whole(std::string_view key) const;

    // Takes one row, in file order (times never go back); `place` is where
    // it starts in the file, kept for the markers (their payloads beyond
    // the kept start are read again from there).
    void Add(const session::SessionRow& row, RowPlace place = {});
    // Where marker `i` (an index into Markers()) starts in the file.
    std::optional<RowPlace> MarkerPlace(std::size_t i) const;

    // --- The plots' source ---------------------------------------------------
    const dashboard::Series* Find(std::string_view key) const override;
    const dashboard::MarkerLog& Markers() const override { return markers_; }
    const dashboard::Outages& LinkOutages() const override { return outages_; }
    std::uint64_t Changes() const override { return rows_ + notesAdded_; }
    dashboard::TimeAxis Axis() const override { return dashboard::TimeAxis::SecondsOfRecording; }
    // The last row's time.
    Micros Now() const override { return end_; }
    Micros Origin() const override { return 0; }

    // Once every row is in: the levels of every series (the plots draw
    // long views from them), by ascending key. `stop`, looked at every
    // Levels::kStopStep samples, ends the build: a series whose levels were
    // not finished is left out (a long view of its samples alone would
    // cost a pass over them at every redraw); returns how many were.
    std::size_t Finish(const std::function<bool()>& stop = {});
    const dashboard::Levels* FindLevels(std::string_view key) const override;
    const dashboard::Series* Window(std::string_view key, Micros lo, Micros hi) const override;
    std::optional<Micros> ViewBuckets(std::string_view key, Micros lo, Micros hi, Micros width,
                                      std::vector<dashboard::Bucket>& out) const override;
    std::optional<dashboard::RangeStats> SummaryBetween(std::string_view key, Micros lo,
                                                        Micros hi) const override;

    // On an index: releases the store's pages far from a view of [lo, hi]
    // (RecordingIndex::ReleaseFarFrom); nothing otherwise.
    void ReleaseStorePages(Micros lo, Micros hi) const;

    // The keys of the numbered fields with at least one number, ascending.
    std::vector<std::string> PlottableKeys() const;
    std::uint64_t Rows() const noexcept { return rows_; }
    std::uint64_t Samples() const noexcept { return samples_; }
    Micros End() const noexcept { return end_; }

    // Every change of a parameter field's value (state, sent or reported),
    // oldest first; a row that repeats the value in effect is no change.
    // nullptr for a key that is no editable field.
    const std::vector<ParamEvent>* ParamHistory(std::string_view key) const;
    // The value in effect at `t`: the last change at or before it.
    std::optional<ParamEvent> ParamAt(std::string_view key, Micros t) const;

    // The notes by time (a note is timed when it was begun, so it may come
    // in the file after rows later than it); they are no markers. At most
    // kMaxNotes are kept, the later ones counted.
    static constexpr std::size_t kMaxNotes = 10000;
    const std::vector<Note>& Notes() const noexcept { return notes_; }
    const std::vector<Note>* NoteFlags() const override { return &notes_; }
    std::uint64_t NotesNotKept() const noexcept { return notesNotKept_; }
    // A note written into the recording's file while it is shown (the
    // review's Ctrl+N): among the notes by its time, after those of the same
    // time, and a change for the plots. Past kMaxNotes it is only counted.
    void AddNote(Note note);

private:
    static int Slot(std::string_view key) noexcept;
    void AddParam(int slot, Micros t, ValueSource source, std::string_view text);

    std::array<std::unique_ptr<dashboard::Series>, 100> series_{};
    std::array<std::unique_ptr<dashboard::Levels>, 100> levels_{};
    // By the key's number; empty for the keys that are no editable field.
    std::array<std::vector<ParamEvent>, 100> params_{};
    std::array<bool, 100> editable_{};
    std::array<bool, 100> field_{}; // a numbered field's key
    dashboard::MarkerLog markers_;
    std::deque<RowPlace> markerPlaces_; // beside markers_, dropped with them
    dashboard::Outages outages_;
    std::vector<Note> notes_;
    std::uint64_t notesNotKept_ = 0;
    std::uint64_t notesAdded_ = 0;
    Micros end_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t samples_ = 0;

    // On an index: the store, each field's window read last ([from, to) of
    // its samples), its buckets handed last (and for what), and the fields
    // read whole.
    struct StoreWindow {
        std::unique_ptr<dashboard::Series> series;
        std::uint64_t from = 0, to = 0;
    };
    // The buckets of [a, b] at planWidth, as the store holds them; a view
    // of the same plan keeps those it still shows.
    struct StoreView {
        Micros lo = 0, hi = 0, width = 0;
        bool valid = false;
        // The plan (review/store_buckets.h): width, column or level.
        Micros planWidth = 0;
        bool column = true;
        std::size_t level = 0;
        std::int64_t a = 0, b = -1;
        std::vector<dashboard::Bucket> buckets;
    };
    std::unique_ptr<RecordingIndex> index_;
    mutable std::array<StoreWindow, 100> windows_{};
    mutable std::array<StoreView, 100> views_{};
    mutable std::array<std::unique_ptr<dashboard::Series>, 100> whole_{};
};

// The `count` fields a first look at `recording` plots, ascending: those
// whose values change before those that stay constant (a constant says
// little), and among them the ones with the most samples.
std::vector<std::string> FirstPlottedKeys(const Recording& recording, std::size_t count);

// One line of the "in effect" table: a parameter field and its value.
struct InEffectLine {
    std::string key;     // "31"
    std::string code;    // "B1"
    std::string caption; // UTF-8
    std::optional<ParamEvent> value;
};

// Every editable field, in key order, with the value in effect at `t`.
std::vector<InEffectLine> InEffectAt(const Recording& recording, Micros t);

} // namespace station::review
