// The SVG writer: numbers, escaping, nesting.
#include "plot/svg_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "text/cp932.h"

namespace tormil {
namespace {

TEST(SvgWriter, NumbersInOneFixedFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {-0.001, "0"},  // rounds to a negative zero
        {1.0, "1"},
        {1.5, "1.5"},
        {-3.14159, "-3.14"},
        {2.675, "2.67"},  // the double just below 2.675, correctly rounded
        {0.125, "0.12"},  // ties to even, as the digits of the double say
        {1e20, "100000000000000000000"},
        {123456.7891, "123456.79"},
        {inf, "0"},
        {-inf, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svgNumber(c.value), c.text) << c.value;
    }
    EXPECT_EQ(svgNumber(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(SvgWriter, ElementsNestAndFinishClosesThem) {
    SvgWriter svg(720, 450.5, {{"font-family", "A, B"}});
    svg.open("g", {{"stroke", "#000"}, {"stroke-width", 1.25}});
    svg.element("line", {{"x1", 1}, {"y1", -2.5}});
    svg.element("text", {{"x", std::int64_t{3000000000}}}, "label");
    svg.open("text");
    svg.text("10");
    svg.element("tspan", {{"dy", -5}}, "2");
    svg.close();
    const std::string document = svg.finish();  // closes g and svg
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"450.5\" "
              "viewBox=\"0 0 720 450.5\" font-family=\"A, B\">\n"
              "<g stroke=\"#000\" stroke-width=\"1.25\"><line x1=\"1\" y1=\"-2.5\"/>\n"
              "<text x=\"3000000000\">label</text>\n"
              "<text>10<tspan dy=\"-5\">2</tspan>\n"
              "</text>\n"
              "</g>\n"
              "</svg>\n");
}

// Whatever the text, the document stays well-formed UTF-8 XML: markup is
// escaped, and what is not UTF-8 or not an XML character becomes U+FFFD.
TEST(SvgWriter, TextAndValuesAreEscapedAndMadeValid) {
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    const struct {
        std::string in;
        std::string asText;
        std::string asValue;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a<b>&\"c\"'", "a&lt;b&gt;&amp;\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;'"},
        {"学習 ü", "学習 ü", "学習 ü"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a\x01z\x7f", "a" + r + "z" + r, "a" + r + "z" + r},
        {"tab\tline\n", "tab" + r + "line" + r, "tab" + r + "line" + r},
        {"\x8a\x77", r + "w", r + "w"},                 // CP932 bytes: one U+FFFD a bad byte
        {"\xe5\xad", r + r, r + r},                     // a sequence cut short
        {"\xed\xa0\x80", r + r + r, r + r + r},         // a surrogate
        {"\xef\xbf\xbe\xef\xbf\xbf", r + r, r + r},     // U+FFFE, U+FFFF
        {"\xc2\x85", r, r},                             // a C1 control
        {"\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},           // no-break space is fine
    };
    for (const auto& c : cases) {
        SvgWriter svg(1, 1);
        svg.element("text", {{"v", c.in}}, c.in);
        const std::string document = svg.finish();
        EXPECT_TRUE(validUtf8(document));
        EXPECT_NE(document.find("<text v=\"" + c.asValue + "\">" + c.asText + "</text>"),
                  std::string::npos)
            << ::testing::PrintToString(c.in) << "\n"
            << document;
    }
}

}  // namespace
}  // namespace tormil
