// robot-session: the summary of a recorded session, its wide layout for
// plotting tools and spreadsheets, the Responses table of its markers, or
// the session as MCAP for the robotics tools. Summary, wide and mcap stream
// the file row by row (the summary keeps only its per-key figures, mcap one
// chunk), so a recording of any size needs a few megabytes; responses holds
// the frames sent whose windows are open and the numbers of the measured
// keys those windows reach.
//
// Exit codes: 0 done, 2 a usage error, a file that cannot be read or is no
// session file, or none of wide's chosen keys in it, 3 output that cannot be written or memory that
// runs out.
#include "dashboard/field_label.h"
#include "mcap/mcap_export.h"
#include "session/session_export.h"
#include "session/session_file.h"
#include "sweep/bode_text.h"
#include "sweep/sweep_finder.h"
#include "tuning/responses.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace station::session;

constexpr int kUsageError = 2;
constexpr int kFileError = 2;
constexpr int kOutputError = 3;

constexpr const char* kUsage =
    "usage: robot-session summary FILE\n"
    "       robot-session wide FILE [--fill] [--keys K,...|all] [--captions [en]]\n"
    "       robot-session responses FILE [--window S] [--keys K,...]\n"
    "       robot-session mcap FILE -o OUT.mcap [--force]\n"
    "       robot-session bode FILE [--sweep N]\n"
    "       robot-session COMMAND --help\n"
    "  summary     duration, rows by direction and status, rx frames per second, and\n"
    "              per key the count, first and last time, min and max of its numbers\n"
    "  wide        CSV on stdout: time_s, one column per numbered field of the station\n"
    "              that carried a number, and sent; one line per instant: the numbers\n"
    "              of one receive and a frame sent then (its payload in sent)\n"
    "  --fill      wide: carry the last value of each column forward\n"
    "  --keys K,.. wide: the columns, in this order (a key not in the file is a\n"
    "              warning, none of them an error); --keys all: every key that\n"
    "              carried a number\n"
    "  --captions  wide: a comment line with each column's caption first;\n"
    "              --captions en: the English captions\n"
    "  responses   CSV on stdout: one line per frame sent (time_s, payload) with,\n"
    "              per key, the measures of its response to it and why any\n"
    "              could not be taken\n"
    "  --window S  responses: seconds measured before and after each frame sent,\n"
    "              0.5 to 30 (3)\n"
    "  --keys K,.. responses: the keys measured, in this order; without it,\n"
    "              every key that carried a number\n"
    "  mcap        the session as MCAP (zstd chunks, JSON messages with JSON\n"
    "              Schemas) for the robotics tools: one channel per field\n"
    "              reported, the frames sent, the link, the notes, the CCD scans\n"
    "              and the parameter set in effect\n"
    "  -o, --output OUT\n"
    "              mcap: the file written, beside it first and renamed once whole\n"
    "  --force     mcap: replace OUT when it exists (never a FIFO or device)\n"
    "  bode        the frequency response of a sweep in the file (a run of A1, A2\n"
    "              or A3 sends at a steady rate for 10 s or more): CSV of frequency\n"
    "              (Hz), magnitude (dB), phase (degrees) and coherence, then the margins\n"
    "  --sweep N   bode: the Nth sweep of the file (1)\n"
    "  --help      this text, or a command's\n"
    "Options and FILE go in any order after the command. FILE is a session file\n"
    "recorded by robot-station (time_s,direction,key,value,status); warnings (such\n"
    "as a cut-off last line) go to stderr.\n"
    "Exit codes: 0 done, 2 bad arguments, the file cannot be read or is no\n"
    "session file, none of the keys of wide --keys is in it, or OUT exists\n"
    "(without --force) or is no regular file,\n"
    "3 the output cannot be written or memory ran out.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "robot-session: %s\n%s", problem.c_str(), kUsage);
    return kUsageError;
}

void Warn(const std::string& path, const SessionReader& reader) {
    for (const ReadIssue& w : reader.Warnings())
        std::fprintf(stderr, "robot-session: %s:%zu: warning: %s\n", path.c_str(), w.line,
                     w.message.c_str());
}

int Fail(const std::string& path, const ReadIssue& issue) {
    std::fprintf(stderr, "robot-session: %s\n",
                 (issue.line == 0 ? issue.message : FormatIssue(path, issue)).c_str());
    return kFileError;
}

// Standard output in large blocks; a failed write is kept and ends the run.
class Output {
public:
    std::string text;

    bool Emit(bool force) {
        if (error_ != 0 || (text.size() < (1u << 20) && !force))
            return error_ == 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            error_ = errno != 0 ? errno : EIO;
        text.clear();
        return error_ == 0;
    }
    int Finish() {
        if (Emit(true) && std::fflush(stdout) != 0)
            error_ = errno != 0 ? errno : EIO;
        if (error_ == 0)
            return 0;
        std::fprintf(stderr, "robot-session: cannot write the output: %s\n", std::strerror(error_));
        return kOutputError;
    }

private:
    int error_ = 0;
};

int Summary(const std::string& path) {
    SessionReader reader(path);
    SummaryBuilder summary;
    SessionRow row;
    SessionReader::Step step;
    while ((step = reader.Next(row)) == SessionReader::Step::Row)
        summary.Add(row);
    Warn(path, reader);
    if (step == SessionReader::Step::Error)
        return Fail(path, reader.Error());
    Output out;
    out.text = FormatSummary(summary.Result());
    return out.Finish();
}

int Wide(const std::string& path, const WideOptions& options) {
    WideExport wide(options);
    SessionRow row;
    {
        // The columns first, and every error before any output.
        SessionReader reader(path);
        SessionReader::Step step;
        while ((step = reader.Next(row)) == SessionReader::Step::Row)
            wide.AddColumns(row);
        Warn(path, reader);
        if (step == SessionReader::Step::Error)
            return Fail(path, reader.Error());
    }
    const std::vector<std::string> missing = wide.ChosenNotFound();
    for (const std::string& key : missing)
        std::fprintf(stderr, "robot-session: %s: warning: --keys: no key '%s' in the file\n",
                     path.c_str(), EscapeBytes(key).c_str());
    if (!options.chosen.empty() && missing.size() == wide.Columns()) {
        std::fprintf(stderr, "robot-session: %s: none of the keys of --keys is in the file\n",
                     path.c_str());
        return kFileError;
    }
    Output out;
    wide.Header(out.text);
    SessionReader reader(path);
    SessionReader::Step step;
    while ((step = reader.Next(row)) == SessionReader::Step::Row) {
        wide.Row(row, out.text);
        if (!out.Emit(false))
            break;
    }
    if (step == SessionReader::Step::Error) // the file changed between the passes
        return Fail(path, reader.Error());
    wide.Finish(out.text);
    return out.Finish();
}

// "--captions en" and "--captions=en" as --captions-en, "--captions zh" and
// "--captions=zh" as --captions (the main window's captions, as without a
// language): the parser knows no option whose value may be left out.
void TakeCaptionLanguage(QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--") // what follows is no option
            return;
        if (args[i] == "--captions=en" || args[i] == "--captions=zh") {
            args[i] = args[i].endsWith("en") ? "--captions-en" : "--captions";
        } else if (args[i] == "--captions" && i + 1 < args.size() &&
                   (args[i + 1] == "en" || args[i + 1] == "zh")) {
            if (args[i + 1] == "en")
                args[i] = "--captions-en";
            args.removeAt(i + 1);
        }
    }
}

// What a command's parser says for --help.
int Help(const QCommandLineParser& parser, const char* what) {
    Output out;
    out.text = std::string(what) + "\n" + parser.helpText().toStdString();
    return out.Finish();
}

int Responses(const std::string& path, const station::tuning::TableOptions& options) {
    std::vector<std::string> keys = options.keys;
    SessionRow row;
    {
        // The keys first, and every error before any output.
        station::tuning::NumericKeyScan scan;
        SessionReader reader(path);
        SessionReader::Step step;
        while ((step = reader.Next(row)) == SessionReader::Step::Row)
            if (keys.empty())
                scan.Add(row);
        Warn(path, reader);
        if (step == SessionReader::Step::Error)
            return Fail(path, reader.Error());
        if (keys.empty())
            keys = scan.Keys();
    }
    // Then the lines as their windows close: only the open windows and the
    // samples they reach are held.
    station::tuning::ResponsesTable table(std::move(keys), options.window);
    Output out;
    table.Header(out.text);
    SessionReader reader(path);
    SessionReader::Step step;
    while ((step = reader.Next(row)) == SessionReader::Step::Row) {
        table.Add(row, out.text);
        if (!out.Emit(false))
            break;
    }
    if (step == SessionReader::Step::Error) // the file changed between the passes
        return Fail(path, reader.Error());
    table.Finish(out.text);
    return out.Finish();
}

// A progress line on a terminal, at most a few times a second.
class Progress {
public:
    explicit Progress(const std::string& path) : on_(::isatty(STDERR_FILENO) == 1), path_(path) {}
    void Show(std::uint64_t read, std::uint64_t size, std::uint64_t rows) {
        if (!on_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (read < size && now - last_ < std::chrono::milliseconds(250))
            return;
        last_ = now;
        shown_ = true;
        const int percent = size == 0 ? 100 : static_cast<int>(read * 100 / size);
        std::fprintf(stderr, "\rrobot-session: %s: %3d%% (%llu rows)", path_.c_str(), percent,
                     static_cast<unsigned long long>(rows));
        std::fflush(stderr);
    }
    ~Progress() {
        if (shown_)
            std::fputc('\n', stderr);
    }

private:
    bool on_;
    bool shown_ = false;
    const std::string& path_;
    std::chrono::steady_clock::time_point last_{};
};

int Mcap(const std::string& path, const std::string& out, const std::string& recordingName,
         bool force) {
    using Status = station::mcap::ExportResult::Status;
    station::mcap::ExportResult r;
    {
        Progress progress(path);
        station::mcap::ExportOptions options;
        options.force = force;
        options.stationVersion = STATION_VERSION;
        options.progress = [&](std::uint64_t read, std::uint64_t size, std::uint64_t rows) {
            progress.Show(read, size, rows);
        };
        r = station::mcap::ExportSessionFile(path, out, recordingName, options);
    }
    for (const ReadIssue& w : r.warnings)
        std::fprintf(stderr, "robot-session: %s:%zu: warning: %s\n", path.c_str(), w.line,
                     w.message.c_str());
    if (!r.cutOff.empty())
        std::fprintf(stderr, "robot-session: %s: %s\n", path.c_str(), r.cutOff.c_str());
    if (r.status == Status::Done)
        return 0;
    std::fprintf(stderr, "robot-session: %s\n", r.error.c_str());
    return r.status == Status::WriteFailed ? kOutputError
           : r.status == Status::BadInput  ? kFileError
                                           : kUsageError;
}

int Bode(const std::string& path, int wanted) {
    station::sweep::SweepFinder finder;
    SessionReader reader(path);
    SessionRow row;
    SessionReader::Step step;
    while ((step = reader.Next(row)) == SessionReader::Step::Row)
        finder.Add(row);
    Warn(path, reader);
    if (step == SessionReader::Step::Error)
        return Fail(path, reader.Error());
    const std::vector<station::sweep::FoundSweep> sweeps = finder.Finish();
    if (sweeps.empty()) {
        std::fprintf(stderr,
                     "robot-session: %s: no sweep (no run of A1, A2 or A3 sends at a steady "
                     "rate for 10 s or more)\n",
                     path.c_str());
        return kFileError;
    }
    if (wanted > static_cast<int>(sweeps.size()))
        return Usage("--sweep " + std::to_string(wanted) + ": the file holds " +
                     std::to_string(sweeps.size()) + " sweep(s)");
    const station::sweep::FoundSweep& sweep = sweeps[static_cast<std::size_t>(wanted - 1)];
    station::sweep::AnalysisOptions options;
    options.controller = sweep.controller;
    Output out;
    out.text = station::sweep::BodeText(sweep, station::sweep::Analyse(sweep.series, options),
                                        wanted, static_cast<int>(sweeps.size()));
    return out.Finish();
}

int Run(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 2)
        return Usage("no command given");
    const QString command = args[1];
    if (command == "--help" || command == "-h") {
        Output out;
        out.text = kUsage;
        return out.Finish();
    }
    if (command != "summary" && command != "wide" && command != "responses" && command != "mcap" &&
        command != "bode")
        return Usage("unknown command '" + command.toStdString() + "'");

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        command == "summary" ? "The summary of a recorded session."
        : command == "wide"  ? "A recorded session in the wide CSV layout."
        : command == "mcap"  ? "A recorded session as MCAP for the robotics tools."
        : command == "bode"  ? "The frequency response and margins of a sweep in a recording."
                             : "The measures of the response to each frame sent, as CSV.");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption fill("fill", "Carry the last value of each column forward.");
    const QCommandLineOption keys("keys",
                                  "The key columns, in this order; \"all\": every key that "
                                  "carried a number.",
                                  "K,...");
    const QCommandLineOption captions("captions",
                                      "First a comment line with each column's caption.");
    const QCommandLineOption english(
        "captions-en", "The comment line with the English captions (also --captions en).");
    const QCommandLineOption responseKeys(
        "keys", "The keys measured, in this order; without it, every key that carried a number.",
        "K,...");
    const QCommandLineOption window(
        "window", "Seconds measured before and after each frame sent, 0.5 to 30 (3).", "S");
    const QCommandLineOption output({"o", "output"}, "The MCAP file written.", "OUT");
    const QCommandLineOption force("force", "Overwrite OUT when it exists.");
    const QCommandLineOption sweep("sweep", "The Nth sweep of the file (1).", "N");
    parser.addOption(help);
    if (command == "mcap")
        parser.addOptions({output, force});
    if (command == "bode")
        parser.addOption(sweep);
    if (command == "wide")
        parser.addOptions({fill, keys, captions, english});
    if (command == "responses")
        parser.addOptions({responseKeys, window});
    parser.addPositionalArgument("FILE", "A session file recorded by robot-station.");
    // The command stands where a parser expects the program's name.
    QStringList rest = args.mid(1);
    rest[0] = "robot-session " + command;
    if (command == "wide")
        TakeCaptionLanguage(rest);
    if (!parser.parse(rest)) {
        if (!parser.unknownOptionNames().isEmpty())
            return Usage("unknown argument '--" + parser.unknownOptionNames()[0].toStdString() +
                         "'");
        return Usage(parser.errorText().toStdString());
    }
    if (parser.isSet(help))
        return Help(parser, ("robot-session " + command.toStdString() + ":").c_str());
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return Usage("no FILE given");
    if (files.size() > 1)
        return Usage("unknown argument '" + files[1].toStdString() + "'");
    const std::string path = files[0].toLocal8Bit().toStdString();
    if (command == "summary")
        return Summary(path);
    if (command == "mcap") {
        if (!parser.isSet(output) || parser.value(output).isEmpty())
            return Usage("mcap: no -o OUT given");
        return Mcap(path, parser.value(output).toLocal8Bit().toStdString(),
                    QFileInfo(files[0]).fileName().toUtf8().toStdString(), parser.isSet(force));
    }
    if (command == "bode") {
        int n = 1;
        if (parser.isSet(sweep)) {
            bool ok = false;
            n = parser.value(sweep).toInt(&ok);
            if (!ok || n < 1)
                return Usage("--sweep: '" + parser.value(sweep).toStdString() +
                             "' is not a sweep's number (1, 2, ...)");
        }
        return Bode(path, n);
    }
    if (command == "responses") {
        station::tuning::TableOptions table;
        if (parser.isSet(window)) {
            bool ok = false;
            const double seconds = parser.value(window).toDouble(&ok);
            const double micros = seconds * 1e6;
            if (!ok || !std::isfinite(seconds) ||
                micros < static_cast<double>(station::tuning::kMinWindow) ||
                micros > static_cast<double>(station::tuning::kMaxWindow))
                return Usage("--window: '" + parser.value(window).toStdString() +
                             "' is not 0.5 to 30 seconds");
            table.window = std::llround(micros);
        }
        if (parser.isSet(responseKeys)) {
            const QString list = parser.value(responseKeys);
            for (const QString& k : list.split(',')) {
                if (k.isEmpty())
                    return Usage("--keys: an empty key in '" + list.toStdString() + "'");
                table.keys.push_back(k.toLocal8Bit().toStdString());
            }
        }
        return Responses(path, table);
    }

    WideOptions options;
    options.fill = parser.isSet(fill);
    options.captions = parser.isSet(captions) || parser.isSet(english);
    if (parser.isSet(english))
        options.caption = [](std::string_view key) {
            return station::dashboard::FieldCaption(key, station::dashboard::Captions::English);
        };
    if (parser.isSet(keys)) {
        const QString list = parser.value(keys);
        if (list == "all") {
            options.keys = WideOptions::Keys::All;
        } else {
            options.keys = WideOptions::Keys::Chosen;
            for (const QString& k : list.split(',')) {
                if (k.isEmpty())
                    return Usage("--keys: an empty key in '" + list.toStdString() + "'");
                options.chosen.push_back(k.toLocal8Bit().toStdString());
            }
        }
    }
    return Wide(path, options);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Said without allocating.
        std::fputs("robot-session: out of memory\n", stderr);
        return kOutputError;
    }
}
