#include "mcap/session_mcap.h"

#include "ccd/ccd_plot.h"
#include "mcap/json_text.h"
#include "protocol/field_table.h"
#include "session/session_export.h"

#include <array>
#include <cmath>

namespace station::mcap {

namespace {

using session::Direction;
using session::RowStatus;
using session::SessionRow;

struct SchemaText {
    const char* name;
    const char* json;
};

// Indexed by SessionMcap::Schema.
constexpr std::array<SchemaText, 8> kSchemas = {{
    {"robot_station.Field", R"({"title":"robot_station.Field",
"description":"A numbered field the robot reported",
"type":"object",
"properties":{
 "value":{"type":["number","null"],"description":"The number the text holds, or null"},
 "text":{"type":"string","description":"The value as received, one character per byte"}},
"required":["value","text"]})"},
    {"robot_station.CcdScan", R"({"title":"robot_station.CcdScan",
"description":"One CCD line scan: the samples of the robot's list, from sample 1",
"type":"object",
"properties":{
 "samples":{"type":"array","maxItems":128,"items":{"type":["number","null"]},
  "description":"Each item of the list; null for an item that is no number"}},
"required":["samples"]})"},
    {"robot_station.RejectedLine", R"({"title":"robot_station.RejectedLine",
"description":"A line from the robot that was no frame",
"type":"object",
"properties":{"text":{"type":"string","description":"The whole line, one character per byte"}},
"required":["text"]})"},
    {"robot_station.Command", R"({"title":"robot_station.Command",
"description":"A frame the station sent",
"type":"object",
"properties":{
 "code":{"type":"string","description":"The command code (KK of KK/rest), or empty"},
 "text":{"type":"string","description":"The rest of the payload, or the whole of it"},
 "field":{"type":"string","description":"The numbered field the code sets, or empty"},
 "caption":{"type":"string","description":"That field's caption, or empty"}},
"required":["code","text","field","caption"]})"},
    {"robot_station.Link", R"({"title":"robot_station.Link",
"description":"The link to the robot opened or closed",
"type":"object",
"properties":{
 "event":{"type":"string","enum":["connected","closed"]},
 "text":{"type":"string","description":"host:port, or why the link closed"}},
"required":["event","text"]})"},
    {"robot_station.ParameterSet", R"({"title":"robot_station.ParameterSet",
"description":"A numbered field's text as the station showed it, and every field's text in effect",
"type":"object",
"properties":{
 "key":{"type":"string"},
 "text":{"type":"string"},
 "set":{"type":"object","additionalProperties":{"type":"string"},
  "description":"Each field's text in effect after this one, by key"}},
"required":["key","text","set"]})"},
    {"robot_station.Note", R"({"title":"robot_station.Note",
"description":"A line the operator wrote about the run",
"type":"object",
"properties":{"text":{"type":"string"}},
"required":["text"]})"},
    {"foxglove.Log", R"({"title":"foxglove.Log",
"description":"A log message",
"type":"object",
"properties":{
 "timestamp":{"type":"object","title":"time","properties":{
  "sec":{"type":"integer","minimum":0},"nsec":{"type":"integer","minimum":0,"maximum":999999999}}},
 "level":{"title":"foxglove.LogLevel","type":"integer","minimum":0,"maximum":5},
 "message":{"type":"string"},
 "name":{"type":"string"},
 "file":{"type":"string"},
 "line":{"type":"integer","minimum":0}},
"required":["timestamp","level","message","name","file","line"]})"},
}};

constexpr int kLogInfo = 2; // foxglove.LogLevel INFO

// The keys whose values are CCD sample lists.
bool IsSampleList(std::string_view key) {
    return key == "71" || key == "72" || key == "73";
}

std::uint64_t Nanos(session::Micros t) {
    return t < 0 ? 0 : static_cast<std::uint64_t>(t) * 1000;
}

void AppendNumberOrNull(std::string& out, std::string_view text) {
    const std::optional<double> v = session::NumericValue(text);
    if (v && std::isfinite(*v))
        AppendJsonNumber(out, *v);
    else
        out.append("null");
}

// The numbered field a command code sets ("A2" -> field 22), or nullptr.
const protocol::FieldSpec* FieldOfCode(std::string_view code) {
    if (code.empty())
        return nullptr;
    for (const protocol::FieldSpec& f : protocol::FieldTable())
        if (protocol::CommandCodeForKey(f.key) == code)
            return &f;
    return nullptr;
}

} // namespace

std::string RecordingStartFromName(std::string_view name) {
    // session-YYYYmmdd-HHMMSS, then ".csv" or "-N.csv" or nothing.
    constexpr std::string_view kPrefix = "session-";
    if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 15)
        return {};
    const std::string_view d = name.substr(kPrefix.size(), 15);
    for (std::size_t i = 0; i < d.size(); ++i)
        if (i == 8 ? d[i] != '-' : (d[i] < '0' || d[i] > '9'))
            return {};
    const std::string_view rest = name.substr(kPrefix.size() + 15);
    if (!rest.empty() && rest[0] != '.' && rest[0] != '-')
        return {};
    std::string s;
    s.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-").append(d.substr(6, 2));
    s.append(" ").append(d.substr(9, 2)).append(":").append(d.substr(11, 2)).append(":");
    s.append(d.substr(13, 2)).append(" (local time)");
    return s;
}

SessionMcap::SessionMcap(Writer& writer, SessionInfo info)
    : writer_(writer), info_(std::move(info)) {}

bool SessionMcap::Start() {
    return writer_.Start();
}

std::uint16_t SessionMcap::Channel(Schema schema, const std::string& topic) {
    if (const auto it = channels_.find(topic); it != channels_.end())
        return it->second;
    std::uint16_t& id = schemas_[static_cast<std::size_t>(schema)];
    if (id == 0) {
        const SchemaText& s = kSchemas[static_cast<std::size_t>(schema)];
        id = writer_.AddSchema(s.name, "jsonschema", s.json);
    }
    KeyValues metadata;
    if (schema == Schema::Field || schema == Schema::Ccd) {
        const std::string key = topic.substr(topic.find('/', 1) + 1);
        metadata.emplace_back("key", key);
        if (const protocol::FieldSpec* f = protocol::FindField(key))
            metadata.emplace_back("caption", f->caption);
    }
    const std::uint16_t channel = writer_.AddChannel(id, topic, "json", metadata);
    channels_.emplace(topic, channel);
    return channel;
}

bool SessionMcap::Put(Schema schema, const std::string& topic, const SessionRow& row,
                      std::size_t line, const std::string& json) {
    const std::uint16_t channel = Channel(schema, topic);
    const std::uint64_t t = Nanos(row.time);
    return writer_.AddMessage(channel, static_cast<std::uint32_t>(line), t, t, json);
}

bool SessionMcap::PutLog(const SessionRow& row, std::size_t line, std::string_view name,
                         std::string_view message, bool note) {
    const std::uint64_t t = Nanos(row.time);
    json_.assign("{\"timestamp\":{\"sec\":");
    json_ += std::to_string(t / 1'000'000'000);
    json_ += ",\"nsec\":";
    json_ += std::to_string(t % 1'000'000'000);
    json_ += "},\"level\":";
    json_ += std::to_string(kLogInfo);
    json_ += ",\"message\":";
    if (note)
        AppendJsonNote(json_, message);
    else
        AppendJsonString(json_, message);
    json_ += ",\"name\":";
    AppendJsonString(json_, name);
    json_ += ",\"file\":";
    AppendJsonUtf8(json_, info_.recording);
    json_ += ",\"line\":";
    json_ += std::to_string(line);
    json_ += "}";
    return Put(Schema::Log, "/log", row, line, json_);
}

bool SessionMcap::Add(const SessionRow& row, std::size_t line) {
    ++rows_;
    std::string& j = json_;
    switch (row.direction) {
    case Direction::Rx: {
        if (row.status == RowStatus::Rejected) {
            j.assign("{\"text\":");
            AppendJsonString(j, row.value);
            j += "}";
            return Put(Schema::Rejected, "/rejected", row, line, j);
        }
        const std::string key = session::EscapeBytes(row.key);
        j.assign("{\"value\":");
        AppendNumberOrNull(j, row.value);
        j += ",\"text\":";
        AppendJsonString(j, row.value);
        j += "}";
        if (!Put(Schema::Field, "/field/" + key, row, line, j))
            return false;
        if (!IsSampleList(row.key))
            return true;
        // As the CCD window reads a list: the text before each comma is an
        // item, a piece after the last comma none; at most 128 samples.
        j.assign("{\"samples\":[");
        std::string_view rest = row.value, item;
        int n = 0;
        while (n < ccd::kSampleCount && ccd::NextSampleItem(rest, item)) {
            if (n++ > 0)
                j += ",";
            AppendNumberOrNull(j, item);
        }
        j += "]}";
        return Put(Schema::Ccd, "/ccd/" + key, row, line, j);
    }
    case Direction::Tx: {
        const protocol::FieldSpec* field = FieldOfCode(row.key);
        j.assign("{\"code\":");
        AppendJsonString(j, row.key);
        j += ",\"text\":";
        AppendJsonString(j, row.value);
        j += ",\"field\":";
        AppendJsonString(j, field != nullptr ? field->key : "");
        j += ",\"caption\":";
        AppendJsonUtf8(j, field != nullptr ? field->caption : ""); // UTF-8 already
        j += "}";
        if (!Put(Schema::Command, "/commands", row, line, j))
            return false;
        return PutLog(row, line, "command", session::RowPayload(row));
    }
    case Direction::Link:
        if (row.status == RowStatus::Connected && robotAddress_.empty())
            robotAddress_ = session::EscapeBytes(row.value);
        j.assign("{\"event\":");
        j += row.status == RowStatus::Connected ? "\"connected\"" : "\"closed\"";
        j += ",\"text\":";
        AppendJsonString(j, row.value);
        j += "}";
        return Put(Schema::Link, "/link", row, line, j);
    case Direction::State: {
        inEffect_[row.key] = row.value;
        j.assign("{\"key\":");
        AppendJsonString(j, row.key);
        j += ",\"text\":";
        AppendJsonString(j, row.value);
        j += ",\"set\":{";
        bool first = true;
        for (const auto& [key, text] : inEffect_) {
            if (!first)
                j += ",";
            first = false;
            AppendJsonString(j, key);
            j += ":";
            AppendJsonString(j, text);
        }
        j += "}}";
        return Put(Schema::Parameters, "/parameters", row, line, j);
    }
    case Direction::Note:
        // The operator's text, not robot bytes.
        j.assign("{\"text\":");
        AppendJsonNote(j, row.value);
        j += "}";
        if (!Put(Schema::Note, "/notes", row, line, j))
            return false;
        return PutLog(row, line, "note", row.value, true);
    }
    return true;
}

bool SessionMcap::Finish() {
    const KeyValues metadata = {
        {"station_version", info_.stationVersion},
        {"robot_address", robotAddress_},
        {"recording_start", RecordingStartFromName(info_.recording)},
        {"recording", info_.recording},
        {"rows", std::to_string(rows_)},
        {"ended", info_.ended},
    };
    return writer_.AddMetadata("robot-station", metadata) && writer_.Finish();
}

} // namespace station::mcap
