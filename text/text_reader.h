#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/part_runner.h"

namespace tormil {

class TextWriter;

// Reads white-space-separated tokens from a file, from standard input or from
// bytes in memory.
//
// White space is blank and the bytes 0x09 to 0x0D (so CR is white space);
// bytes from 0x80 up never are. A byte 0x1A ends the input: nothing after it
// is read.
//
// The reader keeps two flags, both clear when it is opened: end (the end of
// the input has been met) and failed. It is good while both are clear. Every
// read first makes the prefix step: if the reader is not good, the failed flag
// is set and the read fails; a console reader flushes its console writer;
// white space is skipped, and meeting the end there sets end and failed. What
// each kind of read then consumes and stores is stated beside it.
//
// Each read returns whether it stored a value into its destination (a failed
// read may still store one, as stated); the flags tell whether it failed.
class TextReader {
  public:
    // Opens the named file in the platform's text mode; when it cannot be
    // opened, or is a directory, the reader starts failed (opened() is false,
    // openError() says why). Opening never waits: a FIFO with no writer
    // opens at once and reads as empty. A name that holds a NUL byte cannot
    // be opened (kErrorNulInName). A file that may keep its reader waiting
    // (a FIFO, a pipe) ends where a stop is requested while it is read (see
    // system/waiting_read.h).
    static TextReader openFile(const std::string& name);
    // Reads a console stream that the caller owns; before each read that
    // starts on a good reader, flushTarget (if given) is flushed so that a
    // prompt is visible. The stream is read a line at a time, and a line of
    // more than 64 KiB in pieces of that size, so that a line that never ends
    // (/dev/zero) holds no more memory than that.
    static TextReader console(std::FILE* stream, TextWriter* flushTarget);
    // Reads a copy of the given bytes.
    static TextReader fromBytes(std::string_view bytes);

    TextReader(TextReader&&) noexcept;
    TextReader& operator=(TextReader&&) noexcept;
    ~TextReader();

    // Integer token: an optional sign; then, after a first digit 0, an x or X
    // makes the token hexadecimal (that 0 no longer counts as a digit) and any
    // other character makes it octal; otherwise decimal. Digits of the base
    // are taken while they fit; the first character that does not fit stays
    // unread. With no digit counted the reader fails, the characters taken
    // are put back, and 0 is stored. Otherwise the value is stored, clamped to
    // [-2147483648, 2147483647] without failing; the whole digit run is taken
    // however long it is.
    bool readInt(std::int32_t& value);

    // Real token: characters are taken while they fit (a sign first or right
    // after the exponent mark while no exponent digit has been taken; one
    // point before any exponent mark; one exponent mark e or E; digits), at
    // most 28 of them. An exponent mark with no exponent digit gives back its
    // last character (the mark or the last sign after it), clearing the end
    // flag if the token had met the end. The reader fails when the token holds
    // no mantissa digit or 28 characters. A token of at least one character
    // stores the correctly rounded value of its longest leading decimal number
    // (overflow gives an infinity of its sign, underflow 0), or 0 when no
    // leading part forms a number; an empty token stores nothing.
    bool readReal(double& value);

    // Name token: every byte up to the next white space or the end. It is
    // stored whole up to kPathLimit bytes (see system/path_name.h); a longer
    // one, which no system opens, is taken whole but stores only its first
    // kPathLimit bytes, so that a name that never ends (a file of NUL bytes)
    // holds no more memory than that.
    bool readName(std::string& value);

    // Bulk access, for a caller that converts many plain numbers at once
    // (data files, on one thread or several). fillWindow tops a good file
    // reader's buffer up to kWindow unread bytes, or to the end of the file,
    // once no more than an eighth of that is left unread (other readers hold what
    // they hold); where parallel has several parts,
    // a file that can be read at an offset is read with one positional read
    // per part. buffered() is the unread bytes now in the buffer, with no
    // prefix step and no reading; it stays valid until a read goes past its
    // end. skip(n) takes n of them as read; the caller must have converted
    // them by the token rules (see plainNumber), so that what follows is read
    // as if the reads had taken them. After fillWindow, the kPadding bytes
    // after buffered() can be read too (they hold zeros and belong to no
    // token), so that a caller may look at a whole block of bytes wherever
    // the window ends. A regular file's buffer is sized to what is left of
    // the file, so that reading a small one costs no more than its bytes.
    static constexpr std::size_t kWindow = std::size_t{1} << 21;
    static constexpr std::size_t kPadding = 64;
    void fillWindow(const PartRunner& parallel);
    std::string_view buffered() const;
    void skip(std::size_t n);

    // The bytes after the reading position, for a caller that looks at how
    // the input is laid out before reading it (a data file's first lines):
    // what buffered() holds, after one read from the source when it holds
    // nothing (a file's next 64 KiB, a console's next line). Takes nothing
    // and changes no flag; valid until the next read.
    std::string_view lookAhead();

    // Console helpers for the menu. discardLine() drops everything up to and
    // including the next line break (or to the end) and clears the failed
    // flag unless the end has been met. readChar() returns the next byte, or
    // -1 at the end; it ignores the flags.
    void discardLine();
    int readChar();

    // The token the last read started, for a caller that must tell whether
    // each read took a whole token (a job file's settings) and quote the
    // token when one did not. A read that gets past its prefix step starts a
    // token at the byte where white space ended; the token is every byte from
    // there to the next white space or the end, whatever the read took of it.
    // A read that fails in its prefix step starts none, and so do readChar,
    // discardLine and skip.
    struct Token {
        bool started = false;  // the last read started a token
        // The read took the token to its end: the byte after what it took is
        // white space, or the input ends there. False when it stopped inside
        // ("2e3" as an integer stops at "e", "08" after the 0) or took
        // nothing ("abc" as an integer puts it back).
        bool whole = true;
        std::string head;     // the token's first bytes, at most kTokenHead
        bool longer = false;  // the token has more bytes than head
        // Where the token starts: the number of bytes before it in the input
        // as the reader takes it (in text mode on Windows, where CR LF is one
        // byte "\n"), counted from 0; -1 when no token was started. Only
        // this offset is kept as the reader goes: a caller that must say
        // which line and column it is works them out from it (see
        // text/text_position.h), so that reading pays nothing for them.
        std::int64_t offset = -1;
    };
    static constexpr std::size_t kTokenHead = 32;
    // Tells about the token the last read started. It may read ahead in the
    // input (a console reader may then wait for the next line), at most
    // kTokenHead + 1 bytes past the token's start or one byte past what the
    // read took, whichever is further; it changes neither the flags nor what
    // later reads take.
    Token lastToken();

    bool good() const { return !end_ && !failed_; }
    bool endFlag() const { return end_; }
    bool failedFlag() const { return failed_; }
    // False when the file could not be opened; then openError() holds the
    // error number (errno, or kErrorNulInName), for writeSystemReason.
    bool opened() const { return opened_; }
    int openError() const { return openError_; }

  private:
    enum class Source { file, console, memory };
    TextReader(Source source, std::FILE* file);

    // Byte access with refill. peek() returns -1 at the end.
    int peek();
    // Makes at least n bytes available after pos_ unless the input ends or
    // a white-space byte is available first; returns how many are.
    std::size_t ensure(std::size_t n);
    bool refill();
    // Reads up to want bytes of a file source into the buffer after size_,
    // returning how many came.
    std::size_t readFile(std::size_t want);
    // Takes got bytes just read in after size_: up to a 0x1A byte, which ends
    // the source as its end does; no bytes at all end it too.
    void takeRead(std::size_t got);
    // Moves what must stay in the buffer (a few bytes before the position,
    // for put-back, and the unread rest) to its start, so that what is read
    // next lands on a cache line, and makes room for bytes more after it.
    void makeRoom(std::size_t bytes);
    // Grows the buffer to hold at least bytes, keeping its first size_.
    void reserve(std::size_t bytes);
#ifndef _WIN32
    // Reads up to want bytes of a file into the buffer after size_ with one
    // positional read per part of parallel (each also takes the page faults
    // of its stretch), moves the stream past them and returns how many
    // arrived in one piece; 0, and nothing moved, where the stream cannot be
    // read at an offset. Windows reads files in text mode, so there it is not
    // used.
    std::size_t readAtOnce(const PartRunner& parallel, std::size_t want);
#endif
    bool prefix();
    bool fastReal(double& value);

    Source source_;
    std::FILE* file_;
    TextWriter* flushTarget_ = nullptr;
    bool opened_ = true;
    int openError_ = 0;
    bool exhausted_ = false;  // the source has nothing more (end or 0x1A)
    std::int64_t fileSize_ = -1;  // a regular file's size when opened, else -1
    bool waits_ = false;      // a file source that may keep its reader waiting
    bool end_ = false;
    bool failed_ = false;
    // Bytes are only read after the source has put them there, so growing
    // the buffer leaves them unset: zeroing a window's megabytes would cost
    // more than converting a small file.
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    // Offset in the source of buffer_[0] (negative while the first bytes sit
    // after an alignment gap), so that a token's start is known however the
    // buffer has moved since.
    std::int64_t base_ = 0;
    // Offset in the source of the last read's token, or -1 when it started
    // none. A long token's start may be dropped from the buffer while the
    // read goes on (only kKeep bytes before the position are kept), so its
    // first kTokenHead bytes are saved when that happens.
    std::int64_t tokenStart_ = -1;
    bool headSaved_ = false;
    char savedHead_[kTokenHead] = {};
};

}  // namespace tormil
