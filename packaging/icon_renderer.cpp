// Renders the application icon in the sizes a desktop looks for, from the one logo picture, so
// that only the logo is kept in the repository.
//
// icon_renderer <logo.png> <output folder> [<file.icns>]
// writes <output folder>/<N>x<N>/apps/tidora.png for each size, and an .icns file where Qt has
// a writer for that format.

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <cstdio>

namespace {

// The logo, cropped to a square and scaled smoothly.
QImage render(const QImage &logo, int size)
{
    const int side = std::min(logo.width(), logo.height());
    const QImage square = logo.copy((logo.width() - side) / 2, (logo.height() - side) / 2, side, side);
    return square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <logo.png> <output folder> [<file.icns>]\n", argv[0]);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir output(QString::fromLocal8Bit(argv[2]));
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!output.mkpath(folder) || !render(logo, size).save(output.filePath(folder + "/tidora.png"))) {
            std::fprintf(stderr, "cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    if (argc > 3) {
        QImageWriter icns(QString::fromLocal8Bit(argv[3]), "icns");
        if (!icns.canWrite() || !icns.write(render(logo, 1024))) {
            std::fprintf(stderr, "cannot write %s: %s\n", argv[3], qPrintable(icns.errorString()));
            return 1;
        }
    }
    return 0;
}
