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
// has its failed flag set and ignores every later write; failureReason() then
// names the system's reason. Nothing is reported by the writer itself: the
// caller decides whether a failure matters.
//
// Pending output reaches its destination at endLine(), at close(), when the
// buffer fills, and when the writer is destroyed (which closes it).
class TextWriter {
  public:
    // Creates or empties the named file; on failure the writer starts failed.
    // Files are opened in the platform's text mode, so on Windows every "\n"
    // is stored as CR LF.
    static TextWriter createFile(const std::string& name);
    // Writes to a stream the caller owns (stdout, stderr); never closes it.
    static TextWriter console(std::FILE* stream, Encoding encoding);
    // Collects everything in memory; see contents().
    static TextWriter memory(Encoding encoding = Encoding::cp932);
    // Collects everything in memory like a file writer's bytes (CP932 texts)
    // and, when closed or destroyed, moves them into *destination, which
    // must outlive the writer. Used to hold a file back until it may be
    // written.
    static TextWriter staged(std::string* destination);

    TextWriter(TextWriter&&) noexcept;
    TextWriter& operator=(TextWriter&&) noexcept;
    ~TextWriter();

    // One of the program's own texts, in the writer's encoding.
    void writeText(const Text& text);
    // Bytes as they are (names read from files, tabs, line breaks).
    void writeText(std::string_view bytes);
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

    bool failed() const { return failed_; }
    const std::string& failureReason() const { return reason_; }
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
    std::string reason_;
    std::string buffer_;
    std::string* destination_ = nullptr;  // staged writers only
};

}  // namespace tormil
