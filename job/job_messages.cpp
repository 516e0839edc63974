#include "job/job_messages.h"

#include "text/system_reason.h"

namespace tormil {
namespace {

// "システムエラー：" and the name of the file it is about, then the rest.
void startError(TextWriter& console, std::string_view name) {
    console.writeText(texts::systemError);
    console.writeName(name);
}

void settingMessage(TextWriter& console, std::string_view jobFile, const Text& setting,
                    const Text& ending) {
    startError(console, jobFile);
    console.writeText(texts::settingOpen);
    console.writeText(setting);
    console.writeText(ending);
    console.flush();
}

void fileMessage(TextWriter& console, std::string_view name, const Text& ending) {
    startError(console, name);
    console.writeText(ending);
    console.flush();
}

}  // namespace

void reportNotOpened(TextWriter& console, std::string_view name, const Text& suffix) {
    fileMessage(console, name, suffix);
}

void explainNotOpened(TextWriter& diagnostics, std::string_view name, int error) {
    diagnostics.writeText(texts::whyNotOpenedOpen);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::whyNotOpenedMiddle);
    writeSystemReason(diagnostics, error);
    diagnostics.endLine();
}

void reportMissingSetting(TextWriter& console, std::string_view jobFile, const Text& setting) {
    settingMessage(console, jobFile, setting, texts::settingMissing);
}

void reportNegativeSetting(TextWriter& console, std::string_view jobFile, const Text& setting) {
    settingMessage(console, jobFile, setting, texts::settingNegative);
}

void reportArraysTooLarge(TextWriter& console, std::string_view jobFile) {
    fileMessage(console, jobFile, texts::arraysTooLarge);
}

void reportNoValue(TextWriter& console, std::string_view name) {
    fileMessage(console, name, texts::noValueRead);
}

void reportNotWritten(TextWriter& console, std::string_view name, int error) {
    startError(console, name);
    console.writeText(texts::notWritten);
    writeSystemReason(console, error);
    console.writeText(texts::reasonClose);
    console.flush();
}

void warnShortFile(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                   std::int64_t found) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::shortFileNeeded);
    diagnostics.writeInt(needed);
    diagnostics.writeText(texts::shortFileFound);
    diagnostics.writeInt(found);
    diagnostics.writeText(texts::shortFileClose);
    diagnostics.flush();
}

}  // namespace tormil
