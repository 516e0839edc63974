#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "text/console_encoding.h"
#include "text/texts.h"

namespace tormil {

// Buffered text output to a file, to a console stream or to memory.
//
// A writer whose open failed, or whose output could not be written in full,
// has its failed flag set and ignores every later write; failureError() then
// holds the error number (errno) of the first failure, for
// writeSystemReason. Nothing is reported by the writer itself: the caller
// decides whether a failure matters.
//
// Pending output reaches its destination at endLine(), at close(), when the
// buffer fills, and when the writer is destroyed (which closes it).
class TextWriter {
  public:
    // Creates or empties the named file; on failure the writer starts failed.
    // Files are opened in the platform's text mode, so on Windows every "\n"
    // is stored as CR LF. Opening never waits: a FIFO that no one reads
    // fails at once (ENXIO) instead of blocking until a reader comes. A name
    // that holds a NUL byte fails (kErrorNulInName).
    static TextWriter createFile(const std::string& name);
    // Writes to a file that the caller has opened for writing (in text
    // mode); the writer closes it.
    static TextWriter onFile(std::FILE* file);
    // A file writer whose file could not be opened, for the error number
    // given: failed from the start.
    static TextWriter notOpened(int error);
    // Writes to a stream the caller owns (stdout, stderr); never closes it.
    static TextWriter console(std::FILE* stream, Encoding encoding);
    // Collects everything in memory; see contents().
    static TextWriter memory(Encoding encoding = Encoding::cp932);

    TextWriter(TextWriter&&) noexcept;
    TextWriter& operator=(TextWriter&&) noexcept;
    ~TextWriter();

    // One of the program's own texts, in the writer's encoding.
    void writeText(const Text& text);
    // Bytes as they are (tabs, line breaks, names in files).
    void writeText(std::string_view bytes);
    // A name read from a list or job file, shown to a person: on a console
    // (and a memory writer, which stands for one) its control bytes (below
    // 0x20, and 0x7F) are written as \xHH, so that no name can drive the
    // terminal, and on a UTF-8 console a name that is not UTF-8 is converted
    // from CP932, the encoding of the users' job files. A name of kPathLimit
    // bytes or more (see system/path_name.h), which no system opens, shows
    // only its first 32 bytes, then "…". A file writer writes the bytes as
    // they are.
    void writeName(std::string_view name);
    void writeInt(std::int64_t v);
    // The six-significant-digit format of formatReal.
    void writeReal(double v);
    // One row of values as appendRow writes it.
    void writeRow(const double* values, std::size_t count);
    // Writes "\n" and flushes.
    void endLine();
    void flush();
    // Flushes and closes; returns false when the writer has failed at any
    // point. Later writes are ignored.
    bool close();

    // A copy of everything written from keepFromHere() on, up to the next
    // call, as the bytes written: for a caller that must repeat a message
    // elsewhere (a console's failure message on the other console stream).
    // It is kept also when the writer has failed, so that what could not
    // be shown here can still be shown there. Nothing is kept before the
    // first call.
    void keepFromHere();
    std::string_view kept() const { return kept_; }

    bool failed() const { return failed_; }
    int failureError() const { return error_; }
    Encoding encoding() const { return encoding_; }
    // Everything written so far to a memory writer.
    const std::string& contents() const { return buffer_; }

  private:
    enum class Sink { file, stream, memory };
    TextWriter(Sink sink, std::FILE* file, Encoding encoding);
    void put(const char* data, std::size_t size);
    void fail(int error);

    Sink sink_;
    std::FILE* file_;
    Encoding encoding_;
    bool failed_ = false;
    bool closed_ = false;
    int error_ = 0;
    std::string buffer_;
    bool keeping_ = false;
    std::string kept_;
};

}  // namespace tormil
