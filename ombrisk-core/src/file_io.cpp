/*
 * Offers POSIX file helpers: reading a whole file, and replacing a file atomically.
 * atomic_write_file writes a uniquely named hidden temp file in the same folder, fsyncs it,
 * renames it over the target, then fsyncs the folder. Readers therefore see either the old content
 * or the new. System-call failures become std::error_code values built from errno.
 */
#include "ombrisk/core/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace ombrisk::core {

namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

std::string random_suffix() {
  // Each thread seeds its own generator once.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(10, '0');
  // Ten characters, each drawn from the 36 digits and letters.
  for (auto& c : s) c = digits[rng() % (sizeof digits - 1)];
  return s;
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Partial writes are resumed: if 4096 of 10000 bytes are written, the next call sends the
    // remaining 5904. EINTR is retried.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The folder's own entry must reach the disk too, or a crash can forget the rename.
void sync_folder(const std::filesystem::path& folder) {
  // An empty folder path, meaning a bare file name, stands for the current directory. If the
  // folder cannot be opened, nothing is synced and no error is reported.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string content;
  char buffer[65536];
  for (;;) {
    // Reads in 64 KiB chunks until read returns 0. An empty file yields an empty string, and the
    // descriptor is closed on every path.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::expected<void, std::error_code> atomic_write_file(const std::filesystem::path& path,
                                                       std::string_view bytes) {
  const auto folder = path.parent_path();
  std::filesystem::path temp;
  int fd = -1;
  // Only EEXIST is retried, for 9 tries in all (attempts 0 to 8). Any other error returns at once.
  for (int attempt = 0; fd < 0; ++attempt) {
    // Produces names of the form ".name.json.tmp-" followed by 10 random characters, in the
    // target's own folder so the rename stays within one file system.
    temp = folder / ("." + path.filename().string() + ".tmp-" + random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return std::unexpected(last_error());
  }

  auto written = write_all(fd, bytes);
  // The first error wins: later steps run only while written still holds success.
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  // close always runs, but its error is recorded only if nothing failed before it.
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = std::unexpected(last_error());
  // Any failure, including a failed rename, removes the temp file and leaves the target untouched.
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // Runs only after a successful rename.
  sync_folder(folder);
  return {};
}

}  // namespace ombrisk::core
