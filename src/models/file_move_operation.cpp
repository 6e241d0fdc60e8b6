/*
 * Builds both paths of a planned move anew at each call from the folder and the relative file
 * name, so a later placeByRule() shows in the next destinationPath(). Sizes are formatted by
 * integer arithmetic in steps of 1024.
 */
#include "file_move_operation.h"

#include "services/files/posix_path.h"

// Only the category's address is kept: the object passed must outlive the operation and its
// copies.
FileMoveOperation::FileMoveOperation(QString folder, QString fileName, const FileCategoryConfig &category,
                                     qint64 fileSize, FileIdentity identity)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
    , m_category(&category)
    , m_fileSize(fileSize)
    , m_identity(identity)
{}

QString FileMoveOperation::sourcePath() const
{
    return PosixPath::join(m_folder, m_fileName);
}

QStringView FileMoveOperation::name() const
{
    // "Trip/img.jpg" is cut at 5; without a slash lastIndexOf() gives -1 and the cut at 0 keeps
    // the whole name. The view points into m_fileName.
    return QStringView(m_fileName).sliced(m_fileName.lastIndexOf(u'/') + 1);
}

QString FileMoveOperation::destinationPath() const
{
    return PosixPath::join(PosixPath::join(m_folder, destinationFolder()), name().toString());
}

void FileMoveOperation::placeByRule(QString ruleName, QString destinationFolder)
{
    m_ruleName = std::move(ruleName);
    m_destination = std::move(destinationFolder);
}

namespace {

// One decimal of s / 2^shift, an exact tie rounded up. Integer arithmetic keeps the quotient's exact
// binary value: 1075 / 1024 = 1.0498046875 rounds down, 1280 / 1024 = 1.25 rounds up (printf's
// %.1f would round that tie to even).
QString oneDecimal(qint64 s, int shift, QLatin1String unit)
{
    const qint64 whole = s >> shift;
    const qint64 remainder = s & ((qint64(1) << shift) - 1);
    // For 2047 bytes, (1023 * 20 + 1024) >> 11 is 10, which carries: 10 + 10 tenths, "2.0 KB".
    const qint64 tenths = whole * 10 + ((remainder * 20 + (qint64(1) << shift)) >> (shift + 1));
    return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(unit);
}

} // namespace

QString FileMoveOperation::formattedSize() const
{
    const qint64 s = m_fileSize;
    if (s < 1024)
        return QStringLiteral("%1 B").arg(s);
    if (s < 1048576)
        return oneDecimal(s, 10, QLatin1String("KB"));
    if (s < 1073741824)
        return oneDecimal(s, 20, QLatin1String("MB"));
    return oneDecimal(s, 30, QLatin1String("GB"));
}
