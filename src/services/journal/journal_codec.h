#pragma once

#include "services/journal/journal_file.h"

#include <QByteArray>
#include <span>
#include <vector>

// Packs the files of one batch into one value of the journal, and back. A row per file cost the
// journal more than the moves it records; a batch's files in one value cost a tenth of that. The
// numbers are variable-length, so a file takes some 40 bytes besides its name.
class JournalCodec
{
public:
    // What the run knows before its moves: name, category and identity of each file, and the text
    // of a link.
    static QByteArray encodeIntents(std::span<const JournalFile> files);
    // What became of each file: outcome, destination, the copy's identity, the failure.
    static QByteArray encodeOutcomes(std::span<const JournalFile> files);
    // What the undo did with each moved file that it took back, in order.
    static QByteArray encodeUndoOutcomes(std::span<const JournalFile *const> files);

    // Each appends to or fills in `files`; false when the value is damaged.
    static bool decodeIntents(const QByteArray &value, std::vector<JournalFile> &files);
    static bool decodeOutcomes(const QByteArray &value, std::span<JournalFile> files);
    static bool decodeUndoOutcomes(const QByteArray &value, std::span<JournalFile *const> files);

    // The destination a moved file gets when its name is free: not written out for those.
    static QByteArray plainDestination(const JournalFile &file);
    // A category's folder name as the file system has it.
    static const QByteArray &folderName(FileCategory category);
};
