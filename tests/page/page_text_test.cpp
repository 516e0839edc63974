// Text put into the page: HTML and script-safe JSON.
#include "page/page_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tormil {
namespace {

// Starts from an empty string because appendHtmlText adds to what is already there, so the result
// is exactly the escaped form of s.
std::string html(std::string_view s) {
    std::string out;
    appendHtmlText(out, s);
    return out;
}

// The result includes the enclosing quotes, which appendJsonString writes itself.
std::string json(std::string_view s) {
    std::string out;
    appendJsonString(out, s);
    return out;
}

// The two escapings differ: an apostrophe becomes &#39; in HTML but stays bare in JSON, and a
// backslash is doubled only in JSON. An entity already in the input is escaped again, so a&amp;b
// shows as those very characters.
TEST(PageText, MarkupInANameIsEscapedBothWays) {
    const struct {
        std::string_view in;
        const char* html;
        const char* json;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
         "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"<img src=x onerror=\"a('b')\">", "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;",
         "\"\\u003cimg src=x onerror=\\\"a('b')\\\"\\u003e\""},
        {"a&amp;b", "a&amp;amp;b", "\"a\\u0026amp;b\""},
        {"<!--", "&lt;!--", "\"\\u003c!--\""},
        {"back\\slash", "back\\slash", "\"back\\\\slash\""},
        {"学習\tjob", "学習\tjob", "\"学習\\tjob\""},
        // Line separators end a line in older script parsers.
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "\"a\\u2028b\\u2029\""},
        // Control characters and bytes that are not UTF-8 show as U+FFFD.
        {"\x1b[31m", "\xef\xbf\xbd[31m", "\"\xef\xbf\xbd[31m\""},
        {"\x82\xa0x", "\xef\xbf\xbd\xef\xbf\xbdx", "\"\xef\xbf\xbd\xef\xbf\xbdx\""},
        {"\xc2\x85", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {std::string_view("a\0b", 3), "a\xef\xbf\xbd" "b", "\"a\xef\xbf\xbd" "b\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(html(c.in), c.html) << c.in;
        EXPECT_EQ(json(c.in), c.json) << c.in;
    }
}

// Whatever the bytes, the JSON holds no character that could end its
// script element or open markup, and no raw control character.
TEST(PageText, NoBytesCanBreakOutOfTheScriptElement) {
    // A fixed seed repeats the same bytes on each run with the same C library, so a reported round
    // can be reproduced.
    std::srand(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        // Lengths run from 0 to 23, so empty input is tried too.
        const int length = std::rand() % 24;
        for (int k = 0; k < length; ++k) {
            static constexpr char pool[] = "<>/&\"\\'!-sS\t\n\x1b\x80\xe2\xc2";
            // About one byte in three is arbitrary, NUL included; the rest come from the pool,
            // whose lone UTF-8 lead and continuation bytes make broken sequences frequent. The - 1
            // leaves out the literal's terminating NUL.
            bytes += std::rand() % 3 == 0 ? static_cast<char>(std::rand() % 256)
                                          : pool[std::rand() % (sizeof pool - 1)];
        }
        const std::string out = json(bytes);
        for (const char c : out) {
            // Without the cast, a signed char would make UTF-8 bytes negative: 0xEF would be -17
            // and fail the test against 0x20.
            EXPECT_TRUE(c != '<' && c != '>' && c != '&' &&
                        (static_cast<unsigned char>(c) >= 0x20))
                << "for bytes of round " << round;
        }
        // An ampersand is not checked here, since the HTML escapes themselves begin with one.
        const std::string h = html(bytes);
        EXPECT_EQ(h.find('<'), std::string::npos);
        EXPECT_EQ(h.find('"'), std::string::npos);
    }
}

TEST(PageText, NumbersReadBackAsTheSameDouble) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        const char* text;
    } cases[] = {{0.5, "0.5"},           {0.1, "0.1"},         {0.0009998523441802, "0.0009998523441802"},
                 {1e-5, "1e-05"},         {250000.0, "250000"}, {nan, "\"NaN\""},
                 {inf, "\"Infinity\""},   {-inf, "\"-Infinity\""}};
    for (const auto& c : cases) {
        std::string out;
        appendJsonNumber(out, c.v);
        EXPECT_EQ(out, c.text);
        // The non-finite values are written as quoted strings, from which strtod reads no number,
        // and NaN would not equal itself anyway.
        if (std::isfinite(c.v)) {
            EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.v);
        }
    }
}

}  // namespace
}  // namespace tormil
