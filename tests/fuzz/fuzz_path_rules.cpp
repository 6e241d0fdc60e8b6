// Feeds the path rules, and the codec that carries file names into them, with any bytes: a folder
// listing can hold any name but "/" and NUL, and a chosen folder any path.
#include "fuzz_check.h"
#include "services/files/file_name_codec.h"
#include "services/files/posix_path.h"

namespace {

void checkPath(const QString &path)
{
    const QStringView base = PosixPath::baseName(path);
    const QStringView extension = PosixPath::extension(path);
    const QStringView stem = PosixPath::baseNameWithoutExtension(path);
    FUZZ_CHECK(!base.contains(u'/'));
    FUZZ_CHECK(base.endsWith(extension));
    FUZZ_CHECK(stem.toString() + extension.toString() == base);
    // An extension starts with its dot, and a leading dot alone makes none.
    FUZZ_CHECK(extension.isEmpty() || (extension.startsWith(u'.') && !stem.isEmpty()));
    FUZZ_CHECK(!extension.sliced(std::min<qsizetype>(1, extension.size())).contains(u'.'));
    const QStringView directory = PosixPath::directoryPart(path);
    FUZZ_CHECK(!directory.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));

    // Every name decodes to a text that encodes back to the very same bytes, so no two names can
    // ever be taken for one another.
    const QString decoded = FileNameCodec::decode(bytes);
    FUZZ_CHECK(FileNameCodec::encode(decoded) == bytes);
    FUZZ_CHECK(FileNameCodec::decode(FileNameCodec::encode(decoded)) == decoded);

    // The first NUL splits the input into a folder path and a name, as a scan joins them.
    const qsizetype split = bytes.indexOf('\0');
    const QString folder = FileNameCodec::decode(split < 0 ? bytes : bytes.first(split));
    QString name = split < 0 ? QString() : FileNameCodec::decode(bytes.sliced(split + 1));
    name.remove(u'/').remove(QChar(0));
    checkPath(decoded);
    checkPath(folder);

    const QString joined = PosixPath::join(folder, name);
    // Compared by slices: Qt says a null text starts with nothing, not even an empty text.
    FUZZ_CHECK(joined.left(folder.size()) == folder && joined.right(name.size()) == name);
    if (folder.isEmpty())
        FUZZ_CHECK(joined == name);
    else
        FUZZ_CHECK(joined.size() == folder.size() + name.size() + (folder.endsWith(u'/') ? 0 : 1));
    if (!name.isEmpty()) {
        FUZZ_CHECK(PosixPath::baseName(joined) == name);
        if (folder.startsWith(u'/') && !folder.endsWith(u'/'))
            FUZZ_CHECK(PosixPath::directoryPart(joined) == folder);
    }
    return 0;
}
