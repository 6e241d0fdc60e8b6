/*
 * Holds what is known of one file and reads the rest on demand. The constructor finds the
 * extension; birth time, MIME types and photo date are each worked out at the first call and kept,
 * so those methods change the object. EXIF dates must be set before the photo date is first asked
 * for, or they go unused.
 */
#include "services/rules/rule_subject.h"

#include "services/files/posix_path.h"
#include "services/rules/content_type.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

RuleSubject::RuleSubject(QString folder, QString subfolder, QString fileName, qint64 size, qint64 modifiedNs)
    : m_folder(std::move(folder))
    , m_subfolder(std::move(subfolder))
    , m_fileName(std::move(fileName))
    , m_size(size)
    , m_modifiedNs(modifiedNs)
{
    const qsizetype dot = m_fileName.lastIndexOf(u'.');
    // "a.txt" has its dot at 1, so the extension starts at 2. ".bashrc" has it at 0 and counts as
    // having none: the start is then the name's size, which slices to an empty view.
    m_extensionAt = dot > 0 ? dot + 1 : m_fileName.size();
    // Nearly every extension is lower case already, and is then read in place.
    const QStringView extension = QStringView(m_fileName).sliced(m_extensionAt);
    if (std::any_of(extension.cbegin(), extension.cend(),
                    [](QChar c) { return c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z'); }))
        m_loweredExtension = extension.toString().toLower();
}

QString RuleSubject::filePath() const
{
    const QString folder = m_subfolder.isEmpty() ? m_folder : PosixPath::join(m_folder, m_subfolder);
    return PosixPath::join(folder, m_fileName);
}

std::optional<qint64> RuleSubject::birthNs()
{
    if (!m_birthNs) {
        // Filling the outer optional first records that the question was asked, so a failed statx
        // is not repeated.
        m_birthNs.emplace();
        struct statx st;
        const QByteArray path = QFile::encodeName(filePath());
        if (statx(AT_FDCWD, path.constData(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME))
            *m_birthNs = qint64(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
    }
    return *m_birthNs;
}

const QStringList &RuleSubject::mimeTypes()
{
    if (!m_mimeTypes) {
        const QMimeType type = ContentType::of(filePath());
        QStringList names{type.name()};
        names += type.aliases();
        names += type.allAncestors();
        m_mimeTypes = std::move(names);
    }
    return *m_mimeTypes;
}

const PhotoDate &RuleSubject::taken()
{
    if (!m_taken)
        m_taken = m_exif ? PhotoDate::of(*m_exif, m_fileName, m_modifiedNs)
                         : PhotoDate::of(filePath(), m_fileName, m_modifiedNs);
    return *m_taken;
}
