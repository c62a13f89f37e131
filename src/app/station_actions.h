// The one table of the station's added actions: what the station menu
// (right-click on the main window's background) lists, with the shortcut of
// each. The menu, the window's shortcuts and the README are made from or
// checked against it. Shortcuts are Ctrl chords or Esc, never a plain letter
// or Alt+letter: those drive the robot.
#pragma once

#include <array>
#include <string_view>

namespace station::app {

struct StationActionSpec {
    std::string_view id;       // how a feature finds its action
    std::string_view shortcut; // QKeySequence text, or empty
    std::string_view text;     // the menu entry (UTF-8)
    bool checkable;
};

inline constexpr std::array<StationActionSpec, 10> kStationActions{{
    {"dashboard", "Ctrl+P", "Dashboard (plot the focused field)", false},
    {"record", "Ctrl+R", "Record session", true},
    {"params-save", "Ctrl+S", "Save parameter set…", false},
    {"params-open", "Ctrl+O", "Open / compare parameter set…", false},
    {"params-robot", "", "Compare with the robot's set…", false},
    {"params-robot-save", "", "Save the robot's set…", false},
    {"auto-reconnect", "", "Auto-reconnect", true},
    {"review", "Ctrl+E", "Open recording…", false},
    {"ccd-history", "Ctrl+H", "CCD history", false},
    {"stop", "Esc", "Stop (as 停止G)", false},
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
