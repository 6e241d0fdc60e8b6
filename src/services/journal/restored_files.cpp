#include "services/journal/restored_files.h"

#include "services/files/file_name_codec.h"
#include "services/journal/journal.h"

#include <QFileInfo>

RestoredFiles RestoredFiles::read(Journal &journal, const QString &folder)
{
    RestoredFiles restored;
    // Without a journal no undo put anything back, and none is made by looking.
    if (!QFileInfo::exists(journal.path()))
        return restored;
    const std::optional<QList<qint64>> runs = journal.undoneRuns(folder);
    if (!runs)
        return restored;
    // Oldest first, so that a later undo's file wins a name that two undos used.
    for (const qint64 run : *runs) {
        const std::optional<Journal::RunFiles> files = journal.runFiles(run);
        if (!files)
            continue;
        // The undo brought back the file as the run left it: after a copy onto another disk, that
        // is the copy, with its time as finely as that disk keeps it (FAT to two seconds). A link
        // came back with its own text, so with the length it had before the run.
        for (const JournalFile &file : files->files) {
            if (file.undo == JournalFile::UndoOutcome::restored)
                restored.m_files.insert(FileNameCodec::decode(file.restoredTo),
                                        {file.linkText.isEmpty() ? file.placed.size : file.identity.size,
                                         file.placed.modifiedNs});
        }
    }
    return restored;
}

bool RestoredFiles::contains(const FileMoveOperation &entry) const
{
    const auto found = m_files.constFind(entry.fileName());
    return found != m_files.constEnd() && found->first == entry.identity().size &&
           found->second == entry.identity().modifiedNs;
}
