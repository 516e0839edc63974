#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tormil::testing {

// Bytes as a file opened in the platform's text mode gives them: on Windows
// each CR LF pair becomes LF; elsewhere nothing changes.
std::string fromTextMode(std::string_view bytes);

// The file that a program opening the CP932 name cp932 opens: on Windows,
// whose narrow names are in the ANSI code page (932 on a Japanese system),
// the file named by the name's characters, given as unicode; elsewhere the
// file named by the bytes themselves.
std::filesystem::path systemName(std::string_view cp932, std::wstring_view unicode);

// A fresh empty directory for one test, removed with everything in it when
// the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    // Writes bytes exactly (binary).
    void write(std::string_view name, std::string_view bytes) const;
    // The file's text as the platform's text mode reads it (see
    // fromTextMode), or "<missing>" when there is no such file. The program
    // writes its files in text mode, so this is what it meant to write on
    // every platform.
    std::string read(std::string_view name) const;
    // The file's bytes exactly, or "<missing>" when there is no such file.
    std::string readBytes(std::string_view name) const;
    bool exists(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

// The name of every entry directly in dir, files and folders alike, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& dir);

// The names of the temporary files that replacing outputs leaves beside
// them ("NAME.tormil-..."), anywhere under root.
std::vector<std::string> temporariesIn(const std::filesystem::path& root);

// Every regular file under root, by its name relative to root with '/'
// between folders, with its bytes exactly.
using Files = std::map<std::string, std::string>;
Files filesIn(const std::filesystem::path& root);

}  // namespace tormil::testing
