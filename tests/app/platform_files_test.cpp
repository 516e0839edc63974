// A whole training and evaluation run whose job files name every file in
// CP932, checked for the platform's conventions: each file it writes and its
// console output end their lines as the platform's text mode does (CR LF on
// Windows), and every name reaches the file system as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/summaries.h"
#include "text/texts.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;

struct Name {
    std::string cp932;
    const wchar_t* unicode;
};

// 入力①.txt and 出力－.txt (characters outside plain Shift_JIS or mapped
// elsewhere there), names with second bytes 0x5C, the backslash (結合ソ.txt,
// 表示.txt, 予.txt, 能力.txt) and one with 0x5D (評価.txt).
const Name kTeacherIn{"\223\374\227\315\207\100.txt", L"\u5165\u529b\u2460.txt"};
const Name kTeacherOut{"\217\157\227\315\201\174.txt", L"\u51fa\u529b\uff0d.txt"};
const Name kWeights{"\214\213\215\207\203\134.txt", L"\u7d50\u5408\u30bd.txt"};
const Name kReport{"\225\134\216\246.txt", L"\u8868\u793a.txt"};
const Name kLog{"\227\134.txt", L"\u4e88.txt"};
const Name kResults{"\224\134\227\315.txt", L"\u80fd\u529b.txt"};
const Name kModelReport{"\225\135\211\277.txt", L"\u8a55\u4fa1.txt"};

std::filesystem::path pathOf(const ScratchDir& dir, const Name& name) {
    return dir.path() / testing::systemName(name.cp932, name.unicode);
}

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Empty when every line of bytes ends as the platform's text mode ends it,
// else what is wrong.
std::string lineEndFault(const std::string& bytes) {
    if (bytes.find('\n') == std::string::npos) {
        return "no line at all";
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
#ifdef _WIN32
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            return "LF without CR at byte " + std::to_string(i);
        }
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
            return "CR without LF at byte " + std::to_string(i);
        }
#else
        if (bytes[i] == '\r') {
            return "CR at byte " + std::to_string(i);
        }
#endif
    }
    return "";
}

TEST(PlatformFiles, CodePage932NamesAndLineEndsThroughAWholeRun) {
#ifdef _WIN32
    if (GetACP() != 932) {
        GTEST_SKIP() << "needs a system whose ANSI code page is 932 (it is " << GetACP() << ")";
    }
#endif
    ScratchDir dir;
    writeBytes(pathOf(dir, kTeacherIn), "0 0\n0 1\n1 0\n1 1\n");
    writeBytes(pathOf(dir, kTeacherOut), "0\n1\n1\n0\n");
    dir.write("train.txt", "20 0 4 2 2 1 " + kTeacherIn.cp932 + " " + kTeacherOut.cp932 + " " +
                               kWeights.cp932 + " " + kReport.cp932 + " " + kLog.cp932 +
                               " 1 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1\ntrain.txt\n");
    dir.write("eval.txt", "4 2 2 1 " + kTeacherIn.cp932 + " " + kWeights.cp932 + " " +
                              kResults.cp932 + " " + kModelReport.cp932 + " 1\n");
    dir.write("calrep.txt", "1\neval.txt\n");

    const auto trained = runProgram(dir.path(), "1\n\n");
    ASSERT_EQ(trained.status, 0) << trained.out;
    const auto evaluated = runProgram(dir.path(), "2\n\n");
    ASSERT_EQ(evaluated.status, 0) << evaluated.out;

    EXPECT_EQ(lineEndFault(trained.rawOut), "") << "console";
    EXPECT_EQ(lineEndFault(evaluated.rawOut), "") << "console";
    for (const Name* name : {&kWeights, &kReport, &kLog, &kResults, &kModelReport}) {
        const std::string bytes = bytesOf(pathOf(dir, *name));
        EXPECT_EQ(lineEndFault(bytes), "") << name->cp932;
    }
    // Exactly the seven named files and the four list and job files: no file
    // under a mangled name or one cut at a 0x5C.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              11);
    // The reports name the files by the bytes they were given.
    const std::string report = testing::fromTextMode(bytesOf(pathOf(dir, kReport)));
    EXPECT_NE(
        report.find(std::string(texts::teacherInputFileLabel.cp932) + kTeacherIn.cp932 + "\n"),
        std::string::npos);
    EXPECT_NE(report.find(std::string(texts::weightsOutputFileLabel.cp932) + kWeights.cp932 + "\n"),
              std::string::npos);
    const std::string modelReport = testing::fromTextMode(bytesOf(pathOf(dir, kModelReport)));
    EXPECT_NE(modelReport.find(kResults.cp932 + "\n"), std::string::npos);
    // Twenty steps logged, four samples evaluated.
    const std::string log = testing::fromTextMode(bytesOf(pathOf(dir, kLog)));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 20);
    const std::string results = testing::fromTextMode(bytesOf(pathOf(dir, kResults)));
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4);
}

// -C takes its directory's name as the bytes it is, like every other name:
// on Windows in the ANSI code page, where a 0x5C second byte is no separator.
TEST(PlatformFiles, CodePage932DirectoryForDashC) {
#ifdef _WIN32
    if (GetACP() != 932) {
        GTEST_SKIP() << "needs a system whose ANSI code page is 932 (it is " << GetACP() << ")";
    }
#endif
    ScratchDir dir;
    const std::filesystem::path work = pathOf(dir, kReport);  // 表示.txt, here a directory
    std::filesystem::create_directory(work);
    writeBytes(work / "in.txt", "0 0 0 1 1 0 1 1");
    writeBytes(work / "out.txt", "0.1 0.9 0.9 0.1");  // inside (0, 1): no warning
    writeBytes(work / "t.txt",
               "5 0 4 2 2 1 in.txt out.txt w.txt rep.txt log.txt 1 0.9 0.9 0.5 0.5");
    writeBytes(work / "repeat.txt", "1 t.txt");
    const auto run = runProgram(dir.path(), "", {"-C", kReport.cp932, "--mode", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing::withoutSummaries(run.err), "");
    EXPECT_TRUE(std::filesystem::exists(work / "w.txt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace tormil
