#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include <malloc.h>

#include <voltaro_routing/error.h>

#include "cli.h"
#include "importer.h"

// gridnav-import INPUT.osm.pbf|.osm [-g|--graph-file OUT.bin] [--format-version N]
//                [--database CONNINFO] [--srtm DIR] [--country CC] [--landmarks K]
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = gridnav_import::parse_cli(args);
  if (const auto* exit = std::get_if<gridnav_import::ParserExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  const auto& options = std::get<gridnav_import::ImportOptions>(parsed);

  // The import holds few large arrays, made and dropped phase by phase. Each one of 4 MB or more
  // gets its own mapping, handed back to the system when freed; by default the threshold rises
  // with the first large block freed, and later arrays below it stay in the heap for good.
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);

  auto progress = gridnav_import::Progress::to_stderr();
  try {
    const auto summary = gridnav_import::run_import(options, progress);
    std::fputs(gridnav_import::format_summary(options, summary).c_str(), stderr);
    return 0;
  } catch (const voltaro_routing::Error& e) {
    progress.interrupt();
    std::fputs(voltaro_routing::error_report(e).c_str(), stderr);
  } catch (const std::exception& e) {
    progress.interrupt();
    std::fprintf(stderr, "Error: %s\n", e.what());
  }
  return 1;
}
