// robot-session: the summary of a recorded session, or its wide layout for
// plotting tools and spreadsheets.
#include "session/session_export.h"
#include "session/session_file.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace station::session;

constexpr const char* kUsage =
    "usage: robot-session summary FILE\n"
    "       robot-session wide FILE [--fill]\n"
    "  summary  duration, rows by direction and status, rx frames per second, and per\n"
    "           key the count, first and last time, min and max of its numeric values\n"
    "  wide     CSV on stdout: time_s and one column per key that carried a numeric\n"
    "           value, one line per rx row with a number, other cells empty; with\n"
    "           --fill the last value of each column is carried forward\n"
    "FILE is a session file recorded by robot-station (time_s,direction,key,value,status).\n"
    "Warnings (such as a cut-off last line) go to stderr.\n"
    "Exit codes: 0 done, 1 bad arguments, 2 the file cannot be read or is no session\n"
    "file, 3 the output cannot be written.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "robot-session: %s\n%s", problem.c_str(), kUsage);
    return 1;
}

void Warn(const std::string& path, const SessionParser& parser) {
    for (const ReadIssue& w : parser.Warnings())
        std::fprintf(stderr, "robot-session: %s:%zu: warning: %s\n", path.c_str(), w.line,
                     w.message.c_str());
}

int Fail(const std::string& path, const ReadIssue& issue) {
    std::fprintf(stderr, "robot-session: %s\n", FormatIssue(path, issue).c_str());
    return 2;
}

// Output in large blocks; false once stdout fails.
bool Emit(std::string& out, bool force) {
    if (out.size() < (1u << 20) && !force)
        return true;
    const bool ok = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    out.clear();
    return ok;
}

int Finish(std::string& out) {
    if (!Emit(out, true) || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "robot-session: cannot write the output\n");
        return 3;
    }
    return 0;
}

int Summary(const std::string& path, std::string_view text) {
    SessionParser parser(text);
    SummaryBuilder summary;
    SessionRow row;
    SessionParser::Step step;
    while ((step = parser.Next(row)) == SessionParser::Step::Row)
        summary.Add(row);
    Warn(path, parser);
    if (step == SessionParser::Step::Error)
        return Fail(path, parser.Error());
    std::string out = FormatSummary(summary.Result());
    return Finish(out);
}

int Wide(const std::string& path, std::string_view text, bool fill) {
    WideExport wide(fill);
    SessionRow row;
    {
        // The columns first, and every error before any output.
        SessionParser parser(text);
        SessionParser::Step step;
        while ((step = parser.Next(row)) == SessionParser::Step::Row)
            wide.AddColumns(row);
        Warn(path, parser);
        if (step == SessionParser::Step::Error)
            return Fail(path, parser.Error());
    }
    std::string out;
    wide.Header(out);
    SessionParser parser(text);
    while (parser.Next(row) == SessionParser::Step::Row) {
        wide.Row(row, out);
        if (!Emit(out, false))
            break;
    }
    return Finish(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3)
        return Usage(argc < 2 ? "no command given" : "no FILE given");
    const std::string_view command = argv[1];
    const std::string path = argv[2];
    bool fill = false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (command == "wide" && arg == "--fill")
            fill = true;
        else
            return Usage("unknown argument '" + std::string(arg) + "'");
    }
    if (command != "summary" && command != "wide")
        return Usage("unknown command '" + std::string(command) + "'");

    std::string error;
    const std::optional<std::string> text = ReadWholeFile(path, error);
    if (!text) {
        std::fprintf(stderr, "robot-session: %s\n", error.c_str());
        return 2;
    }
    return command == "summary" ? Summary(path, *text) : Wide(path, *text, fill);
}
