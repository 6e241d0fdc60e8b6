/*
 * Lists a folder once, then explains its files against whichever rule set is passed in. The
 * constructor fills the subjects and sorts them by name; each later call walks them in that order
 * and gives one row per file. The subjects are kept between calls because they hold what was read
 * from their files.
 */
#include "services/rules/rule_preview.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RulePreview::RulePreview(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the stream owns the descriptor and closedir closes it; only on failure must it be
    // closed here.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st;
        // Flag 0 follows links: a link to a regular file is listed with its target's size and
        // time, and a dangling one is skipped.
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        m_subjects.emplace_back(folder, QString(), QFile::decodeName(entry->d_name), qint64(st.st_size),
                                qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    }
    ::closedir(dir);
    std::sort(m_subjects.begin(), m_subjects.end(), [](const RuleSubject &a, const RuleSubject &b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
}

QList<RulePreviewRow> RulePreview::explain(const RuleSet &ruleSet, bool useSmartPresets, qint64 nowNs,
                                           const std::atomic<bool> &cancelled)
{
    QList<RulePreviewRow> rows;
    rows.reserve(qsizetype(m_subjects.size()));
    for (RuleSubject &subject : m_subjects) {
        if (cancelled.load(std::memory_order_relaxed))
            break;
        rows.append({subject.fileName(), ruleSet.explain(subject, useSmartPresets, nowNs)});
    }
    return rows;
}
