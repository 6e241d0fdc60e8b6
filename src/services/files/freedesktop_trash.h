#pragma once

#include "models/file_identity.h"
#include "services/files/file_system.h"
#include "services/files/rename_calls.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// The desktop's Trash as the freedesktop.org Trash specification has it: the home trash for files
// on the file system of the user's data folder, and on any other file system the trash at the top
// of that file system ($topdir/.Trash/$uid where an administrator made $topdir/.Trash sticky, else
// $topdir/.Trash-$uid). A file goes in by a rename within its own file system only, after its
// .trashinfo has been created: a trash folder that is a link, belongs to someone else or lacks the
// sticky bit where one is required is refused, and the file stays where it is. Nothing is ever
// deleted from the trash.
class FreedesktopTrash
{
    Q_DECLARE_TR_FUNCTIONS(FreedesktopTrash)

public:
    struct Result
    {
        int error = 0;  // 0 when done
        QString reason; // for the user, when not done
        QString path;   // of the file in the trash's files folder, when trashed
    };

    // `homeTrash`: the home trash folder ($XDG_DATA_HOME/Trash); `uid`: the user whose trashes are
    // used; `calls`: the renames into the trash and out of it (the system's when null).
    explicit FreedesktopTrash(QString homeTrash = defaultHomeTrash(), uid_t uid = geteuid(),
                              std::shared_ptr<RenameCalls> calls = nullptr);
    ~FreedesktopTrash();
    FreedesktopTrash(const FreedesktopTrash &) = delete;
    FreedesktopTrash &operator=(const FreedesktopTrash &) = delete;

    static QString defaultHomeTrash();
    // The user whose trashes are used, who must own what goes in.
    uid_t uid() const { return m_uid; }

    // Moves `name` from `folder` into the trash of its file system, named in the trash as it is
    // named here (or with a number when taken). `stillSame`, asked just before the rename, says
    // whether the file is still the one the caller means to trash; `expected` is that file, which
    // the rename must have moved: another one is put straight back.
    Result trash(const OpenFolder &folder, const QByteArray &name, const FileIdentity &expected,
                 const QDateTime &deleted, const std::function<bool()> &stillSame = {});

    // Moves the trashed file at `trashedPath` back to `name` in `folder`, without replacing
    // anything, and removes its .trashinfo once it is out. Fails with ESTALE, changing nothing,
    // when the file there is no longer `expected`.
    Result restore(const QString &trashedPath, const FileIdentity &expected, const OpenFolder &folder,
                   const QByteArray &name);

    struct Trashed
    {
        QByteArray name;       // relative to the folder it came from: "Trip/a.jpg" for one of a subfolder
        QString path;          // in the trash's files folder
        FileIdentity identity; // of the file there
    };
    // After a run was cut short: the files of `folder` and its subfolders trashed since `sinceNs` (real
    // time), found by their .trashinfo files; those of them whose file never arrived are removed.
    std::vector<Trashed> settle(const OpenFolder &folder, qint64 sinceNs);

    // The trash that files of `folder` go to, opened and checked (and made, with `make`); the
    // refusal's reason otherwise.
    struct Place
    {
        int fd = -1;         // the trash folder
        QByteArray path;     // of the trash folder
        QByteArray topdir;   // empty for the home trash, whose Path= keys are absolute
        QByteArray location; // of `folder`: the absolute path, or relative to topdir
    };
    std::optional<Place> placeFor(const OpenFolder &folder, QString &refusal, bool make);

private:
    // The trash of one folder's files, with its info and files folders, opened at the folder's first
    // file and kept for the object's life, as a run keeps its destinations.
    struct Opened
    {
        quint64 device = 0;
        quint64 inode = 0; // of the folder
        Place place;
        int info = -1;
        int files = -1;
    };
    const Opened *openedFor(const OpenFolder &folder, QString &refusal);
    // Claims a name in the trash with its .trashinfo and renames the file to it.
    Result moveIn(const Opened &trash, const OpenFolder &folder, const QByteArray &name,
                  const FileIdentity &expected, const QDateTime &deleted,
                  const std::function<bool()> &stillSame);
    void forget(const OpenFolder &folder);
    std::optional<Place> homePlace(QString &refusal, bool make);
    std::optional<Place> volumePlace(const QByteArray &topdir, quint64 device, QString &refusal, bool make);
    // Opens `name` in `parent` as a folder of the user's own, making it (mode 0700) when missing.
    int openOwnFolder(int parent, const QByteArray &name, const QByteArray &path, bool make,
                      QString &refusal);
    QByteArray trashInfo(const Place &place, const QByteArray &name, const QDateTime &deleted);

    QString m_homeTrash;
    uid_t m_uid;
    std::shared_ptr<RenameCalls> m_calls;
    std::vector<Opened> m_opened;
    // The DeletionDate= of the last second a file was trashed in, as local time costs a look at the zone.
    qint64 m_dateSecond = -1;
    QByteArray m_dateText;
};
