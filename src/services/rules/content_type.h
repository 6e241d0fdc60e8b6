#pragma once

#include <QMimeType>
#include <QString>

// A file's MIME type by its content alone, as QMimeDatabase's content match finds it.
class ContentType
{
public:
    static QMimeType of(const QString &path);

private:
    // As many first bytes as the database looks at, which is what it reads itself.
    static constexpr qsizetype bytesLookedAt = 16384;
};
