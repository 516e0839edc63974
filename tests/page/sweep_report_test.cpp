// tormil --report: the page of a sweep that the program trained and
// recorded with --summary, its refusals, and the jobs it can show only in
// part.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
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

const char* kLocale = "C.UTF-8";

// A training job on exclusive or, as a sweep has them.
struct Job {
    std::string name;
    int hidden = 2;
    std::string inputs = "xor-in.txt";  // a name that is not there makes the job fail
    long steps = 300;
    std::string cutoff = "0.0005";
};

std::string jobText(const Job& job) {
    const std::string stem = job.name.substr(0, job.name.find('.'));
    return std::to_string(job.steps) + " " + job.cutoff + "\n4 2 " + std::to_string(job.hidden) + " 1\n" +
           job.inputs + " xor-out.txt\n" + stem + "-w.txt " + stem + "-rep.txt " + stem +
           "-log.txt\n1.0 0.9 0.9 0.5 0.5\n";
}

// Writes the exclusive-or data, the jobs and the list file naming them into
// directory (a name relative to dir), then runs that batch as a sweep is
// run, each job's line going to record (relative to directory) as it
// settles.
testing::ProgramRun runSweep(const ScratchDir& dir, const std::vector<Job>& jobs, const std::string& list,
             const std::string& record, const std::string& directory = ".") {
    std::filesystem::create_directories(dir.path() / directory);
    const std::string at = directory + "/";
    dir.write(at + "xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write(at + "xor-out.txt", "0.1\n0.9\n0.9\n0.1\n");
    std::string names = std::to_string(jobs.size()) + "\n";
    for (const Job& job : jobs) {
        dir.write(at + job.name, jobText(job));
        names += job.name + "\n";
    }
    dir.write(at + list, names);
    return runProgram(dir.path() / directory, "",
                      {"--mode", "1", "--list", list, "--summary", record});
}

// A record's lines after its header.
std::vector<std::string> recordLines(const std::string& record) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        lines.push_back(line + "\n");
    }
    return lines;
}

// A field of a record line, by its name in the record's header.
std::string recordField(const std::string& record, const std::string& line, const std::string& name) {
    const auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::istringstream in(text.substr(0, text.find('\n')));
        for (std::string f; std::getline(in, f, '\t');) {
            fields.push_back(f);
        }
        return fields;
    };
    const std::vector<std::string> names = split(record);
    const std::vector<std::string> values = split(line);
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i] == name) {
            return values[i];
        }
    }
    return "<no " + name + ">";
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
    const auto first = runSweep(dir, {{"a.txt", 2}, {"b.txt", 3}}, "repeat.txt", "r1.tsv");
    ASSERT_EQ(first.status, 0) << first.err;
    // A second batch, recorded apart, whose job fails: its teacher file,
    // named with markup, is not there.
    const auto second = runSweep(dir, {{"c.txt", 4, "<b>in</b>.txt"}}, "again.txt", "r2.tsv");
    ASSERT_EQ(second.status, 1) << second.err;
    ASSERT_EQ(recordLines(dir.read("r2.tsv")).size(), 1u) << dir.read("r2.tsv");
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
    // A failed job has no curve; its reason is there, and in the header's
    // list, as text: the markup in it never reaches the page as markup.
    EXPECT_EQ(jobs[2].rfind("[1,\"c.txt\",1,1,", 0), 0u) << jobs[2];
    EXPECT_NE(jobs[2].find(",null,\"\"]"), std::string::npos) << jobs[2];
    EXPECT_NE(page.find("<li class=\"failed\">失敗：<code class=\"job\">c.txt</code>　<span class=\"reason\">"
                        "&lt;b&gt;in&lt;/b&gt;.txtが開けませんでした。</span></li>"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<code>r1.tsv</code>、<code>r2.tsv</code>"), std::string::npos);
    // Written whole: nothing else is left beside it.
    EXPECT_EQ(testing::temporariesIn(dir.path()), std::vector<std::string>{});
}

// What the page cannot be made from, or must not be written over, is
// refused with the page's file as it was.
TEST(SweepReport, RefusalsLeaveThePageAsItWas) {
    ScratchDir dir;
    const auto trained = runSweep(dir, {{"a.txt", 2}}, "repeat.txt", "record.tsv");
    ASSERT_EQ(trained.status, 0) << trained.err;
    const std::string record = dir.readBytes("record.tsv");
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
    const std::vector<Job> jobs = {
        {"a.txt", 2, "a-in.txt"}, {"b.txt", 3}, {"c.txt", 4}, {"d.txt", 5}, {"gone.txt", 6}};
    // The first run fails at a, whose teacher file is not there yet, and
    // runs nothing after it.
    const auto failed = runSweep(dir, jobs, "repeat.txt", "record.tsv");
    ASSERT_EQ(failed.status, 1) << failed.err;
    const std::vector<std::string> firstLines = recordLines(dir.read("record.tsv"));
    ASSERT_EQ(firstLines.size(), 1u);
    ASSERT_NE(firstLines[0].find("\tfailed\t"), std::string::npos) << firstLines[0];
    // A line cut short, as a run killed while it wrote leaves one: its first
    // three fields.
    std::string cut = firstLines[0];
    cut.resize(cut.find('\t', cut.find('\t', cut.find('\t') + 1) + 1));
    dir.write("record.tsv", dir.readBytes("record.tsv") + cut + "\n");
    // The rerun, with a's data mended, appends a line for every job.
    dir.write("a-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    const auto rerun = runSweep(dir, jobs, "repeat.txt", "record.tsv");
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    ASSERT_EQ(recordLines(dir.read("record.tsv")).size(), 7u);
    std::remove(dir.file("b-log.txt").c_str());
    dir.write("d-log.txt", dir.read("d-log.txt") + "301\t0.5\n");  // written over since
    std::remove(dir.file("gone.txt").c_str());
    const auto run = runProgram(dir.path(), "", {"--report", "page.html", "record.tsv"}, kLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "警告：記録ファイル「record.tsv」の 3 行目を飛ばしました（欄の数が見出しと違います）。\n"
              "警告：学習状況ファイル「b-log.txt」を読めませんでした（そのようなファイルやディレクトリはありません）。"
              "ページにはこのジョブの学習曲線を載せません。\n"
              "警告：学習状況ファイル「d-log.txt」の行数 301 が記録の学習回数 300 と合いません。"
              "記録のあとで書き換えられたようです。\n"
              "警告：ジョブファイル「gone.txt」が見つかりません（そのようなファイルやディレクトリはありません）。"
              "ページにはこのジョブの記録の欄だけを載せます。\n"
              "ページを書きました：page.html（ジョブ 5 件：正常終了 5　失敗 0　省略 0　未実行 0　"
              "後の行に置き換えられた行 1）\n");
    const std::vector<std::string> shown = pageJobs(dir.readBytes("page.html"));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].rfind("[1,\"a.txt\",1,0,", 0), 0u) << shown[0];  // the rerun's line
    EXPECT_NE(shown[1].find("0.5],null,\"学習状況ファイル「b-log.txt」を読めませんでした"), std::string::npos)
        << shown[1];
    EXPECT_NE(shown[3].find("],[["), std::string::npos) << shown[3];  // drawn all the same
    EXPECT_NE(shown[4].find(",null,null,\"ジョブファイル「gone.txt」が見つかりません"), std::string::npos)
        << shown[4];
}

// Records moved with their sweep to another directory still find the jobs
// beside them; a name the record shows converted from CP932 is found under
// its CP932 bytes.
TEST(SweepReport, FindsJobsBesideTheRecordAndUnderTheirStoredNames) {
    ScratchDir dir;
    std::vector<Job> jobs = {{"a.txt", 2}};
#ifndef _WIN32
    // 学習.txt, as a Windows machine stores it; the record shows it in UTF-8.
    jobs.push_back({"\x8a\x77\x8f\x4b.txt", 5});
#endif
    const auto trained = runSweep(dir, jobs, "repeat.txt", "record.tsv", "run");
    ASSERT_EQ(trained.status, 0) << trained.err;
    const std::string record = dir.read("run/record.tsv");
    const std::vector<std::string> lines = recordLines(record);
    ASSERT_EQ(lines.size(), jobs.size()) << record;
    const std::string recorded = recordField(record, lines[0], "directory");
    ASSERT_TRUE(std::filesystem::is_directory(recorded)) << recorded;
    // Moved as a copy and a removal: Wine refuses to rename a directory
    // that a program has just worked in.
    std::filesystem::copy(dir.path() / "run", dir.path() / "moved",
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(dir.path() / "run");
    // The directory that the record names is gone.
    ASSERT_FALSE(std::filesystem::exists(recorded)) << recorded;
    const auto run = runProgram(dir.path() / "moved", "", {"--report", "page.html", "record.tsv"}, kLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("警告"), std::string::npos) << run.err;
    const std::vector<std::string> shown = pageJobs(dir.readBytes("moved/page.html"));
    ASSERT_EQ(shown.size(), jobs.size());
    EXPECT_NE(shown[0].find(",[4,2,2,1,300,"), std::string::npos) << shown[0];
#ifndef _WIN32
    EXPECT_EQ(recordField(record, lines[1], "job"), "学習.txt");
    EXPECT_EQ(shown[1].rfind("[2,\"学習.txt\",", 0), 0u) << shown[1];
    EXPECT_NE(shown[1].find(",[4,2,5,1,300,"), std::string::npos) << shown[1];
#endif
}

// However long a job's log, its entry in the page stays the same size, and
// small enough that ten thousand jobs make a page well under 30 MB.
TEST(SweepReport, BytesPerJobDoNotGrowWithTheLog) {
    ScratchDir dir;
    std::size_t sizes[2] = {};
    const long lengths[2] = {2000, 1000000};
    for (int k = 0; k < 2; ++k) {
        const std::string stem = "j" + std::to_string(k);
        // No cut-off: every step is logged. The same settings, so that the
        // short log is the start of the long one.
        const Job job{stem + ".txt", 3, "xor-in.txt", lengths[k], "0"};
        const auto trained = runSweep(dir, {job}, stem + "-list.txt", stem + ".tsv");
        ASSERT_EQ(trained.status, 0) << trained.err;
        const auto run = runProgram(dir.path(), "", {"--report", stem + ".html", stem + ".tsv"}, kLocale);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> jobs = pageJobs(dir.readBytes(stem + ".html"));
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_NE(jobs[0].find(",4," + std::to_string(lengths[k]) + ",0,"), std::string::npos) << jobs[0];
        sizes[k] = jobs[0].size();
    }
    // The points do not grow; only the steps between them take a few more
    // digits each.
    EXPECT_LE(sizes[1], sizes[0] + 4 * PageCurve::kMaxPoints) << sizes[0] << " " << sizes[1];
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
