#pragma once

#include "embedder.h"

#include <string>
#include <vector>

using PathString = std::basic_string<VantorPathChar>;

// The engine's start-up properties as the host owns them for its whole run: the files under the
// folder "data" beside the program and the command-line arguments after the program's path.
struct EngineProject {
    PathString assetsPath;
    PathString icuDataPath;
    PathString aotLibraryPath;
    std::string entrypoint; // empty: the application's default entry
    std::vector<std::string> arguments;
};

// Paths relative to the program's folder; the engine resolves them from there.
EngineProject projectFromDataFolder(std::vector<std::string> arguments);

// argv without its first entry (the program's path), in order. Null entries become "".
std::vector<std::string> argumentsAfterProgram(int argc, const char* const* argv);

// The properties pointing into `project`, which must outlive them; `argv` holds the argument
// list. The list is null, not empty, when there are no arguments.
VantorEngineProperties engineProperties(const EngineProject& project,
                                        std::vector<const char*>& argv);
