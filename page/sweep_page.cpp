/*
 * Builds the whole document in one string. Each helper appends its part to the end of out, so the
 * order of calls in sweepPageHtml is the order of the page. The header and the list of failures
 * are written as finished HTML, while the table and the charts are left as empty elements beside a
 * JSON block that holds one array per job. Those arrays carry no field names, so a value is known
 * only by its place, and appendJob writes null where a value is missing to keep the places fixed.
 */
#include "page/sweep_page.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "page/page_assets.h"
#include "page/page_text.h"
#include "text/cp932.h"

namespace tormil {
namespace {

// Failures listed by name before the table; the table holds them all.
constexpr std::size_t kListedFailures = 200;

// Gives the number that stands for an outcome in the page's data, and the slot for it in
// appendHeader's counts. Spelled out case by case, it does not depend on how the enumerators are
// numbered. A value outside the four gives 0, which keeps the index inside the array.
int outcomeIndex(JobOutcome o) {
    switch (o) {
        case JobOutcome::ok: return 0;
        case JobOutcome::failed: return 1;
        case JobOutcome::skipped: return 2;
        case JobOutcome::notRun: return 3;
    }
    return 0;
}

// A missing value becomes null, so the page's data can tell it from a real 0.
void appendOptionalInteger(std::string& out, const std::optional<std::int64_t>& v) {
    if (v) {
        appendJsonInteger(out, *v);
    } else {
        out += "null";
    }
}

void appendOptionalNumber(std::string& out, const std::optional<double>& v) {
    if (v) {
        appendJsonNumber(out, *v);
    } else {
        out += "null";
    }
}

// log10 of an error in thousandths of a decade, the page's precision (far
// below a pixel); an error of 0 or below as a value under every positive
// double's.
std::int64_t milliDecades(double error) {
    // The smallest positive double is about 4.9e-324, which comes to about -323306 here, so
    // -400000 lies below all of them. An error of 0.01 gives -2000. NaN fails the comparison and
    // also gets kZero.
    constexpr std::int64_t kZero = -400000;
    return error > 0.0 ? std::llround(std::log10(error) * 1000.0) : kZero;
}

// A run as [step, e, step delta, e delta, ...]: short, and exact to undo.
void appendCurve(std::string& out, const PageCurve& curve) {
    // One inner array per run. A run of steps 0, 100, 200 with errors 1, 0.1, 0.01 becomes
    // [0,0,100,-1000,100,-1000].
    out += '[';
    for (std::size_t r = 0; r < curve.runs.size(); ++r) {
        out += r == 0 ? "[" : ",[";
        // Both start again at 0 for each run, so a run's first pair is absolute and the run can be
        // decoded without the ones before it.
        std::int64_t step = 0;
        std::int64_t e = 0;
        for (std::size_t k = 0; k < curve.runs[r].size(); ++k) {
            const CurvePoint& p = curve.runs[r][k];
            const std::int64_t pe = milliDecades(p.error);
            if (k > 0) {
                out += ',';
            }
            appendJsonInteger(out, p.step - step);
            out += ',';
            // The difference is between values already rounded, so adding the deltas up gives back
            // each rounded value exactly and no error builds up along the run.
            appendJsonInteger(out, pe - e);
            step = p.step;
            e = pe;
        }
        out += ']';
    }
    out += ']';
}

// Writes one job as an array of 17 elements. Every branch must add exactly one element, null
// included, because those behind it are found by position: counted from 0, the settings are at 14,
// the curve at 15 and the note at 16. A new field in the middle would shift all that follow.
void appendJob(std::string& out, const SweepJob& job) {
    const RecordLine& r = job.record;
    out += '[';
    appendJsonInteger(out, r.position);
    out += ',';
    appendJsonString(out, r.job);
    out += r.training ? ",1," : ",0,";
    appendJsonInteger(out, outcomeIndex(r.outcome));
    out += ',';
    appendJsonString(out, r.reason);
    out += ',';
    appendOptionalInteger(out, r.samples);
    out += ',';
    appendOptionalInteger(out, r.steps);
    out += ',';
    // Three states: 1 or 0 when the record says whether training stopped at the cutoff, null when
    // it does not say.
    out += r.stoppedAtCutoff ? (*r.stoppedAtCutoff ? "1" : "0") : "null";
    for (const auto* v : {&r.firstError, &r.lastError, &r.minError}) {
        out += ',';
        appendOptionalNumber(out, *v);
    }
    out += ',';
    appendOptionalInteger(out, r.minStep);
    out += ',';
    appendOptionalNumber(out, r.seconds);
    out += ',';
    // An index into the "records" array that sweepPageHtml writes, which keeps the order of
    // sweep.recordFiles.
    appendJsonInteger(out, static_cast<std::int64_t>(job.recordFile));
    out += ',';
    const SweepSettings& s = job.settings;
    // Settings that were not read are all zeros in the struct; null keeps those zeros from passing
    // as real settings.
    if (!s.read) {
        out += "null";
    } else {
        out += '[';
        for (const std::int64_t v : {s.dataCount, s.inputUnits, s.hiddenUnits, s.outputUnits}) {
            appendJsonInteger(out, v);
            // A comma after each of the four is right, since both branches below go on with
            // another value.
            out += ',';
        }
        if (r.training) {
            appendJsonInteger(out, s.maxIterations);
            for (const double v : {s.cutoffError, s.temperature, s.stabilization1,
                                   s.stabilization2, s.learningRate1, s.learningRate2}) {
                out += ',';
                appendJsonNumber(out, v);
            }
        } else {
            // Holds the places of the maximum iterations and the cutoff error, as the four nulls
            // after the temperature do for the stabilizations and learning rates. Both kinds of
            // job thus give 11 values, with the temperature at index 6.
            out += "null,null,";
            appendJsonNumber(out, s.temperature);
            out += ",null,null,null,null";
        }
        out += ']';
    }
    out += ',';
    if (job.hasCurve) {
        appendCurve(out, job.curve);
    } else {
        out += "null";
    }
    out += ',';
    appendJsonString(out, job.note);
    out += ']';
}

// A name from the command line: CP932 on the users' Windows machines.
std::string shownName(const std::string& name) {
    // Valid UTF-8, which includes plain ASCII, is kept as it is; only other bytes are converted.
    return validUtf8(name) ? name : cp932ToUtf8(name);
}

// Pads to two digits for the minutes and seconds of durationText: 5 gives "05", 12 gives "12".
// Meant for values from 0 to 59.
std::string two(std::int64_t v) {
    std::string text;
    if (v < 10) {
        text += '0';
    }
    text += std::to_string(v);
    return text;
}

// Puts cls and label into the markup unescaped, so they must be fixed text, never a name or reason
// from a record.
void countSpan(std::string& out, std::string_view cls, std::string_view label, std::int64_t n) {
    out += "<span class=\"";
    out += cls;
    out += "\">";
    out += label;
    out += " <span class=\"count\">";
    out += std::to_string(n);
    out += "</span> 件</span>";
}

void appendHeader(std::string& out, const Sweep& sweep) {
    std::array<std::int64_t, 4> counts{};
    double seconds = 0.0;
    for (const SweepJob& job : sweep.jobs) {
        ++counts[static_cast<std::size_t>(outcomeIndex(job.record.outcome))];
        // One missing or non-finite time is left out, as it would otherwise turn the whole total
        // into NaN or infinity.
        if (job.record.seconds && std::isfinite(*job.record.seconds)) {
            seconds += *job.record.seconds;
        }
    }
    out += "<header id=\"summary\">\n<h1>ジョブ一覧：";
    out += std::to_string(sweep.jobs.size());
    out += " 件</h1>\n<p class=\"counts\">";
    countSpan(out, "ok", "正常終了", counts[0]);
    countSpan(out, "failed", "失敗", counts[1]);
    countSpan(out, "skipped", "省略", counts[2]);
    countSpan(out, "not-run", "未実行", counts[3]);
    out += "<span>所要時間の合計 <span class=\"count\">";
    out += durationText(seconds);
    out += "</span></span></p>\n<p class=\"records\">記録ファイル：";
    for (std::size_t i = 0; i < sweep.recordFiles.size(); ++i) {
        out += i == 0 ? "<code>" : "、<code>";
        appendHtmlText(out, shownName(sweep.recordFiles[i]));
        out += "</code>";
    }
    if (sweep.superseded > 0) {
        out += "（後の行に置き換えられた行 ";
        out += std::to_string(sweep.superseded);
        out += "）";
    }
    out += "</p>\n</header>\n";
}

// The jobs that failed, then those not run, with their reasons.
void appendFailures(std::string& out, const Sweep& sweep) {
    // Counted ahead of the list, because the heading above the list shows the total and the
    // closing line needs it to tell how many were left out.
    std::size_t failures = 0;
    for (const SweepJob& job : sweep.jobs) {
        failures += job.record.outcome == JobOutcome::failed ||
                    job.record.outcome == JobOutcome::notRun;
    }
    out += "<section id=\"failures\">\n<h2>失敗したジョブと実行されなかったジョブ（";
    out += std::to_string(failures);
    out += " 件）</h2>\n";
    if (failures == 0) {
        out += "<p class=\"none\">ありません。</p>\n</section>\n";
        return;
    }
    out += "<ol>\n";
    std::size_t listed = 0;
    // One pass over the jobs for each outcome puts all failed jobs before those not run, each
    // group in record order. The limit is shared by both: with 150 failed and 80 not run, 150 and
    // 50 are listed and the closing line reports the other 30.
    for (const JobOutcome outcome : {JobOutcome::failed, JobOutcome::notRun}) {
        for (const SweepJob& job : sweep.jobs) {
            if (job.record.outcome != outcome || listed == kListedFailures) {
                continue;
            }
            ++listed;
            out += outcome == JobOutcome::failed ? "<li class=\"failed\">失敗："
                                                 : "<li class=\"not-run\">未実行：";
            out += "<code class=\"job\">";
            appendHtmlText(out, job.record.job);
            out += "</code>　<span class=\"reason\">";
            appendHtmlText(out, job.record.reason);
            out += "</span></li>\n";
        }
    }
    out += "</ol>\n";
    if (listed < failures) {
        out += "<p class=\"more\">ほか ";
        out += std::to_string(failures - listed);
        out += " 件は表で「失敗」「未実行」と絞り込むと見られます。</p>\n";
    }
    out += "</section>\n";
}

// The same for every sweep, so it holds nothing to escape. The table's head and body, the selects,
// the charts and the legend are empty here.
constexpr std::string_view kBody = R"(<section id="jobs">
<h2>全ジョブ</h2>
<div class="controls">
<label>絞り込み <input id="filter-text" type="search" placeholder="ジョブ名・結果・理由"></label>
<label>範囲 <select id="range-column"></select></label>
<input id="range-min" class="bound" placeholder="最小" aria-label="最小"> 〜
<input id="range-max" class="bound" placeholder="最大" aria-label="最大">
<span id="row-count"></span>
</div>
<div id="table-view"><table id="job-table"><thead></thead><tbody></tbody></table></div>
<p class="hint">見出しをクリックすると並べ替え、もう一度で逆順。行をクリックすると学習曲線を重ねて描き、もう一度で外します。</p>
</section>
<section id="curves">
<h2>学習曲線</h2>
<div class="charts"><div id="curve-chart" class="chart"></div><ul id="legend"></ul></div>
</section>
<section id="sweep">
<h2>設定ごとの最小誤差</h2>
<div class="controls"><label>設定 <select id="sweep-setting"></select></label>
<span class="hint">点に重ねると名前が出ます。クリックでそのジョブを選びます。</span></div>
<div id="sweep-chart" class="chart"></div>
</section>
<noscript><p>表と図を描くには JavaScript が必要です。</p></noscript>
)";

}  // namespace

std::string durationText(double seconds) {
    // Rounds to tenths before splitting, so that a carry reaches the minutes: 59.96 s is 600
    // tenths and shows as 1:00.0, not 0:60.0. Zero, negative and non-finite times show as 0:00.0.
    const std::int64_t tenths =
        std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 10.0) : 0;
    const std::int64_t total = tenths / 10;
    const std::int64_t h = total / 3600;
    const std::int64_t m = total / 60 % 60;
    const std::int64_t s = total % 60;
    // The leading unit is not padded, the ones after it are: 3725.4 s gives h 1, m 2, s 5 and
    // shows as 1:02:05.4, while 65 s shows as 1:05.0.
    std::string text = std::to_string(h > 0 ? h : m);
    if (h > 0) {
        text += ':';
        text += two(m);
    }
    text += ':';
    text += two(s);
    text += '.';
    text += std::to_string(tenths % 10);
    return text;
}

std::string sweepPageHtml(const Sweep& sweep) {
    std::string out;
    // The data is the bulk: some two kilobytes a job at most.
    out.reserve(16384 + sweep.jobs.size() * 2048);
    out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n"
           // No icon to ask a server for.
           "<link rel=\"icon\" href=\"data:,\">\n<title>ジョブ一覧：";
    out += std::to_string(sweep.jobs.size());
    out += " 件</title>\n<style>\n";
    out += pageStyle();
    out += "</style>\n</head>\n<body>\n";
    appendHeader(out, sweep);
    appendFailures(out, sweep);
    out += kBody;
    // A browser does not run a script element of this type; it only keeps the text. The block and
    // the elements of kBody come before the page's script, so they are already in the document
    // when that script runs.
    out += "<script type=\"application/json\" id=\"sweep-data\">{\"records\":[";
    for (std::size_t i = 0; i < sweep.recordFiles.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendJsonString(out, shownName(sweep.recordFiles[i]));
    }
    out += "],\"jobs\":[";
    for (std::size_t i = 0; i < sweep.jobs.size(); ++i) {
        // The comma goes in front of every job but the first, as JSON allows none after the last.
        out += i == 0 ? "\n" : ",\n";
        appendJob(out, sweep.jobs[i]);
    }
    out += "\n]}</script>\n<script>\n";
    out += pageScript();
    out += "</script>\n</body>\n</html>\n";
    return out;
}

}  // namespace tormil
