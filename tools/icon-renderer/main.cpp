/*
 * Draws one SVG at several pixel sizes into an icon theme's folder layout. The SVG is loaded once
 * and rendered anew for each size, so small icons are not scaled-down copies of larger ones. Sizes
 * are handled in argument order, and the first bad size or failed write ends the run, leaving the
 * files already written in place.
 */
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders the app's SVG icon as square PNGs for the icon theme's fixed sizes:
// velmora-icon-renderer ICON.svg OUT_DIR SIZE... writes OUT_DIR/<SIZE>x<SIZE>/apps/<name>.png.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: velmora-icon-renderer ICON.svg OUT_DIR SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "velmora-icon-renderer: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    // Cuts off just the last suffix: "a.b.svg" gives "a.b".
    const QString name = QFileInfo(args[1]).completeBaseName();
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "velmora-icon-renderer: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        // Both "%2" marks take the size: 48 gives "OUT_DIR/48x48/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "velmora-icon-renderer: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
