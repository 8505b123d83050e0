// Runs the engine in a process that has no QApplication, to show that the engine makes one from
// the entry arguments and frees it with itself. Usage: engine_probe <app library> [arguments...]

#include "embedder.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::vector<const char*> arguments(argv + 2, argv + argc);
    const VantorEngineProperties properties{"assets",
                                            "icudtl.dat",
                                            argv[1],
                                            nullptr,
                                            static_cast<int>(arguments.size()),
                                            arguments.empty() ? nullptr : arguments.data()};
    VantorEngineRef engine = VantorEngineCreate(&properties);
    if (!engine)
        return 3;
    const QStringList qtArguments = QCoreApplication::arguments().mid(1);
    std::printf("application=%d\n",
                qobject_cast<QApplication*>(QCoreApplication::instance()) ? 1 : 0);
    std::printf("arguments=%s\n", qtArguments.join(QLatin1Char('|')).toUtf8().constData());
    VantorViewControllerRef controller = VantorViewControllerCreate(64, 32, engine);
    if (!controller)
        return 4;
    VantorViewControllerDestroy(controller);
    std::printf("afterDestroy=%d\n", QCoreApplication::instance() ? 1 : 0);
    return 0;
}
