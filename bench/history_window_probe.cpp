#include "first_frame.h"
#include "providers/run_history_model.h"
#include "providers/sorting_provider.h"
#include "screens/history_window.h"
#include "services/journal/journal.h"
#include "services/journal/journal_codec.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>

namespace {

JournalFile journaled(const QByteArray &name, FileCategory category, quint64 inode)
{
    JournalFile file;
    file.name = name;
    file.category = category;
    file.identity = {2049, inode, 4096, 1700000000000000000LL, 0};
    file.placed = file.identity;
    return file;
}

// Runs as a day of sorting a downloads folder leaves them: a few files moved, one failed.
bool fill(const QString &path, int count)
{
    Journal journal(path);
    for (int i = 0; i < count; ++i) {
        const QDateTime started = QDateTime::fromMSecsSinceEpoch(1760000000000 + i * 60000LL, Qt::UTC);
        const std::optional<qint64> run = journal.beginRun(
            QStringLiteral("/home/user/Downloads"),
            i % 10 == 0 ? RunOrigin::windowButton : RunOrigin::windowAutomatic, 4, started, {});
        if (!run)
            return false;
        std::vector<JournalFile> files{
            journaled("photo " + QByteArray::number(i) + ".jpg", FileCategory::images, 4 * i),
            journaled("invoice " + QByteArray::number(i) + ".pdf", FileCategory::documents, 4 * i + 1),
            journaled("setup " + QByteArray::number(i) + ".zip", FileCategory::archives, 4 * i + 2),
            journaled("song " + QByteArray::number(i) + ".mp3", FileCategory::audio, 4 * i + 3)};
        if (!journal.writeIntents(*run, 0, JournalCodec::encodeIntents(files), 0, 0))
            return false;
        Journal::CategoryCounts counts;
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c].category = static_cast<FileCategory>(c);
        for (std::size_t f = 0; f < files.size(); ++f) {
            JournalFile &file = files[f];
            auto &count = counts[static_cast<std::size_t>(file.category)];
            if (f + 1 == files.size()) {
                file.outcome = JournalFile::Outcome::failed;
                file.error = EACCES;
                file.reason = QStringLiteral("Permission denied");
                ++count.failed;
            } else {
                file.outcome = JournalFile::Outcome::moved;
                file.destination = JournalCodec::folderName(file.category) + '/' + file.name;
                ++count.moved;
            }
        }
        if (!journal.writeOutcomes(*run, 0, JournalCodec::encodeOutcomes(files), counts) ||
            !journal.endRun(*run, JournalRun::State::finished, started.addSecs(2), {}, true))
            return false;
    }
    return true;
}

QtMessageHandler standardHandler = nullptr;

// The offscreen platform warns of every dialog's size hints it cannot pass on.
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        standardHandler(type, context, message);
}

} // namespace

// Tidora's history window over the journal named on the command line, as "History" opens it. Ends
// the program at the first frame painted once the runs are listed and the newest run's files shown,
// so that the time the program ran, measured from outside, is its time to a history the user can
// read. With --fill N it writes N runs into the journal instead.
int main(int argc, char *argv[])
{
    standardHandler = qInstallMessageHandler(quietPlatform);
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--fill"))
        return fill(arguments[3], arguments[2].toInt()) ? 0 : 1;
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: history_window_probe [--fill N] JOURNAL\n");
        return 2;
    }
    SortingProviderServices services;
    services.journalPath = arguments[1];
    services.automaticSorting = false;
    SortingProvider provider(services);
    HistoryWindow window(provider);
    QObject::connect(&window, &HistoryWindow::loaded, &window, [&window] {
        new FirstFrame(window);
        window.update();
    });
    window.show();
    return QApplication::exec();
}
