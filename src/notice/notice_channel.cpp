/*
 * Keeps the last text of a topic in a map, so that comparing a posted text with it decides whether
 * the sinks are called.
 */
#include "notice/notice_channel.h"

namespace station::notice {

bool NoticeChannel::Post(std::string_view topic, std::string_view text) {
    auto it = last_.find(topic);
    // An unknown topic is not the same as an empty last text: a topic's first notice is passed on
    // even when it is empty.
    if (it == last_.end())
        it = last_.emplace(std::string(topic), std::string()).first;
    else if (it->second == text)
        return false;
    // Stored before the sinks run, so a sink that calls Last for this topic already gets the new
    // text.
    it->second.assign(text);
    for (const Sink& sink : sinks_)
        sink(topic, text);
    return true;
}

void NoticeChannel::Reset(std::string_view topic) {
    if (const auto it = last_.find(topic); it != last_.end())
        last_.erase(it);
}

std::string_view NoticeChannel::Last(std::string_view topic) const {
    const auto it = last_.find(topic);
    return it == last_.end() ? std::string_view() : std::string_view(it->second);
}

} // namespace station::notice
