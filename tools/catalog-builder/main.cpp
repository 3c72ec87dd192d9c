#include "CatalogBuilder.hpp"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

// Builds the resource bundle and the catalog host tree from the catalog sources; a failure stops the build.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders the catalog art and writes the resource bundle and the catalog host tree."));
    parser.addHelpOption();
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Catalog source folder."),
                                    QStringLiteral("dir"));
    const QCommandLineOption bundle(QStringLiteral("bundle"), QStringLiteral("Resource bundle to write."),
                                    QStringLiteral("dir"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Catalog host tree to write."),
                                  QStringLiteral("dir"));
    const QCommandLineOption cords(QStringLiteral("cord-folder"), QStringLiteral("Remote folder of bead pictures."),
                                   QStringLiteral("name"), QStringLiteral("cords"));
    const QCommandLineOption sounds(QStringLiteral("sound-folder"), QStringLiteral("Remote folder of sounds."),
                                    QStringLiteral("name"), QStringLiteral("sounds"));
    const QCommandLineOption sheet(QStringLiteral("contact-sheet"),
                                   QStringLiteral("PNG of every picture to write, for review."),
                                   QStringLiteral("file"));
    parser.addOptions({source, bundle, host, cords, sounds, sheet});
    parser.process(app);
    if (!parser.isSet(source) || !parser.isSet(bundle) || !parser.isSet(host)) {
        std::fprintf(stderr, "velmora-catalog-builder: --source, --bundle and --host are required\n");
        return 2;
    }

    velmora::CatalogBuildOptions options;
    options.sourceDir = parser.value(source);
    options.bundleDir = parser.value(bundle);
    options.hostDir = parser.value(host);
    options.cordFolder = parser.value(cords);
    options.soundFolder = parser.value(sounds);
    options.contactSheet = parser.value(sheet);

    const velmora::CatalogBuildResult result = velmora::CatalogBuilder(options).build();
    for (const QString& warning : result.warnings)
        std::fprintf(stderr, "velmora-catalog-builder: warning: %s\n", qPrintable(warning));
    if (!result.ok) {
        std::fprintf(stderr, "velmora-catalog-builder: error: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}
