#include "StaticFileServer.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

// Serves a catalog host tree on 127.0.0.1 for local runs and tests.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the files of one folder on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Folder to serve."), QStringLiteral("dir"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0 picks a free one)."),
                                  QStringLiteral("port"), QStringLiteral("8765"));
    parser.addOptions({root, port});
    parser.process(app);

    const QString folder = parser.value(root);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "velmora-catalog-host: --root must name a folder\n");
        return 2;
    }
    bool ok = false;
    const uint number = parser.value(port).toUInt(&ok);
    if (!ok || number > 65535) {
        std::fprintf(stderr, "velmora-catalog-host: --port must be 0...65535\n");
        return 2;
    }

    velmora::StaticFileServer server(folder);
    if (!server.start(quint16(number))) {
        std::fprintf(stderr, "velmora-catalog-host: cannot listen on 127.0.0.1:%u: %s\n", number,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf("Serving %s on http://127.0.0.1:%u/\n", qPrintable(QFileInfo(folder).absoluteFilePath()),
                unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
