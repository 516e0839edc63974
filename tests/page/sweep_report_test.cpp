// tormil --report: the page of a sweep that the program trained, its
// refusals, and the jobs it can show only in part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page/sweep.h"
#include "page/sweep_page.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;

const std::string kHeader =
    "position\tjob\tmode\toutcome\treason\tsamples\tsteps\tstop\tfirst_error\tlast_error\t"
    "min_error\tmin_step\tseconds\tdirectory\tjob_xxh3\tinputs\toutputs\n";
const char* kLocale = "C.UTF-8";

std::string jobText(int hidden, const std::string& stem) {
    return "300 0.0005\n4 2 " + std::to_string(hidden) + " 1\nxor-in.txt xor-out.txt\n" + stem +
           "-w.txt " + stem + "-rep.txt " + stem + "-log.txt\n1.0 0.9 0.9 0.5 0.5\n";
}

// A directory with the given training jobs on exclusive or, trained by the
// program.
void trainSweep(const ScratchDir& dir, const std::vector<std::string>& jobs) {
    dir.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("xor-out.txt", "0.1\n0.9\n0.9\n0.1\n");
    std::string list = std::to_string(jobs.size()) + "\n";
    int hidden = 2;
    for (const std::string& job : jobs) {
        dir.write(job, jobText(hidden++, job.substr(0, job.find('.'))));
        list += job + "\n";
    }
    dir.write("repeat.txt", list);
    const auto run = runProgram(dir.path(), "", {"--mode", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
}

// The record line of a job trained in dir, its errors read from its log, as
// --summary writes one (the digests left out: the page does not use them).
std::string okLine(const ScratchDir& dir, int position, const std::string& job,
                   const std::string& outcome = "ok") {
    std::istringstream log(dir.read(job.substr(0, job.find('.')) + "-log.txt"));
    std::string first, last, lowest, lowestStep;
    double low = 1e300;
    int steps = 0;
    std::string step, error;
    while (log >> step >> error) {
        ++steps;
        if (steps == 1) {
            first = error;
        }
        last = error;
        if (std::stod(error) < low) {
            low = std::stod(error);
            lowest = error;
            lowestStep = step;
        }
    }
    return std::to_string(position) + "\t" + job + "\ttrain\t" + outcome + "\t\t4\t" +
           std::to_string(steps) + "\tlimit\t" + first + "\t" + last + "\t" + lowest + "\t" +
           lowestStep + "\t0.012\t" + dir.path().string() + "\t\t\t\n";
}

std::string failedLine(int position, const std::string& job, const std::string& reason) {
    return std::to_string(position) + "\t" + job + "\ttrain\tfailed\t" + reason +
           "\t\t\t\t\t\t\t\t\t\t\t\t\n";
}

// The page's embedded data: the jobs' entries, one a line.
std::vector<std::string> pageJobs(const std::string& page) {
    const std::string open = "\"jobs\":[\n";
    std::vector<std::string> jobs;
    std::size_t at = page.find(open);
    if (at == std::string::npos) {
        return jobs;
    }
    at += open.size();
    const std::size_t end = page.find("\n]}</script>", at);
    std::istringstream lines(page.substr(at, end - at));
    for (std::string line; std::getline(lines, line);) {
        jobs.push_back(line);
    }
    return jobs;
}

TEST(SweepReport, APageOfEveryJobWithItsSettingsAndCurve) {
    ScratchDir dir;
    trainSweep(dir, {"a.txt", "b.txt", "c.txt"});
    dir.write("r1.tsv", kHeader + okLine(dir, 1, "a.txt") + okLine(dir, 2, "b.txt"));
    dir.write("r2.tsv", kHeader + failedLine(3, "c.txt", "システムエラー：c-w.txtに書き込めませんでした（…）。"));
    const auto run = runProgram(dir.path(), "", {"--report", "page.html", "r1.tsv", "r2.tsv"}, kLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "ページを書きました：page.html（ジョブ 3 件：正常終了 2　失敗 1　省略 0　未実行 0）\n");
    EXPECT_EQ(run.out, "");
    const std::string page = dir.readBytes("page.html");
    const std::vector<std::string> jobs = pageJobs(page);
    ASSERT_EQ(jobs.size(), 3u) << page.substr(0, 400);
    // Position, name, training, outcome, reason, samples, steps, stop.
    EXPECT_EQ(jobs[0].rfind("[1,\"a.txt\",1,0,\"\",4,300,0,", 0), 0u) << jobs[0];
    // The settings as the job file gives them: samples, units, step
    // limit, cut-off, temperature, coefficients, rates.
    EXPECT_NE(jobs[1].find(",[4,2,3,1,300,5e-04,1,0.9,0.9,0.5,0.5],[["), std::string::npos) << jobs[1];
    // The curve starts at the first step with its error, in thousandths of
    // a decade.
    std::istringstream log(dir.read("a-log.txt"));
    std::string step, error;
    log >> step >> error;
    const long e = std::lround(std::log10(std::stod(error)) * 1000);
    EXPECT_NE(jobs[0].find(",[[1," + std::to_string(e) + ","), std::string::npos) << jobs[0];
    // A failed job has no curve; its reason is there, in the header's list
    // as text too.
    EXPECT_NE(jobs[2].find(",null,\"\"]"), std::string::npos) << jobs[2];
    EXPECT_NE(page.find("<li class=\"failed\">失敗：<code class=\"job\">c.txt</code>"), std::string::npos);
    EXPECT_NE(page.find("<code>r1.tsv</code>、<code>r2.tsv</code>"), std::string::npos);
    // Written whole: nothing else is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tormil-"), std::string::npos);
    }
}

// What the page cannot be made from, or must not be written over, is
// refused with the page's file as it was.
TEST(SweepReport, RefusalsLeaveThePageAsItWas) {
    ScratchDir dir;
    trainSweep(dir, {"a.txt"});
    const std::string record = kHeader + okLine(dir, 1, "a.txt");
    dir.write("record.tsv", record);
    dir.write("plain.txt", "not a record\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    } cases[] = {
        {{"--report", "page.html"}, 2,
         "tormil: オプション「--report」の後には --summary が書いた記録ファイルを一つ以上指定してください。\n"},
        {{"--report", "page.html", "record.tsv", "--mode", "1"}, 2,
         "tormil: オプション「--report」と「--mode」は同時に指定できません。\n"},
        {{"record.tsv", "--report", "page.html"}, 2,
         "tormil: 引数「record.tsv」は受け付けません。指定できるのはオプションだけです（一覧は tormil --help）。\n"},
        {{"--report", "page.html", "record.tsv", "missing.tsv"}, 1,
         "システムエラー：記録ファイル「missing.tsv」が開けませんでした（そのようなファイルやディレクトリはありません）。\n"},
        {{"--report", "page.html", "plain.txt"}, 1,
         "システムエラー：記録ファイル「plain.txt」は --summary の記録ではありません（1 行目に position、job、mode、outcome の欄がありません）。\n"},
        {{"--report", "record.tsv", "record.tsv"}, 1,
         "システムエラー：ページ「record.tsv」が読み込んだファイル「record.tsv」と同じファイルです。\n"},
        {{"--report", "./a-log.txt", "record.tsv"}, 1,
         "システムエラー：ページ「./a-log.txt」が読み込んだファイル「" + dir.path().string() +
             "/a-log.txt」と同じファイルです。\n"},
        {{"--report", "no-such-dir/page.html", "record.tsv"}, 1,
         "システムエラー：no-such-dir/page.htmlに書き込めませんでした（そのようなファイルやディレクトリはありません）。\n"},
    };
    const std::string log = dir.readBytes("a-log.txt");
    for (const auto& c : cases) {
        dir.write("page.html", "previous");
        const auto run = runProgram(dir.path(), "", c.arguments, kLocale);
        EXPECT_EQ(run.status, c.status) << c.arguments[1];
        EXPECT_EQ(run.err, c.err) << c.arguments[1];
        EXPECT_EQ(dir.readBytes("page.html"), "previous") << c.arguments[1];
        EXPECT_EQ(dir.readBytes("record.tsv"), record);
        EXPECT_EQ(dir.readBytes("a-log.txt"), log);
    }
}

// A job whose file or log cannot be read, a log that no longer matches its
// record and a line that does not read each get a warning; the page shows
// what there is, and a later line of the same job replaces an earlier one.
TEST(SweepReport, WhatCannotBeShownIsSaidAndThePageStillWritten) {
    ScratchDir dir;
    trainSweep(dir, {"a.txt", "b.txt", "c.txt", "d.txt"});
    const std::string aFailed = failedLine(1, "a.txt", "前の実行で失敗");
    dir.write("record.tsv", kHeader + aFailed + okLine(dir, 2, "b.txt") + okLine(dir, 3, "c.txt") +
                                okLine(dir, 4, "d.txt") + "5\tgone.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t" +
                                dir.path().string() + "\t\t\t\n" + "6\tcut.txt\ttrain\n" +
                                okLine(dir, 1, "a.txt"));
    std::remove(dir.file("b-log.txt").c_str());
    dir.write("d-log.txt", dir.read("d-log.txt") + "301\t0.5\n");  // written over since
    const auto run = runProgram(dir.path(), "", {"--report", "page.html", "record.tsv"}, kLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "警告：記録ファイル「record.tsv」の 7 行目を飛ばしました（欄の数が見出しと違います）。\n"
              "警告：学習状況ファイル「b-log.txt」を読めませんでした（そのようなファイルやディレクトリはありません）。"
              "ページにはこのジョブの学習曲線を載せません。\n"
              "警告：学習状況ファイル「d-log.txt」の行数 301 が記録の学習回数 300 と合いません。"
              "記録のあとで書き換えられたようです。\n"
              "警告：ジョブファイル「gone.txt」が見つかりません（そのようなファイルやディレクトリはありません）。"
              "ページにはこのジョブの記録の欄だけを載せます。\n"
              "ページを書きました：page.html（ジョブ 5 件：正常終了 5　失敗 0　省略 0　未実行 0　"
              "後の行に置き換えられた行 1）\n");
    const std::vector<std::string> jobs = pageJobs(dir.readBytes("page.html"));
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0].rfind("[1,\"a.txt\",1,0,", 0), 0u) << jobs[0];  // the rerun's line
    EXPECT_NE(jobs[1].find("0.5],null,\"学習状況ファイル「b-log.txt」を読めませんでした"), std::string::npos)
        << jobs[1];
    EXPECT_NE(jobs[3].find("],[["), std::string::npos) << jobs[3];  // drawn all the same
    EXPECT_NE(jobs[4].find(",null,null,\"ジョブファイル「gone.txt」が見つかりません"), std::string::npos)
        << jobs[4];
}

// Records moved with their sweep to another directory still find the jobs
// beside them; a name the record shows converted from CP932 is found under
// its CP932 bytes.
TEST(SweepReport, FindsJobsBesideTheRecordAndUnderTheirStoredNames) {
    ScratchDir dir;
    trainSweep(dir, {"a.txt"});
    std::string line = okLine(dir, 1, "a.txt");
    line.replace(line.find(dir.path().string()), dir.path().string().size(), "/nowhere/else");
    std::string lines = line;
#ifndef _WIN32
    // 学習.txt, as a Windows machine stores it.
    const std::string stored = "\x8a\x77\x8f\x4b.txt";
    dir.write(stored, jobText(5, "a"));
    lines += "2\t学習.txt\ttrain\tok\t\t4\t300\tlimit\t0.1\t0.1\t0.1\t1\t0.1\t/nowhere/else\t\t\t\n";
#endif
    dir.write("record.tsv", kHeader + lines);
    const auto run = runProgram(dir.path(), "", {"--report", "page.html", "record.tsv"}, kLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("警告"), std::string::npos) << run.err;
    const std::vector<std::string> jobs = pageJobs(dir.readBytes("page.html"));
    ASSERT_FALSE(jobs.empty());
    EXPECT_NE(jobs[0].find(",[4,2,2,1,300,"), std::string::npos) << jobs[0];
#ifndef _WIN32
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[1].find(",[4,2,5,1,300,"), std::string::npos) << jobs[1];
#endif
}

// However long a job's log, its entry in the page stays the same size, and
// small enough that ten thousand jobs make a page well under 30 MB.
TEST(SweepReport, BytesPerJobDoNotGrowWithTheLog) {
    ScratchDir dir;
    std::size_t sizes[2] = {};
    const int lengths[2] = {2000, 1000000};
    for (int k = 0; k < 2; ++k) {
        const std::string stem = "j" + std::to_string(k);
        {
            std::ofstream log(dir.file(stem + "-log.txt"), std::ios::binary);
            for (int s = 1; s <= lengths[k]; ++s) {
                // Noisy, so that every group keeps two points: the most a
                // curve holds.
                log << s << '\t' << (s % 2 == 0 ? 0.123457 : 0.0987654) / (1 + s / 1000.0) << '\n';
            }
        }
        dir.write(stem + ".txt", jobText(3, stem));
        dir.write(stem + ".tsv",
                  kHeader + "1\t" + stem + ".txt\ttrain\tok\t\t4\t" + std::to_string(lengths[k]) +
                      "\tlimit\t0.0987654321012345\t0.0000987654321012345\t0.0000987654321012345\t" +
                      std::to_string(lengths[k] - 1) + "\t1234.567\t" + dir.path().string() +
                      "\t\t\t\n");
        const auto run = runProgram(dir.path(), "", {"--report", stem + ".html", stem + ".tsv"}, kLocale);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> jobs = pageJobs(dir.readBytes(stem + ".html"));
        ASSERT_EQ(jobs.size(), 1u);
        sizes[k] = jobs[0].size();
    }
    // The points do not grow; only the steps between them take a few more
    // digits each.
    EXPECT_LE(sizes[1], sizes[0] + 4 * PageCurve::kMaxPoints);
    EXPECT_LT(sizes[1], 30'000'000u / 10'000);
    EXPECT_GT(sizes[0], 1000u);  // the curve is there, with its two hundred points
}

TEST(SweepReport, DurationsAsTheSummariesShowThem) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0:00.0"}, {0.04, "0:00.0"}, {59.96, "1:00.0"}, {83.14, "1:23.1"},
                 {3600.0, "1:00:00.0"}, {90061.24, "25:01:01.2"}};
    for (const auto& c : cases) {
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace tormil
