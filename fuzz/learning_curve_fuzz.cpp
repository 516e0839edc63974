// The learning-curve picture of an arbitrary log, under an arbitrary title
// and cut-off: always a well-formed UTF-8 XML document of bounded size.
//
// Input: the title, a NUL byte, the cut-off as text, a NUL byte, the
// learning-status log.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plot/learning_curve.h"
#include "fuzz/fuzz_support.h"
#include "text/cp932.h"

using namespace tormil;
using tormil::fuzz::require;

namespace {

bool nameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == ':';
}

// Checks character data (text or an attribute value, up to `end`): every
// character is one XML allows, and every '&' starts an entity.
void requireCharacterData(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (s[i] == '&') {
            const std::size_t semicolon = s.find(';', i);
            require(semicolon != std::string_view::npos, "an entity ends");
            const std::string_view entity = s.substr(i, semicolon - i + 1);
            require(entity == "&amp;" || entity == "&lt;" || entity == "&gt;" ||
                        entity == "&quot;" || entity == "&apos;",
                    "every '&' starts an entity");
            i = semicolon + 1;
            continue;
        }
        require(s[i] != '<', "no '<' in character data");
        require(b >= 0x20 || s[i] == '\n' || s[i] == '\t' || s[i] == '\r',
                "no control character");
        const std::size_t length = utf8SequenceLength(s.substr(i));
        require(length > 0, "character data is UTF-8");
        const std::string_view sequence = s.substr(i, length);
        require(sequence != "\xef\xbf\xbe" && sequence != "\xef\xbf\xbf",
                "no U+FFFE or U+FFFF");
        i += length;
    }
}

// A small well-formedness check: the declaration, then one root element
// whose start and end tags match, attributes quoted and unique, character
// data as above; nothing after the root but a line break.
void requireWellFormed(const std::string& svg) {
    const std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    require(svg.compare(0, declaration.size(), declaration) == 0, "the UTF-8 declaration");
    require(validUtf8(svg), "the document is UTF-8");
    std::vector<std::string_view> open;
    std::size_t i = declaration.size();
    bool rootSeen = false;
    while (i < svg.size()) {
        if (svg[i] != '<') {
            const std::size_t next = std::min(svg.find('<', i), svg.size());
            require(!open.empty() || svg.find_first_not_of('\n', i) >= next,
                    "only line breaks outside the root");
            requireCharacterData(std::string_view(svg).substr(i, next - i));
            i = next;
            continue;
        }
        ++i;
        const bool endTag = i < svg.size() && svg[i] == '/';
        if (endTag) {
            ++i;
        }
        const std::size_t nameBegin = i;
        require(i < svg.size() && nameStart(svg[i]), "a tag has a name");
        while (i < svg.size() && nameChar(svg[i])) {
            ++i;
        }
        const std::string_view name = std::string_view(svg).substr(nameBegin, i - nameBegin);
        if (endTag) {
            require(i < svg.size() && svg[i] == '>', "an end tag ends");
            require(!open.empty() && open.back() == name, "end tags match start tags");
            open.pop_back();
            ++i;
            continue;
        }
        require(!open.empty() || !rootSeen, "one root element");
        std::vector<std::string_view> attributes;
        while (i < svg.size() && svg[i] == ' ') {
            ++i;
            const std::size_t attributeBegin = i;
            require(i < svg.size() && nameStart(svg[i]), "an attribute has a name");
            while (i < svg.size() && nameChar(svg[i])) {
                ++i;
            }
            const std::string_view attribute =
                std::string_view(svg).substr(attributeBegin, i - attributeBegin);
            for (std::string_view other : attributes) {
                require(other != attribute, "attributes are unique");
            }
            attributes.push_back(attribute);
            require(svg.compare(i, 2, "=\"") == 0, "an attribute value is quoted");
            i += 2;
            const std::size_t valueEnd = svg.find('"', i);
            require(valueEnd != std::string::npos, "an attribute value ends");
            requireCharacterData(std::string_view(svg).substr(i, valueEnd - i));
            i = valueEnd + 1;
        }
        if (svg.compare(i, 2, "/>") == 0) {
            i += 2;
        } else {
            require(i < svg.size() && svg[i] == '>', "a start tag ends");
            ++i;
            open.push_back(name);
        }
        rootSeen = true;
    }
    require(rootSeen && open.empty(), "every element is closed");
    require(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
            "the document ends with its svg element");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitParts(data, size, 3);
    const std::string title(parts[0]);
    double cutoff = 0.0;
    std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), cutoff);
    fuzz::writeFile("log.txt", parts[2]);

    LogSummary summary;
    CurveFailure failure;
    require(summariseLog("log.txt", summary, failure), "a log that is a regular file is read");
    const std::string svg = learningCurveSvg(summary, title, cutoff);
    require(svg == learningCurveSvg(summariseLogText(parts[2]), title, cutoff),
            "the file gives the picture of its bytes");
    requireWellFormed(svg);

    // The title shows as it is when it is plain text.
    bool plain = !title.empty();
    for (const char c : title) {
        plain = plain && c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&';
    }
    require(!plain || svg.find(">" + title + "</text>") != std::string::npos,
            "a plain title is shown");
    const std::string count =
        std::to_string(summary.lines) + (summary.lines == 1 ? " step logged" : " steps logged");
    require(svg.find(">" + count) != std::string::npos, "the subtitle counts the lines");
    // Four points per pixel column at most, whatever the log's length; a
    // title byte takes at most five bytes (&amp;).
    require(svg.size() < 200000 + 5 * title.size(), "the picture stays small");

    require(writeLearningCurve("log.txt", title, cutoff, failure), "the picture is written");
    require(fuzz::readFile(learningCurveFileName("log.txt")) == svg,
            "the written picture is the one computed");
    return 0;
}
