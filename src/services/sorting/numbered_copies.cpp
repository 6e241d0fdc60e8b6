/*
 * Pairs plan entries by their names alone, without reading any file. One pass strips the number
 * from each name and collects the plain names wanted; a second finds which entries bear them, so a
 * numbered entry may come before or after its plain one. Numbered entries whose plain name is not
 * in the plan are left out.
 */
#include "services/sorting/numbered_copies.h"

#include "services/files/posix_path.h"

#include <utility>
#include <vector>

QString NumberedCopies::plainNameOf(const QString &name)
{
    const QStringView stem = PosixPath::baseNameWithoutExtension(name);
    const QStringView extension = PosixPath::extension(name);
    qsizetype end = stem.size();
    const bool bracketed = stem.endsWith(u')');
    if (bracketed)
        --end;
    qsizetype digits = end;
    while (digits > 0 && stem[digits - 1].isDigit())
        --digits;
    // Also rejects an all-digit stem such as "2024", which keeps the index digits - 1 below in
    // range.
    if (digits == end || digits == 0)
        return {};
    // For the stem "report (1)", end is 9 and digits 8, leaving "report " and '('; the space goes
    // below.
    QStringView plain = stem.left(digits - 1);
    const QChar before = stem[digits - 1];
    if (bracketed && before != u'(')
        return {};
    if (bracketed && plain.endsWith(u' '))
        plain.chop(1);
    else if (!bracketed && before != u'_' && before != u'-')
        return {};
    return plain.isEmpty() ? QString() : plain.toString() + extension.toString();
}

QHash<qsizetype, qsizetype> NumberedCopies::find(const QList<FileMoveOperation> &plan)
{
    QHash<qsizetype, qsizetype> copies;
    // Most names number nothing: only the few that do are looked up.
    QHash<QString, qsizetype> wanted;
    std::vector<std::pair<qsizetype, QString>> numbered;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const QString &name = plan.at(i).fileName();
        QString plain = plainNameOf(name);
        // A file of a subfolder numbers only a name beside it.
        if (const qsizetype slash = name.lastIndexOf(u'/'); slash >= 0 && !plain.isEmpty())
            plain.prepend(QStringView(name).first(slash + 1));
        if (!plain.isEmpty()) {
            // -1 means not found yet; numbered names sharing a plain name share this key.
            wanted.insert(plain, -1);
            numbered.emplace_back(i, std::move(plain));
        }
    }
    for (qsizetype i = 0; !wanted.isEmpty() && i < plan.size(); ++i) {
        const auto found = wanted.find(plan.at(i).fileName());
        // The first entry of that name wins.
        if (found != wanted.end() && found.value() < 0)
            found.value() = i;
    }
    for (const auto &[i, plain] : numbered) {
        const qsizetype original = wanted.value(plain, -1);
        if (original >= 0)
            copies.insert(i, original);
    }
    return copies;
}
