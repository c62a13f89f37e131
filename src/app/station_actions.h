// The one table of the station's added actions: what the station menu
// (right-click on the main window's background) lists, with the shortcut of
// each. The menu, the window's shortcuts and the README are made from or
// checked against it. Shortcuts are Ctrl chords or Esc, never a plain letter
// or Alt+letter: those drive the robot.
#pragma once

#include "text/translatable.h"

#include <array>
#include <string_view>

namespace station::app {

struct StationActionSpec {
    std::string_view id;       // how a feature finds its action
    std::string_view shortcut; // QKeySequence text, or empty
    std::string_view text;     // the menu entry (UTF-8, English; shown translated)
    bool checkable;
};

// The entries' texts are translated in the context "StationMenu".
inline constexpr std::array<StationActionSpec, 16> kStationActions{{
    {"dashboard", "Ctrl+P", QT_TRANSLATE_NOOP("StationMenu", "Dashboard (plot the focused field)"),
     false},
    {"record", "Ctrl+R", QT_TRANSLATE_NOOP("StationMenu", "Record session"), true},
    {"note", "Ctrl+N", QT_TRANSLATE_NOOP("StationMenu", "Note on the run…"), false},
    {"params-save", "Ctrl+S", QT_TRANSLATE_NOOP("StationMenu", "Save parameter set…"), false},
    {"params-open", "Ctrl+O", QT_TRANSLATE_NOOP("StationMenu", "Open / compare parameter set…"),
     false},
    {"params-robot", "", QT_TRANSLATE_NOOP("StationMenu", "Compare with the robot's set…"), false},
    {"params-robot-save", "", QT_TRANSLATE_NOOP("StationMenu", "Save the robot's set…"), false},
    {"auto-reconnect", "", QT_TRANSLATE_NOOP("StationMenu", "Auto-reconnect"), true},
    {"review", "Ctrl+E", QT_TRANSLATE_NOOP("StationMenu", "Open recording…"), false},
    {"ccd-history", "Ctrl+H", QT_TRANSLATE_NOOP("StationMenu", "CCD history"), false},
    {"sweep", "", QT_TRANSLATE_NOOP("StationMenu", "Frequency response sweep…"), false},
    {"step-train", "", QT_TRANSLATE_NOOP("StationMenu", "Step train…"), false},
    {"captions", "", QT_TRANSLATE_NOOP("StationMenu", "English captions"), true},
    {"live-endpoint", "", QT_TRANSLATE_NOOP("StationMenu", "Live endpoint for viewers"), true},
    {"mqtt-bridge", "", QT_TRANSLATE_NOOP("StationMenu", "MQTT bridge"), true},
    {"stop", "Esc", QT_TRANSLATE_NOOP("StationMenu", "Stop (as 停止G)"), false},
}};

// The keys that open the station menu from the keyboard, at the control that
// has the focus (QKeySequence texts): the desktop's usual context-menu keys.
inline constexpr std::array<std::string_view, 2> kStationMenuKeys{"Shift+F10", "Menu"};

constexpr const StationActionSpec* FindStationAction(std::string_view id) {
    for (const StationActionSpec& a : kStationActions)
        if (a.id == id)
            return &a;
    return nullptr;
}

} // namespace station::app
