#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tormil {

// A name as a job record shows it is not always the bytes the file system
// stores: the record shows a CP932 name converted to UTF-8 and a control
// byte as \xHH, as the console does. These are the spellings to try, in
// order: the name as shown, then with its \xHH escapes undone, then that in
// CP932 (as a Windows machine stores it) when every character has a CP932
// code; each once. Where several CP932 codes give one character (the NEC and
// IBM duplicates), the lowest is taken.
class StoredNames {
  public:
    StoredNames();
    ~StoredNames();
    StoredNames(const StoredNames&) = delete;
    StoredNames& operator=(const StoredNames&) = delete;

    std::vector<std::string> of(const std::string& shown) const;

  private:
    class Cp932Encoder;
    std::unique_ptr<Cp932Encoder> cp932_;
};

// name in directory: name itself when it is absolute or directory is empty
// or ".", and directory/name otherwise.
std::string joinName(const std::string& directory, const std::string& name);

}  // namespace tormil
