// Runs the clean-up of what interrupted installs and moves left beside an app folder, as the app does at
// start-up, in a process of its own: the tests start it as another user than the one who owns the files.
//   velmora_leftovers_probe <app folder> <before, seconds since the epoch>
#include "platform/AppBundle.hpp"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "velmora_leftovers_probe: two arguments\n");
        return 2;
    }
    velmora::AppBundle::removeLeftovers(args[1], args[2].toLongLong());
    return 0;
}
