#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "system/file_calls.h"
#include "system/renamer.h"

namespace tormil {

// Replacing a file whole or not at all: its new bytes go to a temporary file
// beside it, created for this alone, which takes the file's place once
// complete (rename on POSIX systems, MoveFileEx on Windows, both of which
// replace the destination in one step). Until then the file keeps its
// previous version, whatever happens to the program.
//
// What writing the file in place would have kept is kept:
// - its permission bits, its owner and its group, given to the temporary
//   before it takes the file's place;
// - a symbolic link: it stays a link, and its target is replaced.
// Where the system does not let the owner or the group be given (only the
// superuser may give a file away, and only to groups its owner is in), a
// file system cannot set a file's owner or bits at all (ENOSYS, EOPNOTSUPP:
// fusefat; a temporary that has the destination's bits already is renamed
// all the same) or the system does not let the file be renamed over (a
// directory with the sticky bit, a file of another user), the complete bytes
// are written into the file in place instead, which keeps everything of it.
// Other hard links of a file that is replaced keep its previous version.
//
// On Linux the temporary has no name while it is written (O_TMPFILE), so a
// program killed meanwhile leaves nothing behind. A new file is named
// straight away when it is complete; one that takes an existing file's place
// is named for the instant before it is renamed over the file, and the
// program's renamer (system/renamer.h) is told beforehand, so that it
// finishes the rename should the program be killed in that instant.
// Elsewhere, and on file systems without unnamed files, the temporary is
// named from the start: the destination's name, cut where the whole would
// pass the system's limit on a name, with ".tormil-" and ten letters and
// digits appended, in the same directory (so that the rename stays on one
// file system).
//
// How the bytes are written: in the platform's text mode (every '\n' a CR LF
// on Windows), as every report, log and data file is, or as they are.
enum class WriteMode { text, binary };

// A Replacement owns its temporary: one that goes before it is complete
// removes it, and the destination keeps its previous version.
class Replacement {
  public:
    Replacement();
#ifndef _WIN32
    // With the given system calls instead of the real ones (see
    // system/file_calls.h), and no renamer; calls must outlive the
    // replacement.
    explicit Replacement(const FileCalls& calls);
    // The same, with renamer told of each rename over an existing file; it
    // must outlive the replacement. Replacement() takes the real calls and
    // the program's renamer, if it has one.
    Replacement(const FileCalls& calls, Renamer& renamer);
#endif
    ~Replacement();
    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts replacing name: opens a temporary for writing, and returns it
    // as a stream of the caller's, to be closed by the caller (which must
    // check that closing it succeeded) before flush(). Returns null, with
    // error set (errno), when
    // - the destination exists but this process could not open it for
    //   writing (its permission bits, an immutable file, a read-only file
    //   system), as the shell's ">" would refuse it;
    // - no file can be made beside it (a directory that refuses new files,
    //   EACCES or EPERM): then inPlaceInstead() says whether the
    //   destination exists and may be written in place;
    // - anything else fails.
    std::FILE* create(const std::string& name, int& error, WriteMode mode = WriteMode::text);

    // After the caller has closed the stream: the temporary's bytes reach
    // the disk (fsync). False, with error set, when they do not; the
    // replacement is then to be abandoned.
    bool flush(int& error);

    // Puts the flushed temporary in the destination's place, with the
    // destination's permission bits, owner and group (or writes its bytes
    // into the destination in place where those cannot be given, see
    // above), then flushes the directory, so that the new name is on the
    // disk too. False, with error set and the temporary removed, when any
    // of it fails; the destination then keeps its previous version, unless
    // it was being written in place or only the directory's flush failed.
    bool complete(int& error);

    // Removes the temporary, if there is one: the destination keeps its
    // previous version.
    void abandon();

    // The file replaced (a symbolic link's target), once create() has run.
    const std::string& destination() const { return destination_; }
    bool inPlaceInstead() const { return inPlaceInstead_; }

  private:
    void moveFrom(Replacement& other) noexcept;

    std::string destination_;
    std::string temporary_;  // its name while it has one (POSIX: in the directory)
    bool inPlaceInstead_ = false;
    bool open_ = false;  // a temporary exists, named or not
#ifndef _WIN32
    bool completeInPlace(int& error);
    // Gives the temporary the destination's bits; see bitsUnkept_.
    bool giveBits(int& error);
    bool giveName(int& error, bool& inPlace);
    // Tells the renamer that the rename begun is over.
    void endBegun();

    const FileCalls* calls_;
    Renamer* renamer_ = nullptr;  // none: nothing is finished after a kill
    std::uint64_t begun_ = 0;     // the rename the renamer was told of
    int descriptor_ = -1;  // the temporary, open from its creation to its end
    int directory_ = -1;   // the directory of both
    std::string leaf_;     // the destination's name in it
    bool existed_ = false;
    // The file system cannot set the temporary's bits, and they are not the
    // destination's: its bytes go into the destination in place.
    bool bitsUnkept_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
#endif
};

// True when name is replaced that way: it does not exist yet, or it is a
// regular file (or a symbolic link to one). A device, a FIFO or anything
// else is written to directly, as replacing it would be wrong.
bool replaceable(const std::string& name);

// True when a temporary file can be made beside name: the directory it
// would go in (that of a symbolic link's target) grants writing to this
// process. Where it does not, a job in its turn writes the file in place (see
// job/output_sink.h), which a job run ahead of its turn may not; such a job
// must wait for its turn. Always true on Windows, where a directory's
// read-only attribute does not keep files from being made in it.
bool replacementPossible(const std::string& name);

// Replaces name whole with bytes, all the above in one, writing it in place
// where no file can be made beside it: 0, or the error number (errno) of
// what failed, with name as it was and no temporary file left.
int replaceWhole(const std::string& name, std::string_view bytes, WriteMode mode);

// The name of a temporary beside a file named leaf: leaf, cut to leave room
// for suffix within limit bytes (and never inside a double-byte character
// of the ANSI code page on Windows), then suffix.
std::string temporaryLeaf(const std::string& leaf, const std::string& suffix,
                          std::size_t limit);

}  // namespace tormil
