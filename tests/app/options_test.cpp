// The command-line parser, without running the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "tests/support/option_error_print.h"

namespace tormil {
namespace {

using Args = std::vector<std::string>;

// A parse with no arguments must succeed before its fields are compared, so the error is asserted
// and not merely expected. The two empty strings show that neither a directory nor a list file was
// given.
TEST(Options, NoArgumentsMeanTheMenu) {
    // The list holds the arguments alone, without the program's own name in front.
    const ParsedOptions parsed = parseOptions({});
    ASSERT_FALSE(parsed.error);
    const Options& o = parsed.options;
    EXPECT_EQ(o.mode, Options::Mode::menu);
    EXPECT_EQ(o.directory, "");
    EXPECT_EQ(o.listFile, "");
    EXPECT_EQ(o.consoleEncoding, Options::ConsoleEncoding::automatic);
    EXPECT_FALSE(o.plot);
    EXPECT_EQ(o.progress, Options::Progress::automatic);
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.version);
}

// One row for each way of writing an option: value in the next argument, value after =, and value
// joined to a short option as in -Cwork. A repeated option keeps its last value, so --mode 1
// --mode 2 ends as evaluation. Only the first = splits an argument: --list=a=b.txt gives a=b.txt.
TEST(Options, EachOptionSetsItsField) {
    const struct {
        Args args;
        // A plain function pointer, to which a lambda converts only while it captures nothing; a
        // row's check can use its parameter but no local variable of the test.
        bool (*check)(const Options&);
    } cases[] = {
        {{"--mode", "1"}, [](const Options& o) { return o.mode == Options::Mode::training; }},
        {{"--mode", "train"}, [](const Options& o) { return o.mode == Options::Mode::training; }},
        {{"--mode=2"}, [](const Options& o) { return o.mode == Options::Mode::evaluation; }},
        {{"--mode", "evaluate"},
         [](const Options& o) { return o.mode == Options::Mode::evaluation; }},
        {{"--mode", "1", "--mode", "2"},
         [](const Options& o) { return o.mode == Options::Mode::evaluation; }},
        {{"-C", "some dir"}, [](const Options& o) { return o.directory == "some dir"; }},
        {{"-Cwork"}, [](const Options& o) { return o.directory == "work"; }},
        {{"--list", "mine.txt"}, [](const Options& o) { return o.listFile == "mine.txt"; }},
        {{"--list=a=b.txt"}, [](const Options& o) { return o.listFile == "a=b.txt"; }},
        {{"--console-encoding", "utf-8"},
         [](const Options& o) { return o.consoleEncoding == Options::ConsoleEncoding::utf8; }},
        {{"--console-encoding=cp932"},
         [](const Options& o) { return o.consoleEncoding == Options::ConsoleEncoding::cp932; }},
        {{"--console-encoding", "utf-8", "--console-encoding", "auto"},
         [](const Options& o) { return o.consoleEncoding == Options::ConsoleEncoding::automatic; }},
        {{"--plot"}, [](const Options& o) { return o.plot; }},
        {{"--strict"}, [](const Options& o) { return o.strict; }},
        // -- ends the options; with nothing after it, it changes nothing.
        {{"--mode", "1", "--"},
         [](const Options& o) { return o.mode == Options::Mode::training && !o.strict; }},
        {{"--list", "--"}, [](const Options& o) { return o.listFile == "--"; }},
        {{"--report", "p.html", "a.rec", "--", "-b.rec", "--mode"},
         [](const Options& o) {
             // The -- itself is not stored. What follows it is kept as a record even when it looks
             // like an option, in order behind the a.rec that stood before it.
             return o.report == "p.html" &&
                    o.records == std::vector<std::string>{"a.rec", "-b.rec", "--mode"};
         }},
        {{"--progress", "always"},
         [](const Options& o) { return o.progress == Options::Progress::always; }},
        {{"--progress=never"},
         [](const Options& o) { return o.progress == Options::Progress::never; }},
        {{"--progress", "never", "--progress", "auto"},
         [](const Options& o) { return o.progress == Options::Progress::automatic; }},
        {{"--help"}, [](const Options& o) { return o.help; }},
        {{"-h"}, [](const Options& o) { return o.help; }},
        {{"--version"}, [](const Options& o) { return o.version; }},
        {{"--engine", "reference"},
         [](const Options& o) { return o.engine == Engine::reference; }},
        {{"--threads", "3"}, [](const Options& o) { return o.threads == 3; }},
        {{"--jobs=4"}, [](const Options& o) { return o.jobs == 4; }},
        {{"--plot", "-C", "d", "--mode", "2", "--list", "l"},
         [](const Options& o) {
             // Several options in one list show that each takes just its own value: -C stops at d
             // and leaves --mode to be read as an option.
             return o.plot && o.directory == "d" && o.mode == Options::Mode::evaluation &&
                    o.listFile == "l";
         }},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.args);
        // The joined arguments label a failure, since all rows share the same two expectations and
        // the source position cannot tell them apart.
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        EXPECT_FALSE(parsed.error) << joined;
        EXPECT_TRUE(c.check(parsed.options)) << joined;
    }
}

// The first argument the parser cannot take is the one named, with what is
// wrong with it: the message is worded from this alone.
TEST(Options, MalformedOrUnknownNameTheCulprit) {
    using Kind = OptionError::Kind;
    // An expected error lists its kind, the argument or option at fault, the value given and the
    // words allowed. An unknown option is named whole, as in --bogus=1, but a known one without
    // its value, as in --plot for --plot=yes. An empty value counts as a wrong word for --mode=
    // but as a missing value for --list=.
    const struct {
        Args args;
        OptionError expected;
    } cases[] = {
        {{"--bogus"}, {Kind::unknownOption, "--bogus", "", ""}},
        {{"-x"}, {Kind::unknownOption, "-x", "", ""}},
        {{"--bogus=1"}, {Kind::unknownOption, "--bogus=1", "", ""}},
        {{"repeat.txt"}, {Kind::notAnOption, "repeat.txt", "", ""}},
        {{"-"}, {Kind::notAnOption, "-", "", ""}},
        {{""}, {Kind::notAnOption, "", "", ""}},
        {{"--mode"}, {Kind::needsValue, "--mode", "", ""}},
        {{"--mode", "3"}, {Kind::notAWord, "--mode", "3", "1, 2, train, evaluate"}},
        {{"--mode="}, {Kind::notAWord, "--mode", "", "1, 2, train, evaluate"}},
        {{"--mode", "Train"}, {Kind::notAWord, "--mode", "Train", "1, 2, train, evaluate"}},
        {{"-C"}, {Kind::needsValue, "-C", "", ""}},
        {{"-C", ""}, {Kind::needsValue, "-C", "", ""}},
        {{"--list"}, {Kind::needsValue, "--list", "", ""}},
        {{"--list="}, {Kind::needsValue, "--list", "", ""}},
        {{"--console-encoding", "latin1"},
         {Kind::notAWord, "--console-encoding", "latin1", "auto, utf-8, utf8, cp932"}},
        {{"--plot=yes"}, {Kind::takesNoValue, "--plot", "", ""}},
        {{"--progress"}, {Kind::needsValue, "--progress", "", ""}},
        {{"--progress", "yes"}, {Kind::notAWord, "--progress", "yes", "auto, always, never"}},
        {{"--progress", "Always"},
         {Kind::notAWord, "--progress", "Always", "auto, always, never"}},
        {{"--help=1"}, {Kind::takesNoValue, "--help", "", ""}},
        {{"--version=2"}, {Kind::takesNoValue, "--version", "", ""}},
        {{"--threads", "0"}, {Kind::notACount, "--threads", "0", ""}},
        {{"--jobs", "two"}, {Kind::notACount, "--jobs", "two", ""}},
        {{"--jobs", "2x"}, {Kind::notACount, "--jobs", "2x", ""}},
        {{"--jobs", "-1"}, {Kind::notACount, "--jobs", "-1", ""}},
        {{"--jobs", "99999999999"}, {Kind::notACount, "--jobs", "99999999999", ""}},
        {{"--engine", "slow"}, {Kind::notAWord, "--engine", "slow", "fast, reference"}},
        {{"--plot", "--mode", "1", "--nope"}, {Kind::unknownOption, "--nope", "", ""}},
        {{"--mode", "1", "extra"}, {Kind::notAnOption, "extra", "", ""}},
        {{"--strict=1"}, {Kind::takesNoValue, "--strict", "", ""}},
        // After --, an option's name is no option, and the program takes no
        // other argument.
        {{"--", "--mode", "1"}, {Kind::notAnOption, "--mode", "", ""}},
        {{"--mode", "1", "--", "repeat.txt"}, {Kind::notAnOption, "repeat.txt", "", ""}},
        {{"--=1"}, {Kind::unknownOption, "--=1", "", ""}},
        {{"--report", "p.html", "--", ""}, {Kind::notAnOption, "", "", ""}},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.args);
        // Taking args[0] needs at least one argument in each row, which holds for the whole table.
        // An empty first argument is spelled out, or the message would show nothing.
        EXPECT_EQ(parsed.error, c.expected) << (c.args[0].empty() ? "(empty)" : c.args[0]);
    }
}

// Options before the culprit are taken, so that a console encoding asked
// for words the message.
TEST(Options, OptionsBeforeTheCulpritAreSet) {
    // The 0 after --jobs is no valid count and stops the parse with an error, by which time the
    // encoding in front of it has to be in the options already.
    const ParsedOptions parsed = parseOptions({"--console-encoding", "utf-8", "--jobs", "0"});
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.options.consoleEncoding, Options::ConsoleEncoding::utf8);
}

// The defaults that the usage text states are the parser's own: giving each
// stated default as the option's value changes nothing.
TEST(Options, StatedDefaultsAreTheRealOnes) {
    // The usage text is read back by its layout: an option's line starts with two blanks and a
    // dash, then come its name, one blank and its values, and somewhere below or beside them the
    // stated default. Changing that layout means changing the searches here.
    const std::string usage = usageText();
    // Counts the defaults really given back to the parser, so that a reworded usage text in which
    // nothing is found cannot pass unnoticed.
    int checked = 0;
    for (std::size_t at = usage.find("(default: "); at != std::string::npos;
         at = usage.find("(default: ", at + 1)) {
        // The searched text is 10 characters long, so the default starts at at + 10. For
        // "(default: auto)" the closing bracket is at at + 14, which leaves a length of 14 - 10 =
        // 4.
        const std::string stated = usage.substr(at + 10, usage.find(')', at) - at - 10);
        // Searches backwards to the nearest option line, so a default stated on a continuation
        // line still finds its option. Adding 3 skips the newline and the two blanks and lands on
        // the dash.
        const std::size_t optionStart = usage.rfind("\n  -", at) + 3;
        const std::size_t nameEnd = usage.find_first_of(" \n", optionStart);
        const std::string name = usage.substr(optionStart, nameEnd - optionStart);
        // The word behind the name, up to the next blank or newline: either the choices joined by
        // | or a placeholder such as N.
        const std::string values =
            usage.substr(nameEnd + 1, usage.find_first_of(" \n", nameEnd + 1) - nameEnd - 1);
        // Only values that can be given back: a word of the option's list, or
        // a number; the others tell the default in words ("the current
        // directory", "one per processor").
        const bool listed = values.find('|') != std::string::npos &&
                            ("|" + values + "|").find("|" + stated + "|") != std::string::npos;
        // The test for empty is needed because find_first_not_of also returns npos for an empty
        // string, which would then pass as a number.
        const bool number = values == "N" && !stated.empty() &&
                            stated.find_first_not_of("0123456789") == std::string::npos;
        // The list was compared with a | around both sides so that only whole words match: "utf"
        // is not found in "|auto|utf-8|".
        if (!listed && !number) {
            continue;
        }
        const ParsedOptions parsed = parseOptions({name, stated});
        EXPECT_FALSE(parsed.error) << name << " " << stated;
        // Comparing the whole structure with a freshly built one also catches an option that sets
        // its own field correctly but changes another.
        EXPECT_TRUE(parsed.options == Options{}) << name << " " << stated;
        ++checked;
    }
    // --console-encoding, --engine, --jobs at least state a value.
    EXPECT_GE(checked, 3);
}

TEST(Options, UsageNamesEveryOptionFileAndStatus) {
    const std::string usage = usageText();
    // These are plain substring searches over the whole text. The entry for -- carries its newline
    // and blanks because a bare -- would be found inside any long option.
    for (const char* word :
         {"--mode", "-C DIR", "--list", "--console-encoding", "--plot", "--strict", "--progress",
          "--engine", "\n  --  ", "--threads",
          "--jobs", "--help", "--version", "repeat.txt", "calrep.txt", "weights file",
          "learning-status", "result", "Exit status", "0 when", "1 when", "2 for"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
    // Fits a standard terminal.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // The newline is not counted, so a line of exactly 80 bytes still passes.
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

// In K/N the K counts from zero and stays below N: 0/2 is well formed, while 4/4 is refused. Both
// options also depend on --mode and exclude each other.
TEST(Options, SplitTakesACountAndShardAShardAsKOfN) {
    const ParsedOptions split = parseOptions({"--mode", "1", "--split", "12"});
    EXPECT_FALSE(split.error);
    EXPECT_EQ(split.options.split, 12);
    // Zero shards is the state without --shard. The shard number could not show this, as 0 is a
    // valid one.
    EXPECT_EQ(split.options.shards, 0);
    // The mode comes before the shard in one list and after it in the other, so whether a mode is
    // given can only be judged once all arguments are read.
    for (const Args& args : {Args{"--mode", "2", "--shard", "3/8"}, Args{"--shard=3/8", "--mode=2"}}) {
        const ParsedOptions shard = parseOptions(args);
        EXPECT_FALSE(shard.error);
        EXPECT_EQ(shard.options.shard, 3);
        EXPECT_EQ(shard.options.shards, 8);
        EXPECT_EQ(shard.options.split, 0);
    }
    using Kind = OptionError::Kind;
    // The refused value is reported exactly as typed, with any blank or sign. The last field stays
    // empty because there is no list of words to offer.
    const auto notAShard = [](const char* value) {
        return OptionError{Kind::notAShard, "--shard", value, ""};
    };
    const auto notACount = [](const char* value) {
        return OptionError{Kind::notACount, "--split", value, ""};
    };
    // The shard rows go through what a lenient number reader might accept: a leading blank or plus
    // sign, a missing half, a second slash, and a number too large to be taken. In the last row
    // each option is valid alone; the error names --split and puts --shard where a value would
    // otherwise stand.
    const struct {
        Args args;
        OptionError expected;
    } bad[] = {
        {{"--mode", "1", "--split", "0"}, notACount("0")},
        {{"--mode", "1", "--split", "-3"}, notACount("-3")},
        {{"--mode", "1", "--split", "4x"}, notACount("4x")},
        {{"--mode", "1", "--split"}, {Kind::needsValue, "--split", "", ""}},
        {{"--mode", "1", "--shard", "4/4"}, notAShard("4/4")},
        {{"--mode", "1", "--shard", "-1/4"}, notAShard("-1/4")},
        {{"--mode", "1", "--shard", "0/0"}, notAShard("0/0")},
        {{"--mode", "1", "--shard", "1"}, notAShard("1")},
        {{"--mode", "1", "--shard", "1/"}, notAShard("1/")},
        {{"--mode", "1", "--shard", "/4"}, notAShard("/4")},
        {{"--mode", "1", "--shard", "1/4/5"}, notAShard("1/4/5")},
        {{"--mode", "1", "--shard", "+1/4"}, notAShard("+1/4")},
        {{"--mode", "1", "--shard", " 1/4"}, notAShard(" 1/4")},
        {{"--mode", "1", "--shard", "a/b"}, notAShard("a/b")},
        {{"--mode", "1", "--shard", "1/99999999999"}, notAShard("1/99999999999")},
        {{"--split", "2"}, {Kind::needsMode, "--split", "", ""}},
        {{"--shard", "0/2", "-C", "d"}, {Kind::needsMode, "--shard", "", ""}},
        {{"--mode", "1", "--split", "2", "--shard", "0/2"},
         {Kind::cannotCombine, "--split", "--shard", ""}},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(parseOptions(c.args).error, c.expected);
    }
}

}  // namespace
}  // namespace tormil
