/*
 * Prepares what the engine starts with in two stages. Arguments and the data folder's paths first
 * become strings owned by an EngineProject; engineProperties then fills the embedder's struct with
 * plain pointers into them. The second stage copies no text, so the project and the argument list
 * must stay unchanged while the struct is in use.
 */
#include "engine_project.h"

#include <utility>

namespace {
#ifdef _WIN32
#define VANTOR_PATH(text) L##text
#else
#define VANTOR_PATH(text) text
#endif
// The asset folder's name is fixed by the application library's build.
constexpr const VantorPathChar* dataFolder = VANTOR_PATH("data");
constexpr const VantorPathChar* assetFolderName = VANTOR_PATH("app_assets");
#ifdef _WIN32
constexpr VantorPathChar separator = L'\\';
#else
constexpr VantorPathChar separator = '/';
#endif
} // namespace

EngineProject projectFromDataFolder(std::vector<std::string> arguments) {
    const PathString data = PathString(dataFolder) + separator;
    EngineProject project;
    project.assetsPath = data + assetFolderName;
    project.icuDataPath = data + VANTOR_PATH("icudtl.dat");
    project.aotLibraryPath = data + VANTOR_PATH("app.so");
    project.arguments = std::move(arguments);
    return project;
}

std::vector<std::string> argumentsAfterProgram(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Starting at 1 skips the program's path: argc 3 with "host", "a" and null gives "a" and "".
    for (int i = 1; i < argc && argv; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

VantorEngineProperties engineProperties(const EngineProject& project,
                                        std::vector<const char*>& argv) {
    // A list that was used before must not pass on its old pointers.
    argv.clear();
    for (const std::string& argument : project.arguments)
        argv.push_back(argument.c_str());
    return VantorEngineProperties{
        project.assetsPath.c_str(),     project.icuDataPath.c_str(),
        project.aotLibraryPath.c_str(), project.entrypoint.c_str(),
        static_cast<int>(argv.size()),  argv.empty() ? nullptr : argv.data(),
    };
}
