// The editor's stand-in as a program of its own: it loads a cadenzo.kvx by
// path, as the editor does, checks the table that GetFilterTable returns,
// then filters the generated film clips through the module in every mode and
// at every reduced rate, and prints one line of checksums per output frame
// and per save. The same program runs on Windows (under wine, too) and on
// Linux; the two outputs are equal when the two builds compute the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "abi/records.h"
#include "tests/module_host/clip_runs.h"
#include "tests/module_host/loaded_module.h"
#include "tests/module_host/skewed_stack_calls.h"
#include "tests/module_host/table_check.h"

namespace {

constexpr char kUsage[] =
    "usage: cadenzo_module_host MODULE [OUTPUT]\n"
    "Loads MODULE (a cadenzo.kvx) as the editor does, checks the table that its\n"
    "GetFilterTable returns slot by slot, then filters generated 3:2 film clips\n"
    "through it in every mode and at 30, 24, 12, 20, 15 and 10 frames per second.\n"
    "It writes one line of checksums per output frame and per save to OUTPUT,\n"
    "or to standard output.\n"
    "Exit status: 0 when every check passes, 1 when one fails, 2 when MODULE\n"
    "does not load or OUTPUT cannot be written.\n";

using GetFilterTableFn = FilterTable* (*)();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
#if defined(_WIN32)
  // The same bytes as on Linux: no carriage returns added.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::FILE* out = stdout;
  if (argc == 3) {
    out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "error: cannot write %s: %s\n", argv[2], std::strerror(errno));
      return 2;
    }
  }
  std::unique_ptr<LoadedModule> loaded;
  try {
    loaded = std::make_unique<LoadedModule>(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 2;
  }
  const LoadedModule& module = *loaded;
  try {
    void* entry = module.Symbol("GetFilterTable");
    if (entry == nullptr) {
      std::fprintf(stderr, "error: %s exports no GetFilterTable\n", argv[1]);
      return 1;
    }
    const auto getFilterTable = reinterpret_cast<GetFilterTableFn>(entry);
    FilterTable* table = getFilterTable();
    if (getFilterTable() != table) {
      std::fprintf(stderr, "error: GetFilterTable returns a different table on its second call\n");
      return 1;
    }
    const std::vector<std::string> faults = CheckFilterTable(table, module);
    for (const std::string& fault : faults) std::fprintf(stderr, "error: %s\n", fault.c_str());
    if (!faults.empty()) return 1;
    std::fputs("table: 35 slots as the editor expects\n", out);

    // As in the editor, the callbacks run on a stack aligned to four bytes only.
    if (CanSkewStack()) std::fputs("callbacks entered from stacks 4, 8, 12 and 0 bytes off 16-byte alignment\n", stderr);
    const int clipFaults = RunClips(WithSkewedStackCalls(table), out);
    if (std::fflush(out) != 0 || std::ferror(out) || (out != stdout && std::fclose(out) != 0)) {
      std::fprintf(stderr, "error: cannot write the checksums\n");
      return 2;
    }
    if (clipFaults != 0) {
      std::fprintf(stderr, "error: %d faults found while filtering\n", clipFaults);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
