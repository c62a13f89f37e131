#include "live/live_channels.h"

#include "protocol/field_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace station::live {

LiveEvent LiveEvent::Of(const session::TapEvent& e) {
    using TK = session::TapEvent::Kind;
    LiveEvent out;
    out.time = e.time;
    switch (e.kind) {
    case TK::Received:
        out.kind = Kind::Received;
        out.key = e.key;
        out.text = e.value;
        return out;
    case TK::Rejected:
        out.kind = Kind::Rejected;
        break;
    case TK::Sent:
        out.kind = Kind::Sent;
        break;
    case TK::Connected:
        out.kind = Kind::Connected;
        break;
    case TK::Closed:
        out.kind = Kind::Closed;
        break;
    case TK::Note:
        out.kind = Kind::Note;
        break;
    }
    out.text = e.bytes;
    return out;
}

LiveEvent LiveEvent::OfNotice(session::Micros time, std::string_view topic, std::string_view text) {
    return {Kind::Notice, time, topic, text};
}

namespace {

// A record's head: time (8 bytes), key length (4), text length (4), kind (1).
constexpr std::size_t kRecordHead = 17;

} // namespace

void AppendRecord(std::string& records, const LiveEvent& e) {
    // Written as the machine holds the numbers (the records never leave
    // the process), in one piece.
    const std::int64_t time = e.time;
    const auto keyLen = static_cast<std::uint32_t>(e.key.size());
    const auto textLen = static_cast<std::uint32_t>(e.text.size());
    char bytes[kRecordHead];
    std::memcpy(bytes, &time, 8);
    std::memcpy(bytes + 8, &keyLen, 4);
    std::memcpy(bytes + 12, &textLen, 4);
    bytes[16] = static_cast<char>(e.kind);
    records.append(bytes, kRecordHead);
    records.append(e.key);
    records.append(e.text);
}

bool RecordReader::Next(LiveEvent& e) {
    if (rest_.size() < kRecordHead)
        return false;
    const char* p = rest_.data();
    std::int64_t time = 0;
    std::uint32_t keyLen = 0;
    std::uint32_t textLen = 0;
    std::memcpy(&time, p, 8);
    std::memcpy(&keyLen, p + 8, 4);
    std::memcpy(&textLen, p + 12, 4);
    if (rest_.size() - kRecordHead < std::size_t{keyLen} + textLen)
        return false;
    e.kind = static_cast<LiveEvent::Kind>(p[16]);
    e.time = time;
    e.key = rest_.substr(kRecordHead, keyLen);
    e.text = rest_.substr(kRecordHead + keyLen, textLen);
    rest_.remove_prefix(kRecordHead + keyLen + textLen);
    return true;
}

namespace {

constexpr char kFieldSchema[] = R"({"type":"object","properties":{)"
                                R"("key":{"type":"string","description":"two-digit field key"},)"
                                R"("text":{"type":"string","description":"the value as sent"},)"
                                R"("value":{"type":["number","null"]}},)"
                                R"("required":["key","text","value"]})";
constexpr char kSentSchema[] = R"({"type":"object","properties":{)"
                               R"("payload":{"type":"string"}},"required":["payload"]})";
constexpr char kLinkSchema[] = R"({"type":"object","properties":{)"
                               R"("state":{"type":"string","enum":["connected","closed"]},)"
                               R"("detail":{"type":"string"}},"required":["state","detail"]})";
constexpr char kMarkerSchema[] = R"({"type":"object","properties":{)"
                                 R"("key":{"type":"string"},"code":{"type":"string"},)"
                                 R"("text":{"type":"string"},"value":{"type":["number","null"]}},)"
                                 R"("required":["key","code","text","value"]})";
constexpr char kNoteSchema[] =
    R"({"type":"object","properties":{)"
    R"("source":{"type":"string","enum":["rejected","unknown-key","notice","operator"]},)"
    R"("topic":{"type":"string"},"text":{"type":"string"}},)"
    R"("required":["source","topic","text"]})";
constexpr char kCcdSchema[] =
    R"({"type":"object","properties":{)"
    R"("raw":{"type":["array","null"],"items":{"type":"integer"}},)"
    R"("binary":{"type":["array","null"],"items":{"type":"integer"}},)"
    R"("glitch":{"type":["array","null"],"items":{"type":"integer"}},)"
    R"("rising":{"type":["integer","null"]},"falling":{"type":["integer","null"]},)"
    R"("centre":{"type":["integer","null"]},"deviation":{"type":"string"},)"
    R"("threshold":{"type":["integer","null"]},"edgePixels":{"type":["integer","null"]}},)"
    R"("required":["raw","binary","glitch","rising","falling","centre","deviation",)"
    R"("threshold","edgePixels"]})";

constexpr std::array<ChannelSpec, 6> kChannels{{
    {ChannelId::Field, "/field", "robot_station.Field", kFieldSchema},
    {ChannelId::Sent, "/sent", "robot_station.Sent", kSentSchema},
    {ChannelId::Link, "/link", "robot_station.Link", kLinkSchema},
    {ChannelId::Marker, "/marker", "robot_station.Marker", kMarkerSchema},
    {ChannelId::Note, "/note", "robot_station.Note", kNoteSchema},
    {ChannelId::Ccd, "/ccd", "robot_station.CcdScan", kCcdSchema},
}};

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8Length(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) // overlong, surrogate
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

void AppendEscape(std::string& out, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
}

// A decimal integer as the robot writes a CCD item: leading blanks, an
// optional sign, digits, in the signed 32-bit range.
std::optional<long> ParseItem(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || v < INT32_MIN ||
        v > INT32_MAX)
        return std::nullopt;
    return v;
}

void AppendItem(std::string& out, std::string_view text) {
    if (const auto v = ParseItem(text))
        out += std::to_string(*v);
    else
        out += "null";
}

// A sample list: items each followed by a comma, at most 128, a trailing
// piece without a comma ignored; null when an item is no integer.
void AppendSamples(std::string& out, std::string_view text) {
    std::string list = "[";
    int count = 0;
    for (std::size_t comma; count < 128 && (comma = text.find(',')) != std::string_view::npos;
         ++count) {
        const auto v = ParseItem(text.substr(0, comma));
        if (!v) {
            out += "null";
            return;
        }
        if (count > 0)
            list += ',';
        list += std::to_string(*v);
        text.remove_prefix(comma + 1);
    }
    out += list;
    out += ']';
}

} // namespace

const std::array<ChannelSpec, 6>& Channels() {
    return kChannels;
}

const ChannelSpec* FindChannel(std::uint32_t id) {
    for (const ChannelSpec& c : kChannels)
        if (static_cast<std::uint32_t>(c.id) == id)
            return &c;
    return nullptr;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    AppendEscape(out, c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        if (const std::size_t n = Utf8Length(text.substr(i))) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            AppendEscape(out, c);
            ++i;
        }
    }
    out += '"';
}

void AppendJsonNumber(std::string& out, std::string_view text) {
    // from_chars takes no leading '+', no blanks, no hex without asking:
    // exactly the decimal texts a number field holds.
    std::string_view t = text;
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    double v = 0;
    const auto [end, ec] =
        std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void LiveEncoder::Encode(const LiveEvent& e, std::vector<EncodedMessage>& out,
                         std::uint32_t wanted) {
    using K = LiveEvent::Kind;
    // The message of `channel`, or null when no one wants it: then nothing
    // of it is built.
    const auto emit = [&](ChannelId channel) -> std::string* {
        if ((wanted & ChannelBit(channel)) == 0)
            return nullptr;
        out.push_back({channel, e.time, {}});
        return &out.back().json;
    };
    switch (e.kind) {
    case K::Received: {
        if (protocol::FindField(e.key) == nullptr) {
            if (std::string* j = emit(ChannelId::Note)) {
                *j = R"({"source":"unknown-key","topic":)";
                AppendJsonString(*j, e.key);
                *j += R"(,"text":)";
                AppendJsonString(*j, std::string(e.key) + "/" + std::string(e.text));
                *j += '}';
            }
            return;
        }
        if (std::string* j = emit(ChannelId::Field)) {
            *j = R"({"key":)";
            AppendJsonString(*j, e.key);
            *j += R"(,"text":)";
            AppendJsonString(*j, e.text);
            *j += R"(,"value":)";
            AppendJsonNumber(*j, e.text);
            *j += '}';
        }
        // The scan's items are kept whoever wants the scans now, so that a
        // viewer who subscribes later gets whole ones.
        static constexpr std::string_view kCcdKeys[8] = {"71", "72", "73", "74",
                                                         "75", "76", "77", "95"};
        for (std::size_t i = 0; i < 8; ++i)
            if (e.key == kCcdKeys[i])
                ccd_[i].assign(e.text);
        if (e.key != "78")
            return;
        if (std::string* c = emit(ChannelId::Ccd)) {
            *c = R"({"raw":)";
            AppendSamples(*c, ccd_[0]);
            *c += R"(,"binary":)";
            AppendSamples(*c, ccd_[1]);
            *c += R"(,"glitch":)";
            AppendSamples(*c, ccd_[2]);
            *c += R"(,"rising":)";
            AppendItem(*c, ccd_[3]);
            *c += R"(,"falling":)";
            AppendItem(*c, ccd_[4]);
            *c += R"(,"centre":)";
            AppendItem(*c, ccd_[5]);
            *c += R"(,"deviation":)";
            AppendJsonString(*c, ccd_[6]);
            *c += R"(,"threshold":)";
            AppendItem(*c, e.text);
            *c += R"(,"edgePixels":)";
            AppendItem(*c, ccd_[7]);
            *c += '}';
        }
        return;
    }
    case K::Sent: {
        if (std::string* j = emit(ChannelId::Sent)) {
            *j = R"({"payload":)";
            AppendJsonString(*j, e.text);
            *j += '}';
        }
        // A parameter command: a field's code, "/" and the value.
        if (e.text.find('/') != 2 || (wanted & ChannelBit(ChannelId::Marker)) == 0)
            return;
        const std::string_view code = e.text.substr(0, 2);
        for (const protocol::FieldSpec& f : protocol::FieldTable()) {
            if (f.readOnly || protocol::CommandCodeForKey(f.key) != code)
                continue;
            const std::string_view value = e.text.substr(3);
            std::string& m = *emit(ChannelId::Marker);
            m = R"({"key":)";
            AppendJsonString(m, f.key);
            m += R"(,"code":)";
            AppendJsonString(m, code);
            m += R"(,"text":)";
            AppendJsonString(m, value);
            m += R"(,"value":)";
            AppendJsonNumber(m, value);
            m += '}';
            return;
        }
        return;
    }
    case K::Connected:
    case K::Closed: {
        if (std::string* j = emit(ChannelId::Link)) {
            *j = e.kind == K::Connected ? R"({"state":"connected","detail":)"
                                        : R"({"state":"closed","detail":)";
            AppendJsonString(*j, e.text);
            *j += '}';
        }
        return;
    }
    case K::Note:
        if (std::string* j = emit(ChannelId::Note)) {
            *j = R"({"source":"operator","topic":"","text":)";
            AppendJsonString(*j, e.text);
            *j += '}';
        }
        return;
    case K::Rejected:
    case K::Notice: {
        if (std::string* j = emit(ChannelId::Note)) {
            *j = e.kind == K::Rejected ? R"({"source":"rejected","topic":"")"
                                       : R"({"source":"notice","topic":)";
            if (e.kind == K::Notice)
                AppendJsonString(*j, e.key);
            *j += R"(,"text":)";
            AppendJsonString(*j, e.text);
            *j += '}';
        }
        return;
    }
    }
}

} // namespace station::live
