/*
 * Finds the data and asset folders, reads whole files, replaces files in one step and claims the
 * data folder for one process. In both folder lookups the program's own environment variable comes
 * first, and an empty variable counts as unset. WriteAtomic fills a temporary file and renames it
 * over the target, so a reader finds the old content or the new, not a mix. ClaimDataFolder first
 * tries a write through IsWritableFolder, which lets it tell an unusable folder from one another
 * process has locked.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#ifndef KESTROVA_DEFAULT_ASSET_DIR
#define KESTROVA_DEFAULT_ASSET_DIR "assets"
#endif

namespace fs = std::filesystem;

namespace Files {

fs::path PersistentDataPath() {
  fs::path dir;
  if (const char* own = std::getenv("KESTROVA_DATA_DIR"); own && *own) {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "kestrova";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local" / "share" / "kestrova";
  } else {
    dir = fs::current_path() / "kestrova-data";
  }
  // The error is dropped and nothing is thrown, so the returned folder may not exist; a caller
  // learns of that when it tries to write there.
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path AssetPath() {
  if (const char* own = std::getenv("KESTROVA_ASSET_DIR"); own && *own) return own;
  // An installed game (/usr/games/kestrova) has its assets in /usr/share/games/kestrova; a program in the
  // build tree has none beside it and reads the build's own.
  static const fs::path installed = [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::path();
    // Two steps up from the program: /usr/games/kestrova gives /usr/games, then /usr. The sprites
    // folder must exist below the result, or the build's own assets are used.
    fs::path beside = exe.parent_path().parent_path() / "share" / "games" / "kestrova";
    return fs::is_directory(beside / "sprites", ec) ? beside : fs::path();
  }();
  if (!installed.empty()) return installed;
  return KESTROVA_DEFAULT_ASSET_DIR;
}

std::optional<std::string> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // An empty file gives an empty string, not nullopt: copying no characters only sets the fail bit
  // on out, which is not looked at.
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

namespace {

// Reads errno, so callers that close or unlink first must save it and put it back, or the message
// would name the wrong failure.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool WriteAtomic(const fs::path& path, std::string_view data, std::string* error) {
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::random_device rd;
  // The temporary file sits in the target's folder because rename cannot move a file across file
  // systems.
  fs::path tmp = dir / ("." + path.filename().string() + ".tmp" + std::to_string(rd() & 0xffffff));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(error, "cannot create " + tmp.string());
  const char* p = data.data();
  size_t left = data.size();
  // write may take less than asked: with 10 bytes left and 4 written, p moves on by 4 and the loop
  // runs again for 6.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      errno = saved;
      return Fail(error, "cannot write " + tmp.string());
    }
    p += n;
    left -= size_t(n);
  }
  // Flushed before the rename; otherwise a power cut could leave the final name on a file whose
  // data never reached the disk.
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    return Fail(error, "cannot flush " + tmp.string());
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return Fail(error, "cannot close " + tmp.string());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return Fail(error, "cannot replace " + path.string());
  }
  // The rename itself lives in the folder: flush that too so it survives a power cut.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is no error here, since the target has already been replaced.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool IsWritableFolder(const fs::path& folder) {
  // Tried, not asked: permission bits say nothing for root or for a read-only mount.
  std::random_device rd;
  fs::path probe = folder / (".write-test" + std::to_string(rd() & 0xffffff));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

DataFolderClaim ClaimDataFolder(const fs::path& folder) {
  // Kept open for the life of the process: the lock goes when the process does, however it ends.
  static int held = -1;
  // A later call returns Held whatever folder it names. Without this check a second open of the
  // same lock file would conflict with the process's own lock and report InUse.
  if (held >= 0) return DataFolderClaim::Held;
  if (!IsWritableFolder(folder)) return DataFolderClaim::NotWritable;
  int fd = ::open((folder / "kestrova.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return DataFolderClaim::NotWritable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return DataFolderClaim::InUse;
  }
  held = fd;
  return DataFolderClaim::Held;
}

// Counts depth without recursion, so deep input cannot exhaust the stack here. "[[1]]" passes with
// maxDepth 2 and fails with 1. Only depth is judged: true does not mean the text is well-formed.
bool JsonNestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace Files
