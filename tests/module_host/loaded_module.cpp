/*
 * Opens a plug-in by path and asks the platform's loader two things about it: where a named export
 * is, and whether an address belongs to its image. The constructor either stores a live handle or
 * throws, so the other methods and the destructor use handle_ without testing it. One half is
 * compiled for Windows, the other for POSIX.
 */
#include "tests/module_host/loaded_module.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#if defined(_WIN32)

LoadedModule::LoadedModule(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")");
  }
  handle_ = module;
}

LoadedModule::~LoadedModule() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* LoadedModule::Symbol(const char* name) const {
  // Through void*: FARPROC is a function type of its own.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool LoadedModule::Contains(const void* address) const {
  HMODULE owner = nullptr;
  // Without the unchanged-refcount flag each successful lookup would take a reference, and the
  // destructor's FreeLibrary would no longer unload the module.
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return address != nullptr && GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) != 0 &&
         owner == static_cast<HMODULE>(handle_);
}

#else

LoadedModule::LoadedModule(const std::string& path) {
  // A path without a slash would be searched for; the module is named by path.
  const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves the functions during the load, so a missing one is reported here and not at
  // its first call.
  handle_ = dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + " (" + dlerror() + ")");
  link_map* map = nullptr;
  // If dlinfo fails, linkMap_ stays null and Contains answers false for every address.
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0) linkMap_ = map;
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

void* LoadedModule::Symbol(const char* name) const { return dlsym(handle_, name); }

bool LoadedModule::Contains(const void* address) const {
  Dl_info info{};
  link_map* owner = nullptr;
  return address != nullptr && linkMap_ != nullptr &&
         dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 && owner == linkMap_;
}

#endif
