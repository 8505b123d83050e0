#include "engine_project.h"

#include <utility>

namespace {
#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif
// The asset folder's name is fixed by the application library's build.
constexpr const char* assetFolderName = "app_assets";
} // namespace

EngineProject projectFromDataFolder(std::vector<std::string> arguments) {
    const std::string data = std::string("data") + separator;
    EngineProject project;
    project.assetsPath = data + assetFolderName;
    project.icuDataPath = data + "icudtl.dat";
    project.aotLibraryPath = data + "app.so";
    project.arguments = std::move(arguments);
    return project;
}

std::vector<std::string> argumentsAfterProgram(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}
