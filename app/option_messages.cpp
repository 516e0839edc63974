/*
 * Words each refusal of a command line as a prefix, a fixed opening, the offending name and a
 * fixed ending, then flushes the writer. The kind of an OptionError picks the ending and decides
 * whether error.value and error.allowed are read, so whoever builds an error must fill them for
 * those kinds.
 */
#include "app/option_messages.h"

#include "text/system_reason.h"
#include "text/texts.h"

namespace tormil {
namespace {

constexpr std::string_view kPrefix = "tormil: ";

}  // namespace

void reportOptionError(TextWriter& err, const OptionError& error) {
    using Kind = OptionError::Kind;
    err.writeText(kPrefix);
    err.writeText(error.kind == Kind::notAnOption ? texts::argumentOpen : texts::optionOpen);
    err.writeName(error.argument);
    switch (error.kind) {
        // main reports only when an error is set, so none has no wording of its own.
        case Kind::none:
        case Kind::notAnOption:
            err.writeText(texts::argumentNotOption);
            break;
        case Kind::unknownOption:
            err.writeText(texts::optionUnknown);
            break;
        case Kind::takesNoValue:
            err.writeText(texts::optionTakesNoValue);
            break;
        case Kind::needsValue:
            err.writeText(texts::optionNeedsValue);
            break;
        // For --mode=3 the value is "3" and the allowed list reads "1, 2, train, evaluate".
        case Kind::notAWord:
            err.writeText(texts::optionValueOpen);
            err.writeName(error.value);
            err.writeText(texts::optionNotWord);
            err.writeText(error.allowed);
            err.writeText(texts::reasonClose);
            break;
        case Kind::notACount:
            err.writeText(texts::optionValueOpen);
            err.writeName(error.value);
            err.writeText(texts::optionNotCount);
            break;
        case Kind::notAShard:
            err.writeText(texts::optionValueOpen);
            err.writeName(error.value);
            err.writeText(texts::optionNotShard);
            break;
        // Here value holds the second option's name, not something given as a value: "--split" in
        // argument, "--shard" in value.
        case Kind::cannotCombine:
            err.writeText(texts::optionAnd);
            err.writeName(error.value);
            err.writeText(texts::optionsCannotCombine);
            break;
        case Kind::needsMode:
            err.writeText(texts::optionNeedsMode);
            break;
        case Kind::needsRecord:
            err.writeText(texts::optionNeedsRecord);
            break;
    }
    err.flush();
}

void reportDirectoryRefused(TextWriter& err, std::string_view directory, int error) {
    err.writeText(kPrefix);
    err.writeText(texts::directoryOpen);
    err.writeName(directory);
    err.writeText(texts::directoryRefused);
    // The number comes from enterDirectory in app/main.cpp and is not 0 here.
    writeSystemReason(err, error);
    err.writeText(texts::reasonClose);
    err.flush();
}

}  // namespace tormil
