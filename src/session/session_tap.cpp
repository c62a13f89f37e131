#include "session/session_tap.h"

namespace station::session {

void SessionTap::Publish(const TapEvent& event) {
    for (TapSubscriber* s : subscribers_)
        s->OnTapEvent(event);
}

} // namespace station::session
