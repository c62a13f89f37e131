// The common base of the added features: the main window creates them in
// one loop (each from the station context), applies the start-up options to
// each in the same order, and destroys them before the station's own parts.
#pragma once

namespace station::app {

struct StationOptions;

class Feature {
public:
    virtual ~Feature() = default;

    // The command line's start-up options that concern this feature, applied
    // once, before the main window shows (work that needs the window shown
    // is posted to the event loop). Most features have none.
    virtual void ApplyOptions(const StationOptions& options) { (void)options; }
};

} // namespace station::app
