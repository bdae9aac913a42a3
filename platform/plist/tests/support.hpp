// Files, temporary folders and python3 for the plist tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/plist/value.hpp"

namespace platform::plist::testing {

// Creates a fresh folder under the system temporary directory: mkdtemp fills in the trailing X's
// of the pattern in place. If it fails, path_ stays empty and the destructor removes nothing;
// otherwise the whole tree is removed, with errors swallowed through the error_code.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plist-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields empty Data rather than an
// error.
inline Data read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Accepts any container with data() and size(), such as Data or std::string; an existing file is
// truncated and overwritten.
template <class Bytes>
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool have_python() {
  // The static makes the probe run once per process; it needs both a python3 on the PATH and a
  // successful import of plistlib.
  static const bool found = std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0;
  return found;
}

// Runs golden.py with the command on the folder; the exit status, output into log.
inline int run_golden(const std::string& command, const std::filesystem::path& folder, std::string& log) {
  // MORVANTEL_SOURCE_DIR must be defined when compiling. The script's stdout and stderr go to
  // folder/<command>.log, which is read back into log, so folder must already exist. The value
  // returned is std::system's raw result, so callers should compare it with 0.
  std::filesystem::path script = std::filesystem::path(MORVANTEL_SOURCE_DIR) / "platform/plist/tests/golden.py";
  std::filesystem::path out = folder / (command + ".log");
  std::string line =
      "python3 '" + script.string() + "' " + command + " '" + folder.string() + "' >'" + out.string() + "' 2>&1";
  int status = std::system(line.c_str());
  Data text = read_file(out);
  log.assign(text.begin(), text.end());
  return status;
}

inline Data bytes_of(std::string_view s) { return Data(s.begin(), s.end()); }

}  // namespace platform::plist::testing
