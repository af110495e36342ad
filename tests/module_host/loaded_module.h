// A plug-in module loaded by path, as the editor loads it: LoadLibrary and
// GetProcAddress on Windows, dlopen and dlsym elsewhere.
#pragma once

#include <string>

class LoadedModule {
 public:
  // Throws std::runtime_error, with the loader's reason, when the file does
  // not load.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  // Whether `address` lies inside this module's image.
  bool Contains(const void* address) const;

 private:
  void* handle_ = nullptr;
  const void* linkMap_ = nullptr;  // POSIX: the loader's record of the file
};
