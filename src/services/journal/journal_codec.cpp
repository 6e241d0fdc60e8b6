/*
 * Packs the journal's file records into compact byte strings and reads them back. Intents carry
 * names, categories and identities, and decoding them creates the files. Outcomes carry neither
 * names nor a count, so they are decoded into files that already hold their intents, in the order
 * they were encoded. What can be derived, such as a plain destination, is left out and rebuilt on
 * reading. Fields have no tags, so an encoder and its decoder must test the same conditions in the
 * same order, or everything after the first difference is misread.
 */
#include "services/journal/journal_codec.h"

#include "services/files/file_name_codec.h"

#include <array>

namespace {

// Three bits hold outcomes 0 to 7, and the flags start above them. 0x08 can mean two things
// because sort and undo outcomes have decoders of their own.
constexpr quint8 outcomeMask = 0x07;
constexpr quint8 explicitDestination = 0x08; // a numbered name: written out
constexpr quint8 copied = 0x10;              // the file at the destination has an identity of its own
constexpr quint8 restoredElsewhere = 0x08;   // an undo gave it a numbered name
constexpr quint8 isLink = 0x80;              // beside the category: a link, its text follows
// In an intent's category byte: a rule placed the file, and its folder, rule and made levels follow.
// Journals written before rules never set it.
constexpr quint8 placedByRule = 0x40;

// Seven bits to a byte, lowest first; a set high bit says that another byte follows. 300 becomes
// 0xAC 0x02, and the largest value takes ten bytes.
void putNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// Zigzag: small negative times (before 1970) stay short too.
void putSigned(QByteArray &out, qint64 value)
{
    // 0, -1, 1, -2 become 0, 1, 2, 3. The left shift is done unsigned, and value >> 63 is all ones
    // for a negative number, which flips the bits.
    putNumber(out, (static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63));
}

void putBytes(QByteArray &out, QByteArrayView bytes)
{
    putNumber(out, static_cast<quint64>(bytes.size()));
    out.append(bytes);
}

// Failure sticks: nothing sets m_ok back to true, so a caller may read several fields and check
// ok() once. What is read after a failure has no meaning, but need not be zero.
class Reader
{
public:
    explicit Reader(const QByteArray &value)
        : m_data(value)
    {}

    bool atEnd() const { return m_at == m_data.size(); }
    bool ok() const { return m_ok; }

    quint64 number()
    {
        quint64 value = 0;
        // Shifts 0 to 63 allow ten bytes. Running out of data, or a tenth byte that still
        // announces another, ends in failure.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_data.size())
                break;
            const auto byte = static_cast<quint8>(m_data[m_at++]);
            value |= static_cast<quint64>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
        m_ok = false;
        return 0;
    }

    qint64 signedNumber()
    {
        const quint64 zigzag = number();
        // Undoes putSigned: 3 gives 1 ^ -1, which is -2.
        return static_cast<qint64>(zigzag >> 1) ^ -static_cast<qint64>(zigzag & 1);
    }

    quint8 byte()
    {
        if (m_at >= m_data.size()) {
            m_ok = false;
            return 0;
        }
        return static_cast<quint8>(m_data[m_at++]);
    }

    QByteArray bytes()
    {
        const quint64 size = number();
        // The size is compared unsigned with what is left, before it is cast, so a huge length can
        // neither turn negative nor move m_at past the end.
        if (!m_ok || size > static_cast<quint64>(m_data.size() - m_at)) {
            m_ok = false;
            return {};
        }
        QByteArray value = m_data.mid(m_at, static_cast<qsizetype>(size));
        m_at += static_cast<qsizetype>(size);
        return value;
    }

private:
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_at = 0;
    bool m_ok = true;
};

void putIdentity(QByteArray &out, const FileIdentity &identity)
{
    putNumber(out, static_cast<quint64>(identity.size));
    putSigned(out, identity.modifiedNs);
    putNumber(out, identity.device);
    putNumber(out, identity.inode);
}

FileIdentity readIdentity(Reader &in)
{
    FileIdentity identity;
    identity.size = static_cast<qint64>(in.number());
    identity.modifiedNs = in.signedNumber();
    identity.device = in.number();
    identity.inode = in.number();
    return identity;
}

} // namespace

const QByteArray &JournalCodec::folderName(FileCategory category)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Indexed by the category's value; at() throws for one outside the table.
    static const std::array<QByteArray, 7> names = [] {
        std::array<QByteArray, 7> encoded;
        for (const FileCategoryConfig *record : FileCategoryConfig::allCategories())
            encoded.at(static_cast<std::size_t>(record->category)) =
                FileNameCodec::encode(record->folderName);
        return encoded;
    }();
    return names.at(static_cast<std::size_t>(category));
}

// Encoder and decoder both rely on this result, and a plain destination is not stored. Changing
// how it is built would change where journals already written say their files went.
QByteArray JournalCodec::plainDestination(const JournalFile &file)
{
    const QByteArray &folder = file.folder.isEmpty() ? folderName(file.category) : file.folder;
    QByteArray destination;
    destination.reserve(folder.size() + 1 + file.name.size());
    return destination.append(folder).append('/').append(file.name);
}

QByteArray JournalCodec::encodeIntents(std::span<const JournalFile> files)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(files.size()) * 64);
    for (const JournalFile &file : files) {
        putBytes(out, file.name);
        const bool link = !file.linkText.isEmpty();
        // Either one sets the flag and then all three fields are written, so a rule with an empty
        // folder still reads back correctly.
        const bool byRule = !file.folder.isEmpty() || !file.rule.isEmpty();
        // The category shares its byte with two flags, so its value must stay below 0x40.
        out.append(static_cast<char>(static_cast<quint8>(file.category) | (link ? isLink : 0) |
                                     (byRule ? placedByRule : 0)));
        putIdentity(out, file.identity);
        if (link)
            putBytes(out, file.linkText);
        if (byRule) {
            putBytes(out, file.folder);
            putBytes(out, file.rule.toUtf8());
            out.append(static_cast<char>(file.madeLevels));
        }
    }
    return out;
}

// A file moved to its plain destination with its identity kept takes a single byte. The category,
// folder and name must be those of the written intent, since the decoder derives the destination
// from them.
QByteArray JournalCodec::encodeOutcomes(std::span<const JournalFile> files)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(files.size()) * 2);
    for (const JournalFile &file : files) {
        quint8 head = static_cast<quint8>(file.outcome);
        const bool moved = file.outcome == JournalFile::Outcome::moved;
        const bool numbered = moved && file.destination != plainDestination(file);
        const bool isCopy = moved && !file.placed.sameFile(file.identity);
        if (numbered)
            head |= explicitDestination;
        if (isCopy)
            head |= copied;
        out.append(static_cast<char>(head));
        if (numbered)
            putBytes(out, file.destination);
        if (isCopy)
            putIdentity(out, file.placed);
        if (file.outcome == JournalFile::Outcome::failed ||
            file.outcome == JournalFile::Outcome::sourceMissing ||
            file.outcome == JournalFile::Outcome::inUse) {
            // A negative error is sign-extended to ten bytes, and the decoder's cast to int brings
            // it back.
            putNumber(out, static_cast<quint64>(file.error));
            putBytes(out, file.reason.toUtf8());
        }
        if (file.outcome == JournalFile::Outcome::identical || file.outcome == JournalFile::Outcome::trashed)
            putBytes(out, file.identicalTo);
        // Written in full without a flag, after identicalTo; the decoder reads the two in that
        // order.
        if (file.outcome == JournalFile::Outcome::trashed)
            putBytes(out, file.destination);
    }
    return out;
}

// Takes pointers because the files of an undo batch need not be neighbours in the run.
QByteArray JournalCodec::encodeUndoOutcomes(std::span<const JournalFile *const> files)
{
    QByteArray out;
    for (const JournalFile *file : files) {
        quint8 head = static_cast<quint8>(file->undo);
        const bool elsewhere =
            file->undo == JournalFile::UndoOutcome::restored && file->restoredTo != file->name;
        if (elsewhere)
            head |= restoredElsewhere;
        out.append(static_cast<char>(head));
        if (elsewhere)
            putBytes(out, file->restoredTo);
        if (file->undo == JournalFile::UndoOutcome::failed) {
            putNumber(out, static_cast<quint64>(file->undoError));
            putBytes(out, file->undoReason.toUtf8());
        }
    }
    return out;
}

// Appends to `files` until the data ends; an empty value gives true and adds nothing. On false,
// files read so far stay in the vector, and the last may be incomplete.
bool JournalCodec::decodeIntents(const QByteArray &value, std::vector<JournalFile> &files)
{
    Reader in(value);
    while (in.ok() && !in.atEnd()) {
        JournalFile file;
        file.name = in.bytes();
        const quint8 head = in.byte();
        const quint8 category = head & ~(isLink | placedByRule);
        // Checked before the cast, so that folderName() is not later asked for a category outside
        // its table.
        if (category > static_cast<quint8>(FileCategory::others))
            return false;
        file.category = static_cast<FileCategory>(category);
        file.identity = readIdentity(in);
        if (head & isLink)
            file.linkText = in.bytes();
        if (head & placedByRule) {
            file.folder = in.bytes();
            file.rule = QString::fromUtf8(in.bytes());
            file.madeLevels = in.byte();
        }
        // The default that decodeOutcomes keeps unless the file's `copied` flag is set.
        file.placed = file.identity;
        files.push_back(std::move(file));
    }
    return in.ok();
}

// The span must be exactly the batch's files, already filled by decodeIntents. On false, some of
// them may already have been changed.
bool JournalCodec::decodeOutcomes(const QByteArray &value, std::span<JournalFile> files)
{
    Reader in(value);
    for (JournalFile &file : files) {
        const quint8 head = in.byte();
        const quint8 outcome = head & outcomeMask;
        // ok() matters here because byte() gives 0 at the end of the data, which would pass as an
        // outcome.
        if (!in.ok() || outcome > static_cast<quint8>(JournalFile::Outcome::trashed))
            return false;
        file.outcome = static_cast<JournalFile::Outcome>(outcome);
        if (file.outcome == JournalFile::Outcome::moved)
            file.destination = (head & explicitDestination) ? in.bytes() : plainDestination(file);
        if (head & copied)
            file.placed = readIdentity(in);
        if (file.outcome == JournalFile::Outcome::failed ||
            file.outcome == JournalFile::Outcome::sourceMissing ||
            file.outcome == JournalFile::Outcome::inUse) {
            file.error = static_cast<int>(in.number());
            file.reason = QString::fromUtf8(in.bytes());
        }
        if (file.outcome == JournalFile::Outcome::identical || file.outcome == JournalFile::Outcome::trashed)
            file.identicalTo = in.bytes();
        if (file.outcome == JournalFile::Outcome::trashed)
            file.destination = in.bytes();
    }
    // Leftover bytes mean that the value and the span do not belong together, so they count as
    // failure too.
    return in.ok() && in.atEnd();
}

// Needs the same files in the same order as encodeUndoOutcomes got, with their names set, since a
// file restored under its own name has no name stored.
bool JournalCodec::decodeUndoOutcomes(const QByteArray &value, std::span<JournalFile *const> files)
{
    Reader in(value);
    for (JournalFile *file : files) {
        const quint8 head = in.byte();
        const quint8 outcome = head & outcomeMask;
        if (!in.ok() || outcome > static_cast<quint8>(JournalFile::UndoOutcome::failed))
            return false;
        file->undo = static_cast<JournalFile::UndoOutcome>(outcome);
        if (file->undo == JournalFile::UndoOutcome::restored)
            file->restoredTo = (head & restoredElsewhere) ? in.bytes() : file->name;
        if (file->undo == JournalFile::UndoOutcome::failed) {
            file->undoError = static_cast<int>(in.number());
            file->undoReason = QString::fromUtf8(in.bytes());
        }
    }
    return in.ok() && in.atEnd();
}
