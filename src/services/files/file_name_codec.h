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
    // An absolute path as a file URL whose text is ASCII, every byte outside the unreserved ones
    // and "/" percent-encoded: for what carries only Unicode text, byte for byte. fromFileUrl takes
    // back such a URL ("file:///..."), none for any other text.
    static QString toFileUrl(QStringView path);
    static std::optional<QString> fromFileUrl(QStringView url);
};
