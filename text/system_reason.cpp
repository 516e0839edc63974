/*
 * Turns an error number into words in two steps: a switch picks one of the fixed texts by address,
 * and a null pointer from it makes the writer ask strerror instead.
 */
#include "text/system_reason.h"

#include <cerrno>
#include <cstring>

#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {
namespace {

const Text* knownReason(int error) {
    switch (error) {
        case ENOENT:
            return &texts::reasonNoEntry;
        case EACCES:
        case EPERM:
            return &texts::reasonAccess;
        case EISDIR:
            return &texts::reasonIsDirectory;
        case ENOTDIR:
            return &texts::reasonNotDirectory;
#ifdef ELOOP
        case ELOOP:
            return &texts::reasonLoop;
#endif
        case ENAMETOOLONG:
            return &texts::reasonNameTooLong;
        case ENOSPC:
            return &texts::reasonNoSpace;
#ifdef EDQUOT
        case EDQUOT:
            return &texts::reasonQuota;
#endif
        case EROFS:
            return &texts::reasonReadOnly;
        // The per-process and system-wide limits on open files share one wording.
        case EMFILE:
        case ENFILE:
            return &texts::reasonTooManyFiles;
        case EIO:
            return &texts::reasonInputOutput;
        case ENXIO:
            return &texts::reasonNoReader;
        case EPIPE:
            return &texts::reasonPipeClosed;
        case EFBIG:
            return &texts::reasonTooLarge;
        case EBUSY:
            return &texts::reasonBusy;
        case EBADF:
            return &texts::reasonNotOpen;
#ifdef ETXTBSY
        case ETXTBSY:
            return &texts::reasonProgramRunning;
#endif
        // The program's own numbers need cases here because strerror has no words for them; each
        // must differ from every errno value above, or the duplicate case label won't compile.
        case kErrorNulInName:
            return &texts::reasonInvalidName;
        case kErrorNotRegularFile:
            return &texts::reasonNotRegular;
        case kErrorBatchFile:
            return &texts::reasonBatchFile;
        // Caught before the fallback, since strerror(0) typically describes success, which would
        // mislead as a reason.
        case 0:
            return &texts::reasonUnknown;
        default:
            return nullptr;
    }
}

}  // namespace

void writeSystemReason(TextWriter& out, int error) {
    if (const Text* reason = knownReason(error)) {
        out.writeText(*reason);
    } else {
        // The view is used at once, as a later strerror call may overwrite the string.
        out.writeText(std::string_view(std::strerror(error)));
    }
}

}  // namespace tormil
