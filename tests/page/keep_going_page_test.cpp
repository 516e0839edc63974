// The page of a sweep run with --keep-going, from the record of a real run
// with a spoilt job: its header counts the failed and the not-run jobs, and
// its list of failures names them, the failed first, each with its reason.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;

std::string jobText(const std::string& inputs, const std::string& targets,
                    const std::string& stem) {
    return "300 0.0005\n4 2 3 1\n" + inputs + " " + targets + "\n" + stem + "-w.txt " + stem +
           "-rep.txt " + stem + "-log.txt\n1.0 0.9 0.9 0.5 0.5\n";
}

std::string countOf(const std::string& cls, const std::string& label, int n) {
    return "<span class=\"" + cls + "\">" + label + " <span class=\"count\">" + std::to_string(n) +
           "</span> 件</span>";
}

TEST(KeepGoingPage, TheFailedAndTheNotRunJobsAreCountedAndListedFirst) {
    ScratchDir dir;
    dir.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("xor-out.txt", "0.1\n0.9\n0.9\n0.1\n");
    dir.write("a.txt", jobText("xor-in.txt", "xor-out.txt", "a"));
    dir.write("b.txt", jobText("xor-in.txt", "spoilt.txt", "b"));  // its targets are missing
    dir.write("c.txt", jobText("b-w.txt", "xor-out.txt", "c"));    // learns from b's weights
    dir.write("d.txt", jobText("xor-in.txt", "xor-out.txt", "d"));
    dir.write("repeat.txt", "4\na.txt\nb.txt\nc.txt\nd.txt\n");
    const auto batch = runProgram(
        dir.path(), "", {"--mode", "1", "--jobs", "2", "--keep-going", "--summary", "rec.tsv"},
        "C.UTF-8");
    ASSERT_EQ(batch.status, 1) << batch.err;

    const auto run = runProgram(dir.path(), "", {"--report", "page.html", "rec.tsv"}, "C.UTF-8");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "ページを書きました：page.html（ジョブ 4 件：正常終了 2　失敗 1　省略 0　未実行 1）\n");
    const std::string page = dir.readBytes("page.html");
    EXPECT_NE(page.find(countOf("ok", "正常終了", 2) + countOf("failed", "失敗", 1) +
                        countOf("skipped", "省略", 0) + countOf("not-run", "未実行", 1)),
              std::string::npos)
        << page.substr(0, 2000);
    EXPECT_NE(page.find("<h2>失敗したジョブと実行されなかったジョブ（2 件）</h2>"), std::string::npos);
    const std::size_t failed = page.find("<li class=\"failed\">失敗：<code class=\"job\">b.txt</code>");
    const std::size_t notRun =
        page.find("<li class=\"not-run\">未実行：<code class=\"job\">c.txt</code>");
    ASSERT_NE(failed, std::string::npos) << page.substr(0, 3000);
    ASSERT_NE(notRun, std::string::npos) << page.substr(0, 3000);
    EXPECT_LT(failed, notRun);
    // Each with its reason: the file the failed job could not open, and the
    // job the other waited for with the file it was to write.
    const std::string failedItem = page.substr(failed, page.find("</li>", failed) - failed);
    EXPECT_NE(failedItem.find("spoilt.txt"), std::string::npos) << failedItem;
    const std::string notRunItem = page.substr(notRun, page.find("</li>", notRun) - notRun);
    EXPECT_NE(notRunItem.find("<span class=\"reason\">ジョブ「b.txt」が書くはずだった「b-w.txt」を読むため"),
              std::string::npos)
        << notRunItem;
    // The jobs that ended well are not in the list.
    const std::string list = page.substr(page.find("<section id=\"failures\">"),
                                         page.find("</section>", failed) -
                                             page.find("<section id=\"failures\">"));
    EXPECT_EQ(list.find("a.txt"), std::string::npos);
    EXPECT_EQ(list.find("d.txt"), std::string::npos);
}

}  // namespace
}  // namespace tormil
