#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tormil {

// Replacing a file whole or not at all: its new bytes go to a temporary file
// beside it, created for this alone, which is renamed over it once complete
// (rename on POSIX systems, MoveFileEx on Windows, both of which replace the
// destination in one step). Until then the file keeps its previous version,
// whatever happens to the program.
//
// The temporary file is named after the destination with ".tormil-" and a
// unique ending appended, in the same directory, so that the rename stays
// on one file system. A destination that is a symbolic link has its target
// replaced (the link stays).
struct Replacement {
    std::string destination;  // the file renamed over (a symbolic link's target)
    std::string temporary;    // empty until created
};

// True when name is replaced that way: it does not exist yet, or it is a
// regular file (or a symbolic link to one). A device, a FIFO or anything
// else is written to directly, as replacing it would be wrong.
bool replaceable(const std::string& name);

// How the bytes are written: in the platform's text mode (every '\n' a CR LF
// on Windows), as every report, log and data file is, or as they are.
enum class WriteMode { text, binary };

// True when a temporary file can be made beside name: the directory it
// would go in (that of a symbolic link's target) grants writing to this
// process. Where it does not, a job in its turn writes the file in place (see
// job/output_sink.h), which a job run ahead of its turn may not; such a job
// must wait for its turn. Always true on Windows, where a directory's
// read-only attribute does not keep files from being made in it.
bool replacementPossible(const std::string& name);

// Creates the temporary file for name (exclusively, so no other file is
// ever opened by mistake) and opens it for writing in mode. Returns the open
// file, or null with error set (errno).
std::FILE* createReplacement(const std::string& name, Replacement& replacement, int& error,
                             WriteMode mode = WriteMode::text);

// Renames the complete, closed temporary file over the destination, after
// its bytes have been flushed to the disk (fsync). The temporary has the
// destination's permission bits where the destination existed. False, with
// error set and the temporary removed, when that fails.
bool completeReplacement(Replacement& replacement, int& error);

// Removes the temporary file, if there is one: the destination keeps its
// previous version.
void abandonReplacement(Replacement& replacement);

// Replaces name whole with bytes, all the above in one: 0, or the error
// number (errno) of what failed, with name as it was and no temporary file
// left.
int replaceWhole(const std::string& name, std::string_view bytes, WriteMode mode);

}  // namespace tormil
