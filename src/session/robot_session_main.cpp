// robot-session: the summary of a recorded session, its wide layout for
// plotting tools and spreadsheets, or the Responses table of its markers.
// Summary and wide stream the file row by row (the summary keeps only its
// per-key figures), so a recording of any size needs a few megabytes;
// responses holds the frames sent whose windows are open and the numbers of
// the measured keys those windows reach.
//
// Exit codes: 0 done, 2 a usage error or a file that cannot be read or is no
// session file, 3 output that cannot be written or memory that runs out.
#include "session/session_export.h"
#include "session/session_file.h"
#include "tuning/responses.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace station::session;

// A bad command line and a bad file both end with 2; only the text on stderr tells them apart.
constexpr int kUsageError = 2;
constexpr int kFileError = 2;
constexpr int kOutputError = 3;

constexpr const char* kUsage =
    "usage: robot-session summary FILE\n"
    "       robot-session wide FILE [--fill] [--keys K,...|all] [--captions]\n"
    "       robot-session responses FILE [--window S] [--keys K,...]\n"
    "       robot-session COMMAND --help\n"
    "  summary     duration, rows by direction and status, rx frames per second, and\n"
    "              per key the count, first and last time, min and max of its numbers\n"
    "  wide        CSV on stdout: time_s, one column per numbered field of the station\n"
    "              that carried a number, and sent; one line per rx row with a number\n"
    "              and one per frame sent (its payload in sent)\n"
    "  --fill      wide: carry the last value of each column forward\n"
    "  --keys K,.. wide: the columns, in this order; --keys all: every key that\n"
    "              carried a number\n"
    "  --captions  wide: a comment line with each column's caption first\n"
    "  responses   CSV on stdout: one line per frame sent (time_s, payload) with,\n"
    "              per key, the measures of its response to it and why any\n"
    "              could not be taken\n"
    "  --window S  responses: seconds measured before and after each frame sent,\n"
    "              0.5 to 30 (3)\n"
    "  --keys K,.. responses: the keys measured, in this order; without it,\n"
    "              every key that carried a number\n"
    "  --help      this text, or a command's\n"
    "Options and FILE go in any order after the command. FILE is a session file\n"
    "recorded by robot-station (time_s,direction,key,value,status); warnings (such\n"
    "as a cut-off last line) go to stderr.\n"
    "Exit codes: 0 done, 2 bad arguments, or the file cannot be read or is no\n"
    "session file, 3 the output cannot be written or memory ran out.\n";

// Returns the exit code, so that a caller can return its result directly. The text goes to stderr
// because stdout may be feeding a CSV reader.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "robot-session: %s\n%s", problem.c_str(), kUsage);
    return kUsageError;
}

// Called after the reading loop has ended and before its error is looked at, so the warnings
// gathered up to a failure are printed too.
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

    // Writes the text once 1 MiB (1048576 bytes) has gathered, or at once when forced. False means
    // that a write has failed, now or earlier; from then on nothing more is written.
    bool Emit(bool force) {
        if (error_ != 0 || (text.size() < (1u << 20) && !force))
            return error_ == 0;
        // A short count is a failure. EIO stands in when errno is 0, because an error_ of 0 means
        // that all went well.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            error_ = errno != 0 ? errno : EIO;
        text.clear();
        return error_ == 0;
    }
    // Returns the exit code. fwrite may only have filled stdio's buffer, so a full disk can first
    // show in fflush; without it the run could return 0 with output lost. After an earlier failure
    // the flush is skipped and the first error is reported.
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

// Puts nothing on stdout until the whole file has been read, so a file that fails halfway gives an
// error and no partial summary.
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

// Reads the file twice. The header line names the columns, yet a key may carry its first number in
// the last row, so the columns must be complete before any line is written. With chosen keys the
// first pass adds no column but still finds the file's errors.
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
    Output out;
    // Fixes the column order and creates the writer that Row uses, so it comes after the last
    // AddColumns and before the first Row.
    wide.Header(out.text);
    SessionReader reader(path);
    SessionReader::Step step;
    while ((step = reader.Next(row)) == SessionReader::Step::Row) {
        wide.Row(row, out.text);
        // Leaving the loop here keeps step at Row, so the error test below is passed over and
        // Finish reports the failed write.
        if (!out.Emit(false))
            break;
    }
    // Blocks already written cannot be taken back, so here the exit code is what marks the output
    // as incomplete.
    if (step == SessionReader::Step::Error) // the file changed between the passes
        return Fail(path, reader.Error());
    return out.Finish();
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
    // Later branches test for two of the names and take the third for granted, so an unknown
    // command must end here.
    if (command != "summary" && command != "wide" && command != "responses")
        return Usage("unknown command '" + command.toStdString() + "'");

    QCommandLineParser parser;
    // With this mode -fill is read as --fill; Qt's default would take it as the short options f,
    // i, l and l.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        command == "summary" ? "The summary of a recorded session."
        : command == "wide"  ? "A recorded session in the wide CSV layout."
                             : "The measures of the response to each frame sent, as CSV.");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption fill("fill", "Carry the last value of each column forward.");
    const QCommandLineOption keys("keys",
                                  "The key columns, in this order; \"all\": every key that "
                                  "carried a number.",
                                  "K,...");
    const QCommandLineOption captions("captions",
                                      "First a comment line with each column's caption.");
    // Has the same name as the wide option above. A parser refuses a name it already has, so just
    // one of the two is added, by command.
    const QCommandLineOption responseKeys(
        "keys", "The keys measured, in this order; without it, every key that carried a number.",
        "K,...");
    const QCommandLineOption window(
        "window", "Seconds measured before and after each frame sent, 0.5 to 30 (3).", "S");
    parser.addOption(help);
    // Options of another command are left out, so that summary FILE --fill ends as an unknown
    // argument instead of being ignored.
    if (command == "wide")
        parser.addOptions({fill, keys, captions});
    if (command == "responses")
        parser.addOptions({responseKeys, window});
    parser.addPositionalArgument("FILE", "A session file recorded by robot-station.");
    // The command stands where a parser expects the program's name.
    QStringList rest = args.mid(1);
    // parse() skips the first entry, so the command is overwritten here, not removed; otherwise
    // the first real argument would be skipped.
    rest[0] = "robot-session " + command;
    if (!parser.parse(rest)) {
        if (!parser.unknownOptionNames().isEmpty())
            return Usage("unknown argument '--" + parser.unknownOptionNames()[0].toStdString() +
                         "'");
        return Usage(parser.errorText().toStdString());
    }
    // Tested before FILE, which a request for help need not give, but after the parse, so an
    // unknown option is still an error.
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
    if (command == "responses") {
        station::tuning::TableOptions table;
        if (parser.isSet(window)) {
            bool ok = false;
            const double seconds = parser.value(window).toDouble(&ok);
            const double micros = seconds * 1e6;
            // The limits are in microseconds: 2.5 becomes 2500000 before it is compared. A NaN
            // would pass both comparisons, hence the isfinite test ahead of them.
            if (!ok || !std::isfinite(seconds) ||
                micros < static_cast<double>(station::tuning::kMinWindow) ||
                micros > static_cast<double>(station::tuning::kMaxWindow))
                return Usage("--window: '" + parser.value(window).toStdString() +
                             "' is not 0.5 to 30 seconds");
            table.window = std::llround(micros);
        }
        if (parser.isSet(responseKeys)) {
            const QString list = parser.value(responseKeys);
            // An empty value splits into one empty key and is refused like "a,,b". An empty list
            // would otherwise mean every key. The word all has no special meaning here.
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
    options.captions = parser.isSet(captions);
    if (parser.isSet(keys)) {
        const QString list = parser.value(keys);
        // Only the whole value all selects every key; in "all,x" it is an ordinary key name.
        if (list == "all") {
            options.keys = WideOptions::Keys::All;
        } else {
            options.keys = WideOptions::Keys::Chosen;
            for (const QString& k : list.split(',')) {
                if (k.isEmpty())
                    return Usage("--keys: an empty key in '" + list.toStdString() + "'");
                // A key given twice is passed on twice; WideExport::Header keeps its first place
                // only.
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
