// The notice channel: how background work tells the operator something
// without a modal box. A notice is one line of text under a topic; the
// channel passes it on to its sinks (the log, a window's status bar) only
// when it differs from the topic's last notice, so a condition that persists
// is told once per change of state, never once per occurrence.
//
// The specified behaviour never uses it: its reports stay the error display
// and its log lines stay as they are.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace station::notice {

class NoticeChannel {
public:
    // Called with the topic and the text of every notice passed on.
    using Sink = std::function<void(std::string_view topic, std::string_view text)>;

    void AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }

    // Passes `text` on unless it is the topic's last notice. Returns whether
    // it was passed on.
    bool Post(std::string_view topic, std::string_view text);

    // Forgets the topic's last notice: the next one is passed on even when it
    // repeats it (a new operator action, a new connection).
    void Reset(std::string_view topic);

    // The topic's last notice, or empty.
    std::string_view Last(std::string_view topic) const;

private:
    std::vector<Sink> sinks_;
    std::map<std::string, std::string, std::less<>> last_;
};

} // namespace station::notice
