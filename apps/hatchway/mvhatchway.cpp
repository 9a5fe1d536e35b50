// mvhatchway: the installer's call of the hook library from the command line.
//
//   mvhatchway <installation folder> [<support folder>]
//
// Loads libhatchway.so from its own folder, hands it the folders and runs CopyMVFiles. Exit code
// 0 when the template data went into place, 1 when the library failed, 2 on a wrong command line
// or a library that cannot be loaded. An installation folder that does not exist or holds none
// of the template data is a failure of the library (exit code 1), and nothing is made.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

using HookFunction = int (*)(void*, void*, const char*);

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  std::string folder(path, static_cast<size_t>(length));
  return folder.substr(0, folder.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: mvhatchway <installation folder> [<support folder>]\n");
    return 2;
  }
  const std::string library = OwnFolder() + "libhatchway.so";
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "mvhatchway: %s\n", ::dlerror());
    return 2;
  }
  auto setInstallDir = reinterpret_cast<HookFunction>(::dlsym(handle, "SetInstallDir"));
  auto setSupportDir = reinterpret_cast<HookFunction>(::dlsym(handle, "SetSupportDir"));
  auto copyFiles = reinterpret_cast<HookFunction>(::dlsym(handle, "CopyMVFiles"));
  if (!setInstallDir || !setSupportDir || !copyFiles) {
    std::fprintf(stderr, "mvhatchway: %s lacks its hooks\n", library.c_str());
    return 2;
  }
  setInstallDir(nullptr, nullptr, argv[1]);
  setSupportDir(nullptr, nullptr, argc > 2 ? argv[2] : "");
  const int result = copyFiles(nullptr, nullptr, "");
  if (result == 2) {
    std::fprintf(stderr, "mvhatchway: %s does not exist or holds none of the template data; nothing was made\n",
                 argv[1]);
  } else if (result != 0) {
    std::fprintf(stderr, "mvhatchway: some template files could not be moved into place\n");
  }
  return result == 0 ? 0 : 1;
}
