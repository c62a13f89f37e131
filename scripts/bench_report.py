"""Prints the benchmark figures of one scripts/bench run as one table, each
beside its limit (measured in the same run) or its goal.
    bench_report.py RESULTS_DIR [--markdown]
With --markdown the table is written for bench/README.md, rows sorted by
number.
"""
import json
import statistics
import sys
from pathlib import Path

out = Path(sys.argv[1])
markdown = "--markdown" in sys.argv[2:]
runs = {}
for f in out.glob("*.json"):
    for b in json.loads(f.read_text())["benchmarks"]:
        runs[b["name"].split("/")[0]] = b


def get(name, field):
    return runs[name][field]


rows = []


def row(figure, value, unit, limit, limit_unit, ratio, goal):
    rows.append((figure, f"{value:,.2f} {unit}", f"{limit:,.2f} {limit_unit}" if limit is not None else "",
                 f"{ratio:.2f}" if ratio is not None else "", goal))


M = 1e6
lim = get("BM_Limit_PlainSumAndSearch", "frames/s")
for name in ("BM_DecodeFrame", "BM_DecodeFrameView", "BM_BuildFrame"):
    v = get(name, "frames/s")
    row(f"1 {name[3:]} frames/s", v / M, "M/s", lim / M, "M/s (plain sum)", v / lim,
        ">= 0.5 of the limit" if name != "BM_BuildFrame" else "")
    row(f"1 {name[3:]} bytes/s", get(name, "bytes_per_second") / M, "MB/s",
        get("BM_Limit_PlainSumAndSearch", "bytes_per_second") / M, "MB/s", None, "")
raw = get("BM_Limit_RawRecv", "bytes_per_second")
drain = get("BM_LinkDrain", "bytes_per_second")
row("2 link drain (ReadLn + decode)", drain / M, "MB/s", raw / M, "MB/s (raw recv)", drain / raw, "")
rf = get("BM_Limit_ReceiveFrameDrain", "frames/s")
for name, label in (("BM_EndToEnd_CcdUnticked", "unticked"), ("BM_EndToEnd_CcdTicked", "ticked")):
    v = get(name, "frames/s")
    row(f"3 end to end, CCD {label}", v / M, "M frames/s", rf / M, "M/s (ReceiveFrame drain)", v / rf,
        ">= 1 M/s and >= 0.6 of the drain" if label == "unticked" else ">= 0.15 of the drain")
peer = get("BM_Peer_QtClient", "frames/s")
v = get("BM_EndToEnd_CcdUnticked", "frames/s")
row("3 end to end, CCD unticked, vs a Qt peer", v / M, "M frames/s", peer / M,
    "M/s (QTcpSocket readLine + setText)", v / peer, ">= 5 x the peer")
v = get("BM_LogLines", "lines/s")
row("4 log lines", v / 1e3, "k lines/s", 200, "k/s goal", v / 200e3, ">= 1")
v = get("BM_CcdPass", "real_time")
row("5 CCD redraw pass", v, "us", 50, "us goal", v / 50, "<= 1")
v = get("BM_CcdPass_RawChanging", "real_time")
row("5 CCD redraw pass, the raw line changing every pass", v, "us", 50, "us goal", v / 50, "<= 1")
v = get("BM_IdleCost", "cpu_percent")
floor = get("BM_Limit_IdleFloor", "cpu_percent")
row("6 idle cost", v, "% of a core", floor, "% (10 ms timer + 5 ms socket wait)", v / floor, "<= 1.1 x the floor")
for c in ("worst_ms", "median_ms"):
    v = get("BM_StopUnderFlood", c)
    row(f"7 Stop under flood, {c[:-3]}", v, "ms", 30, "ms goal", v / 30, "<= 1" if c == "worst_ms" else "")
if "BM_TicksUnderFlood" in runs and not runs["BM_TicksUnderFlood"].get("error_occurred"):
    budget = get("BM_TicksUnderFlood", "budget_ms")
    v = get("BM_TicksUnderFlood", "longest_ms")
    row(f"7 poll ticks through 20 floods, longest of {get('BM_TicksUnderFlood', 'ticks'):.0f}", v,
        "ms", budget, "ms tick budget", v / budget,
        f"<= 2 (median {get('BM_TicksUnderFlood', 'median_ms'):.1f} ms; flood ticks' budget "
        f"{get('BM_TicksUnderFlood', 'flood_budget_ms'):.0f} ms)")
for name, flood in (("BM_StopClickX11_Telemetry", "telemetry"),
                    ("BM_StopClickX11_LoggedKeys", "logged keys"),
                    ("BM_StopClickX11_CcdTicked", "telemetry, CCD ticked")):
    if runs.get(name, {}).get("error_occurred"):
        rows.append((f"7 Stop clicked via X, {flood} flood", "skipped: " + runs[name]["error_message"], "", "",
                     "<= 1"))
        continue
    trials = int(get(name, "trials"))
    for c in ("worst_ms", "median_ms"):
        v = get(name, c)
        row(f"7 Stop clicked via X, {flood} flood, {c[:-3]} of {trials}", v, "ms", 10, "ms goal", v / 10,
            "<= 1" if c == "worst_ms" else "")
name = "BM_StopClickX11_Sweep"
if runs.get(name, {}).get("error_occurred"):
    rows.append(("7 Stop clicked via X during a sweep", "skipped: " + runs[name]["error_message"], "", "",
                 "<= 1"))
else:
    trials = int(get(name, "trials"))
    v = get(name, "worst_ms")
    row(f"7 Stop clicked via X during a sweep, 200 Hz telemetry, worst of {trials}", v, "ms", 10,
        "ms goal", v / 10, "<= 1")
    v = get(name, "median_ms")
    row(f"7 Stop clicked via X during a sweep, 200 Hz telemetry, median of {trials}", v, "ms", 10,
        "ms goal", v / 10, "")
    rows.append((f"7 ... the sweep's sends after Stop, put-backs missing (of {trials})",
                 f"{get(name, 'sent_after_stop'):.0f}, {get(name, 'not_put_back'):.0f}", "0, 0", "",
                 "both 0"))
name = "BM_StopClickX11_Reviewing"
if runs.get(name, {}).get("error_occurred"):
    rows.append(("7 Stop clicked via X while reviewing", "skipped: " + runs[name]["error_message"], "", "",
                 "<= 1"))
elif name in runs:
    trials = int(get(name, "trials"))
    for c in ("worst_ms", "median_ms"):
        v = get(name, c)
        row(f"7 Stop clicked via X while reviewing 1000 markers of 1 MB (8 fields), scrolled and zoomed, "
            f"{c[:-3]} of {trials}", v, "ms", 10, "ms goal", v / 10,
            f"<= 1 ({get(name, 'view_steps'):.0f} views in the trials, {get(name, 'lost'):.0f} Stops lost)"
            if c == "worst_ms" else "")
for name, label in (("BM_SigtermX11_Reviewing", "reviewing 1000 markers of 1 MB, the wheel just turned"),
                    ("BM_SigtermX11_Loading", "loading a 1 GB file")):
    if runs.get(name, {}).get("error_occurred"):
        rows.append((f"25 SIGTERM to robot-station {label}", "skipped: " + runs[name]["error_message"], "",
                     "", "<= 1"))
    elif name in runs:
        v = get(name, "worst_ms")
        row(f"25 SIGTERM to robot-station {label}, to its end, worst of {get(name, 'trials'):.0f}", v, "ms",
            1000, "ms goal", v / 1000,
            f"<= 1 (median {get(name, 'median_ms'):.0f} ms; exit code not 0: {get(name, 'unclean'):.0f}, "
            f"not ended in 5 s: {get(name, 'late'):.0f})")
r1 = get("BM_PeakRss", "rss_1M_mb")
r10 = get("BM_PeakRss", "rss_10M_mb")
row("8 peak RSS after 1 M frames", r1, "MB", 60, "MB goal", r1 / 60, "")
row("8 peak RSS after 10 M frames", r10, "MB", r1, "MB (after 1 M)", r10 / r1, "~1.0 and < 60 MB")
starts = [float(l.split()[1]) for l in (out / "startup.txt").read_text().split("\n") if l.startswith("startup_ms")]
if starts:
    s = statistics.median(starts)
    row(f"8 start-up, median of {len(starts)}", s, "ms", 150, "ms goal", s / 150, "<= 1")

# Recording and replay (bench_session). The end-to-end pair runs three
# repetitions each; their medians are set side by side.
def median_of(name, field):
    for b in json.loads((out / "bench_session.json").read_text())["benchmarks"]:
        if b.get("run_name", "").startswith(name) and b.get("aggregate_name") == "median":
            return b[field]
    raise KeyError(name)


if (out / "bench_session.json").exists():
    on = median_of("BM_EndToEnd_RecordingOn", "frames/s")
    off = median_of("BM_EndToEnd_RecordingOff", "frames/s")
    row("9 end to end, recording on", on / M, "M frames/s", off / M, "M/s (recording off)", on / off,
        ">= 0.7 of recording off")
    kept = median_of("BM_EndToEnd_RecordingOn", "rx_rows_in_file")
    handled = median_of("BM_EndToEnd_RecordingOn", "frames_handled")
    row("9 rx rows in the file", kept, "rows", handled, "frames handled", kept / handled,
        f"= 1 (every frame; {handled - kept:,.0f} missing)")
    v = get("BM_Replay_SpeedMaxIntoStation", "frames/s")
    rf = get("BM_Replay_ReceiveFrameDrain", "frames/s")
    row("10 replay --speed max into the station", v / M, "M frames/s", rf / M,
        "M/s (ReceiveFrame drain)", v / rf, ">= 1 M/s")
    for c, goal in (("median", 0.5), ("worst", 10)):
        v = get("BM_Replay_GapsAtSpeed1", f"{c}_gap_diff_us") / 1e3
        row(f"11 replay x1, {c} gap difference", v, "ms", goal, "ms goal", v / goal, "<= 1")

# robot-sim --replay of a long recording (bench_session_tools): how soon it
# listens and its peak resident size while serving the whole file to one
# station, each beside its goal, and the same on a file of five rows.
if "BM_ReplayListenAndPeakRss_400MB" in runs and \
        not runs["BM_ReplayListenAndPeakRss_400MB"].get("error_occurred"):
    name = "BM_ReplayListenAndPeakRss_400MB"
    mb = get(name, "file_mb")
    v = get(name, "listen_ms")
    row(f"19 robot-sim --replay of a {mb:,.0f} MB recording, listening after", v, "ms", 1000,
        "ms goal", v / 1000, "<= 1")
    v = get(name, "peak_rss_mb")
    row(f"19 robot-sim --replay of it, peak resident serving {get(name, 'served_mb'):,.0f} MB", v,
        "MB", 100, "MB goal", v / 100, "<= 1")
    row("19 robot-sim --replay, floor (a file of five rows)", get(name, "floor_rss_mb"), "MB", v,
        "MB (the long recording)", None, "")
    row("19 robot-sim --replay --speed max of it, time to serve", get(name, "serve_seconds"), "s",
        None, "", None, "")

# Auto-reconnect (bench_reconnect): a posted event's delivery delay while
# attempts meet a robot that answers no handshake, beside a connected station.
lim = get("BM_Limit_InputLatency_Connected", "worst_ms")
v = get("BM_InputLatency_Reconnecting", "worst_ms")
row("12 input latency while reconnecting, worst", v, "ms", lim, "ms (connected, idle robot)",
    v / lim, "<= 16 ms")
row("12 input latency while reconnecting, median", get("BM_InputLatency_Reconnecting", "median_ms"),
    "ms", get("BM_Limit_InputLatency_Connected", "median_ms"), "ms (connected, idle robot)", None, "")
# The dashboard (bench_dashboard, bench_dashboard_memory): its runs by full
# name, the end-to-end pair by the median of three repetitions.
def dashboard_runs(file):
    path = out / file
    if not path.exists():
        return {}
    found = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                found[b["run_name"].split("/")[0] + ":median"] = b
        else:
            found.setdefault(b["name"], b)
    return found


dash = dashboard_runs("bench_dashboard.json")
if dash:
    on = dash["BM_EndToEnd_Dashboard8:median"]
    off = dash["BM_EndToEnd_NoDashboard:median"]
    row("13 end to end, dashboard open, 8 fields", on["frames/s"] / M, "M frames/s", off["frames/s"] / M,
        "M/s (no dashboard)", on["frames/s"] / off["frames/s"],
        f">= 0.9 of no dashboard ({on['redraws/s']:.0f} redraws/s)")
    if "BM_EndToEnd_Dashboard8Responses:median" in dash:
        resp = dash["BM_EndToEnd_Dashboard8Responses:median"]
        row("13 end to end, dashboard open, 8 fields, responses on", resp["frames/s"] / M,
            "M frames/s", off["frames/s"] / M, "M/s (no dashboard)", resp["frames/s"] / off["frames/s"],
            f">= 0.8 of no dashboard ({resp['markers_measured']:.0f} markers measured)"
            if resp["markers_measured"] > 0 else "INVALID: no marker was measured")
        late = resp["worst_shown_after_close_ms"]
        row("13 responses: measures shown after their window closed, worst", late, "ms", 100, "ms goal",
            late / 100, "<= 1 (under the flood of the row above)")
    redraw = {n: dash[f"BM_DashboardRedraw/{n}/real_time"]["real_time"] for n in (1000, 30000, 300000)}
    row("14 dashboard redraw, 8 rows x 300 k", redraw[300000], "ms", 8, "ms goal", redraw[300000] / 8, "<= 1")
    row("14 redraw 300 k vs 1 k samples a row", redraw[300000], "ms", redraw[1000], "ms (8 x 1 k)",
        redraw[300000] / redraw[1000], "~1: decimation works")
    row("14 redraw 300 k vs 30 k samples a row", redraw[300000], "ms", redraw[30000], "ms (8 x 30 k)",
        redraw[300000] / redraw[30000], "~1")
mem = dashboard_runs("bench_dashboard_memory.json")
if mem:
    m = mem["BM_DashboardPeakRss/iterations:1/real_time"]
    row("15 peak RSS, 8 fields x 10 min at 1 kHz", m["rss_peak_mb"], "MB", 300, "MB goal", m["rss_peak_mb"] / 300,
        f"< 300 MB ({m['samples_kept'] / 1e6:.1f} M samples kept; {m['rss_before_mb']:.0f} MB before)")

if dash:
    stop_without = get("BM_StopUnderFlood", "worst_ms") if "BM_StopUnderFlood" in runs else float("nan")
    for c in ("worst_ms", "median_ms"):
        v = dash["BM_StopUnderFlood_Dashboard/iterations:1/real_time"][c]
        row(f"16 Stop under flood, dashboard open, {c[:-3]}", v, "ms", 30, "ms goal", v / 30,
            f"<= 1 (without: {stop_without:.1f} ms worst)" if c == "worst_ms" else "")

# Response measures (bench_tuning): one marker on 8 rows, beside copying
# the samples they read.
if "BM_MeasuresOneMarker8Rows" in runs:
    v = get("BM_MeasuresOneMarker8Rows", "real_time")
    copy = get("BM_Limit_CopySamples", "real_time")
    row("17 measures of one marker, 8 rows x 3 s at 1 kHz", v, "ms", 1, "ms goal", v / 1,
        f"<= 1 (copying the samples: {copy:.3f} ms)")
    row("17 measures vs copying their samples", v * 1e3, "us", copy * 1e3, "us (copy)", v / copy, "")
# The sweep's analysis (bench_sweep): 60 s at 200 Hz, beside copying its
# samples in the same run.
if "BM_SweepAnalysis60s200Hz" in runs:
    v = get("BM_SweepAnalysis60s200Hz", "real_time")
    copy = get("BM_Limit_CopySweepSamples", "real_time")
    row("23 sweep analysis, 60 s at 200 Hz (r, y, u)", v, "ms", 20, "ms goal", v / 20,
        f"<= 1 (copying the samples: {copy:.3f} ms)")
    row("23 sweep analysis vs copying its samples", v * 1e3, "us", copy * 1e3, "us (copy)", v / copy, "")
if "BM_SweepLiveRefresh" in runs:
    v = get("BM_SweepLiveRefresh", "real_time")
    row("23 sweep window, one live refresh 45 s into a 60 s sweep at 200 Hz", v, "ms", 4, "ms goal", v / 4,
        "<= 1 (analysis and redraw, offscreen)")
# The offline tools (bench_session_tools): robot-session summary of a long
# recording, its peak resident size beside the goal and the program's floor
# (a file of five rows) in the same run.
if "BM_SummaryPeakRss_400MB" in runs and not runs["BM_SummaryPeakRss_400MB"].get("error_occurred"):
    mb = get("BM_SummaryPeakRss_400MB", "file_mb")
    v = get("BM_SummaryPeakRss_400MB", "peak_rss_mb")
    row(f"18 robot-session summary of a {mb:,.0f} MB recording, peak resident", v, "MB", 50,
        "MB goal", v / 50, "<= 1")
    row("18 robot-session summary, floor (a file of five rows)",
        get("BM_SummaryPeakRss_400MB", "floor_rss_mb"), "MB", v, "MB (the long recording)", None, "")
    row("18 robot-session summary of the long recording, time", get("BM_SummaryPeakRss_400MB", "seconds"),
        "s", None, "", None, "")
# robot-session mcap of a 100 MB recording beside robot-session wide of the
# same file (bench_session_tools): time and peak resident size, the peak
# beside its goal (a chunk's worth, whatever the file) and mcap's floor.
name = "BM_McapExportBesideWide_100MB"
if name in runs and not runs[name].get("error_occurred"):
    mb = get(name, "file_mb")
    v = get(name, "mcap_seconds")
    row(f"18 robot-session mcap of a {mb:,.0f} MB recording, time", v, "s", get(name, "wide_seconds"),
        "s (wide)", v / get(name, "wide_seconds"), f"(MCAP file {get(name, 'mcap_mb'):,.1f} MB)")
    v = get(name, "mcap_peak_rss_mb")
    row(f"18 robot-session mcap of a {mb:,.0f} MB recording, peak resident", v, "MB", 60, "MB goal",
        v / 60, f"<= 1 (wide {get(name, 'wide_peak_rss_mb'):,.1f} MB)")
    row("18 robot-session mcap, floor (a file of five rows)", get(name, "floor_rss_mb"), "MB", v,
        "MB (the long recording)", None, "")
name = "BM_McapExportPeakRss_400MB"
if name in runs and not runs[name].get("error_occurred"):
    mb = get(name, "file_mb")
    v = get(name, "peak_rss_mb")
    row(f"18 robot-session mcap of a {mb:,.0f} MB recording, peak resident", v, "MB", 60, "MB goal",
        v / 60, f"<= 1 ({get(name, 'seconds'):,.1f} s, MCAP file {get(name, 'mcap_mb'):,.1f} MB)")

name = "BM_ResponsesPeakRss_100kMarkers"
if name in runs and not runs[name].get("error_occurred"):
    v = get(name, "peak_rss_mb")
    row(f"18 robot-session responses of 100 k markers ({get(name, 'file_mb'):,.0f} MB), peak resident",
        v, "MB", 100, "MB goal", v / 100, "<= 1")
    row("18 robot-session responses, floor (one marker)", get(name, "floor_rss_mb"), "MB", v,
        "MB (100 k markers)", None, "")
    row("18 robot-session responses of 100 k markers, time", get(name, "seconds"), "s", None, "",
        None, "")
ccd = dashboard_runs("bench_ccd_history.json")
if ccd:
    r = ccd["BM_CcdHistoryRows/iterations:1/real_time"]
    row("20 CCD history, 60 s of scans at 1 kHz, dropped", r["dropped"], "scans", 0, "goal", None,
        f"= 0 ({r['kept']:.0f} of {r['scans']:.0f} kept, {r['malformed']:.0f} malformed)")
    row("20 CCD history, window thread per scan", r["ms_per_scan"] * 1e3, "us", 200, "us goal", r["ms_per_scan"] / 0.2,
        f"<= 1 (simulated time, 30 refreshes a simulated second; with the worker {r['process_ms_per_scan'] * 1e3:.1f} us)")
    p = ccd["BM_CcdHistoryPaint/real_time"]
    row("20 CCD history, one paint", p["real_time"], "ms", 4, "ms goal", p["real_time"] / 4,
        f"<= 1 ({p['rows_shown']:.0f} rows shown, {p['width']:.0f} px wide)")
    p = ccd["BM_CcdHistoryRangePaint/real_time"]
    row("20 CCD history, one paint of a paused time range, made anew", p["real_time"], "ms", 4,
        "ms goal", p["real_time"] / 4,
        f"<= 1 ({p['rows_shown']:.0f} rows over {p['scans']:.0f} scans)")
    on = ccd["BM_EndToEnd_CcdHistory:median"]
    off = ccd["BM_EndToEnd_NoCcdHistory:median"]
    row("20 end to end, CCD history open", on["frames/s"] / M, "M frames/s", off["frames/s"] / M,
        "M/s (history closed)", on["frames/s"] / off["frames/s"], ">= 0.85 of closed")

# Review (bench_review_open, bench_review_redraw): a 100 MB recording opened
# to its first drawn view beside pandas.read_csv of the same file in the same
# run, its peak resident size beside 1.5 x 16 bytes a sample + 100 MB; each
# redraw while scrolling and zooming 30 minutes of 8 fields at 1 kHz.
if "BM_ReviewOpen100MB" in runs and not runs["BM_ReviewOpen100MB"].get("error_occurred"):
    r = runs["BM_ReviewOpen100MB"]
    mb = r["file_mb"]
    if r["pandas_s"] > 0:
        row(f"21 review: open a {mb:,.0f} MB recording to the first drawn view", r["first_view_s"], "s",
            r["pandas_s"], "s (pandas.read_csv)", r["pandas_s"] / r["first_view_s"],
            ">= 2 x faster than pandas")
        if "second_view_s" in r:
            row(f"21 review: open a {mb:,.0f} MB recording again (its index read) to the first view",
                r["second_view_s"], "s", r["pandas_s"], "s (pandas.read_csv)",
                r["pandas_s"] / r["second_view_s"], ">= 2 x faster than pandas")
    else:
        row(f"21 review: open a {mb:,.0f} MB recording to the first drawn view", r["first_view_s"], "s",
            None, "", None, "pandas not available in this run: no comparison")
    row("21 review: peak resident size", r["rss_peak_mb"], "MB", r["rss_limit_mb"],
        f"MB (1.5 x 16 B x {r['samples'] / 1e6:.2f} M samples + 100 MB)", r["rss_peak_mb"] / r["rss_limit_mb"],
        f"<= 1 ({r['rss_before_mb']:.0f} MB before loading)")
if "BM_ReviewOpenWithScans" in runs and not runs["BM_ReviewOpenWithScans"].get("error_occurred"):
    r = runs["BM_ReviewOpenWithScans"]
    mb = r["file_mb"]
    row(f"21 review: open a {mb:,.0f} MB recording with CCD scans to the first view (index built)",
        r["first_view_s"], "s", None, "", None, f"({r['scans']:.0f} scans in the CCD history)")
    row("21 review: open it again (index read, its CCD history from the index) to the first view",
        r["second_view_s"], "s", 0.3, "s goal", r["second_view_s"] / 0.3,
        f"<= 1 ({r['second_scans']:.0f} scans in the CCD history; first opening "
        f"{r['first_view_s']:.2f} s; the file's scans read again, as before: "
        f"{r['reader_scans_s']:.2f} s)")
for name, label in (("BM_ReviewScroll", "scrolling a 60 s view"), ("BM_ReviewZoom", "zooming 10 s to 30 min")):
    if name in runs:
        r = runs[name]
        row(f"22 review redraw, 8 fields x 30 min at 1 kHz, {label}, worst", r["worst_ms"], "ms", 16, "ms goal",
            r["worst_ms"] / 16, f"<= 1 (median {r['median_ms']:.1f} ms, {r['redraws']:.0f} redraws)")
if "BM_ReviewMarkersScroll" in runs:
    r = runs["BM_ReviewMarkersScroll"]
    row("22 review redraw, 1000 markers of 1 MB, 8 fields, scrolling 20 s views, the whole and "
        "zooming, worst (what a Stop waits for)", r["worst_ms"], "ms", 10, "ms goal", r["worst_ms"] / 10,
        f"<= 1 (median {r['median_ms']:.1f} ms, {r['redraws']:.0f} redraws)")

# Cancel at points of a load (bench_review_cancel): from the request to the
# load's return, on a generated 1 GB file of short rows of 20 fields and one
# of 512 KB rows, beside the 0.5 s goal.
for name, label in (("BM_ReviewCancel_ManyFields", "short rows of 20 fields"),
                    ("BM_ReviewCancel_LongRows", "rows of 512 KB")):
    if name not in runs or runs[name].get("error_occurred"):
        continue
    r = runs[name]
    points = ", ".join(f"{p} {r[p + '_ms']:.0f} ms" + (" (ended first)" if r.get(p + "_not_cancelled") else "")
                       for p in ("at_10pc", "at_50pc", "at_90pc", "in_levels"))
    row(f"24 review load cancelled, {r['file_mb']:,.0f} MB of {label}, worst of 4 points", r["worst_ms"], "ms",
        500, "ms goal", r["worst_ms"] / 500,
        f"<= 1 ({points}; fields left out in the levels: {r['in_levels_fields_left_out']:.0f})")

# The live outputs (bench_live; bench_stop_x11's live row): end to end with
# three viewers reading everything and the MQTT bridge publishing, against
# both off, by the median of three repetitions; Stop clicked through the X
# server with both on; the resident size over 60 s of flood with a viewer
# that never reads.
live = dashboard_runs("bench_live.json")
if live:
    on = live["BM_EndToEnd_Live3ViewersMqtt:median"]
    off = live["BM_EndToEnd_LiveOff:median"]
    row("26 end to end, three live viewers and the MQTT bridge on", on["frames/s"] / M, "M frames/s",
        off["frames/s"] / M, "M/s (both off)", on["frames/s"] / off["frames/s"],
        f">= 0.8 of off ({on['viewer_dropped'] / 1e6:.1f} M viewer messages and "
        f"{on['mqtt_missed'] / 1e6:.1f} M MQTT messages dropped, counted)")
    r = live["BM_LiveRss_StalledViewer60s/iterations:1/real_time"]
    row("26 resident size, 60 s of flood with a stalled viewer", r["rss_60s_mb"], "MB", r["rss_5s_mb"],
        "MB (after 5 s)", r["rss_60s_mb"] / r["rss_5s_mb"],
        f"~1.0, flat (worst {r['rss_worst_mb']:.1f} MB; stalled viewers let go: {r['viewers_let_go']:.0f})")
name = "BM_StopClickX11_TelemetryLive"
if name in runs and runs[name].get("error_occurred"):
    rows.append(("26 Stop clicked via X, telemetry flood, live outputs on", "skipped: " + runs[name]["error_message"],
                 "", "", "<= 1"))
elif name in runs:
    for c in ("worst_ms", "median_ms"):
        v = get(name, c)
        row(f"26 Stop clicked via X, telemetry flood, three viewers and MQTT on, {c[:-3]} of "
            f"{int(get(name, 'trials'))}", v, "ms", 10, "ms goal", v / 10, "<= 1" if c == "worst_ms" else "")

# The review's index (bench_review_index): a generated long recording of 8
# fields at 1 kHz (4 GB unless STATION_BENCH_INDEX_MB says otherwise)
# indexed against reading it once in the same run, the peaks of indexing and
# of viewing, a second opening's first view, and the redraws' data (the
# blocks or samples of 8 rows) over a scripted zooming and scrolling path.
if "BM_ReviewIndexLong" in runs and not runs["BM_ReviewIndexLong"].get("error_occurred"):
    r = runs["BM_ReviewIndexLong"]
    mb = r["file_mb"]
    row(f"23 review index of a {mb:,.0f} MB recording, build", r["index_s"], "s", r["cat_s"],
        "s (reading it once)", r["index_s"] / r["cat_s"], f"<= 3 x the floor ({r['samples'] / 1e6:.0f} M samples)")
    row("23 review index, peak resident while indexing", r["index_rss_mb"], "MB", r["rss_limit_mb"], "MB goal",
        r["index_rss_mb"] / r["rss_limit_mb"], "<= 1")
    row("23 review index, peak resident while viewing", r["view_rss_mb"], "MB", r["rss_limit_mb"], "MB goal",
        r["view_rss_mb"] / r["rss_limit_mb"], "<= 1")
    row("23 review index, second opening to its first view", r["first_view_s"], "s", r["first_view_limit_s"],
        "s goal", r["first_view_s"] / r["first_view_limit_s"], "<= 1")
    row("23 review index, redraw zooming and scrolling, worst", r["redraw_worst_ms"], "ms", r["redraw_limit_ms"],
        "ms goal", r["redraw_worst_ms"] / r["redraw_limit_ms"],
        f"<= 1 (median {r['redraw_median_ms']:.3f} ms, {r['redraws']:.0f} redraws; the rows' data, not the paint)")
    if "cursors_worst_ms" in r:
        row("23 review index, two cursors' figures of 8 fields, worst", r["cursors_worst_ms"], "ms", 8, "ms goal",
            r["cursors_worst_ms"] / 8,
            f"<= 1 (median {r['cursors_median_ms']:.3f} ms, {r['cursor_pairs']:.0f} pairs a second to the whole "
            f"apart; every sample read between cursors the whole apart: {r['cursors_samples_s']:.2f} s)")

# The review window on that recording (bench_review_long_window): its second
# opening (the index read) to the first view, the peak while viewing its 8
# fields and what that holds a sample, and the redraws over the same path:
# the rows' data from the store, and the whole redraw with the paint.
if "BM_ReviewWindowLong" in runs and not runs["BM_ReviewWindowLong"].get("error_occurred"):
    r = runs["BM_ReviewWindowLong"]
    row("23 review window on the index, second opening to its first view", r["first_view_s"], "s",
        r["first_view_limit_s"], "s goal", r["first_view_s"] / r["first_view_limit_s"], "<= 1")
    row("23 review window on the index, peak resident while viewing", r["view_rss_mb"], "MB",
        r["rss_limit_mb"], "MB goal", r["view_rss_mb"] / r["rss_limit_mb"],
        f"<= 1 ({r['bytes_per_sample']:.2f} B a sample of {r['samples'] / 1e6:.0f} M beyond the "
        f"{r['rss_before_mb']:.0f} MB before)")
    row("23 review window on the index, redraw data zooming and scrolling, worst", r["data_worst_ms"], "ms",
        r["redraw_limit_ms"], "ms goal", r["data_worst_ms"] / r["redraw_limit_ms"],
        f"<= 1 ({r['redraws']:.0f} redraws; PlotRows::Update, no paint)")
    row("23 review window on the index, redraw data zooming and scrolling, median", r["data_median_ms"], "ms",
        r["redraw_limit_ms"], "ms goal", r["data_median_ms"] / r["redraw_limit_ms"], "")
    row("23 review window on the index, whole redraw with the paint, worst", r["redraw_worst_ms"], "ms",
        r["redraw_limit_ms"], "ms goal", r["redraw_worst_ms"] / r["redraw_limit_ms"],
        "<= 1 (the data and one paint)")
    row("23 review window on the index, whole redraw with the paint, median", r["redraw_median_ms"], "ms",
        r["redraw_limit_ms"], "ms goal", r["redraw_median_ms"] / r["redraw_limit_ms"], "")

if markdown:
    def number(r):
        head = r[0].split(" ", 1)[0]
        return int(head) if head.isdigit() else 0
    print("| figure | measured | limit or goal | ratio | goal |")
    print("|---|---|---|---|---|")
    for r in sorted(rows, key=number):  # stable: a feature's rows keep their order
        print("| " + " | ".join(c.replace("|", "/") for c in r) + " |")
    sys.exit(0)

widths = [max(len(r[i]) for r in rows + [("figure", "measured", "limit", "ratio", "goal")]) for i in range(5)]
header = ("figure", "measured", "limit", "ratio", "goal")
print(" | ".join(h.ljust(w) for h, w in zip(header, widths)))
print("-+-".join("-" * w for w in widths))
for r in rows:
    print(" | ".join(c.ljust(w) for c, w in zip(r, widths)))
