#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// File names are bytes; the plan holds them as text. QFile::decodeName loses some names on the way
// (it drops a leading byte-order mark and turns every invalid UTF-8 byte into U+FFFD), so two
// different files could be planned under one name and the sort run would act on the wrong one.
// This codec keeps every name apart: valid UTF-8 decodes as itself, a leading byte-order mark
// included, and each byte that is not part of valid UTF-8 becomes a lone surrogate U+DC80..U+DCFF,
// which no valid UTF-8 decodes to. Encoding gives back the exact bytes.
class FileNameCodec
{
public:
    static QString decode(QByteArrayView name);
    // Exact for every text decode() returns; other lone surrogates become U+FFFD.
    static QByteArray encode(QStringView name);

    // A path as a local file URL, "file:///...", with the bytes a URL's path may not hold
    // percent-escaped, as the desktop writes them into its lists.
    static QString fileUrl(QStringView path);
    // The absolute path a local file URL names (no host, or "localhost"), byte for byte; none for
    // any other URL.
    static std::optional<QString> pathOfFileUrl(const QString &url);
};
