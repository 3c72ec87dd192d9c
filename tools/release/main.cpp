#include "ReleaseBuilder.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Makes a signed release of a build tree, or a new signing key.
//   velmora-release --build build/release --out dist --version 1.2 --url https://…/Velmora-1.2.tar.xz
//                   --key ~/velmora-release.pem --feed site/updates.json
//   velmora-release --new-key ~/velmora-release.pem     (prints the public key for VELMORA_UPDATE_PUBLIC_KEY)
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Packs Velmora.app as a signed .tar.xz and writes its update feed entry."));
    parser.addHelpOption();
    const QCommandLineOption build(QStringLiteral("build"), QStringLiteral("Build tree to install as Velmora.app."),
                                   QStringLiteral("dir"));
    const QCommandLineOption folder(QStringLiteral("app"),
                                    QStringLiteral("An existing Velmora.app folder to pack instead."),
                                    QStringLiteral("dir"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("dir"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Release version."),
                                     QStringLiteral("text"));
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("Published address of the archive."),
                                 QStringLiteral("url"));
    const QCommandLineOption notes(QStringLiteral("notes"), QStringLiteral("Release notes."), QStringLiteral("text"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Ed25519 private key (PEM)."),
                                 QStringLiteral("file"));
    const QCommandLineOption feed(QStringLiteral("feed"),
                                  QStringLiteral("updates.json to write the \"linux\" entry into."),
                                  QStringLiteral("file"));
    const QCommandLineOption newKey(QStringLiteral("new-key"),
                                    QStringLiteral("Write a new private key and print its public key."),
                                    QStringLiteral("file"));
    parser.addOptions({build, folder, out, version, url, notes, key, feed, newKey});
    parser.process(app);

    QString error;
    if (parser.isSet(newKey)) {
        const QString publicKey = velmora::release::newKey(parser.value(newKey), &error);
        if (publicKey.isEmpty()) {
            std::fprintf(stderr, "velmora-release: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s\n", qPrintable(publicKey));
        return 0;
    }
    if (parser.isSet(build) == parser.isSet(folder)) {
        std::fprintf(stderr, "velmora-release: give either --build or --app\n");
        return 2;
    }
    velmora::ReleaseOptions options;
    options.buildDir = parser.value(build);
    options.appFolder = parser.value(folder);
    options.outDir = parser.value(out);
    options.version = parser.value(version);
    options.url = parser.value(url);
    options.notes = parser.value(notes);
    options.privateKey = parser.value(key);
    options.feed = parser.value(feed);
    const velmora::ReleaseResult result = velmora::makeRelease(options);
    if (!result.ok) {
        std::fprintf(stderr, "velmora-release: %s\n", qPrintable(result.error));
        return 1;
    }
    std::printf("%s\n", qPrintable(result.archive));
    return 0;
}
