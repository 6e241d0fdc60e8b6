// The rules window's live preview: the time from an edit of a rule to the preview of a folder of
// 10,000 files by the edited rules, and the longest stall of the window's thread meanwhile. Prints
// "MEDIAN_MS STALL_MS".
#include "providers/rules_editor.h"
#include "services/system_clock.h"
#include "stall_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int fileCount = 10'000;
// Odd, so that index 21 / 2 = 10 has ten times on either side and is the true median.
constexpr int edits = 21;

// Twenty rules of the kinds users write: extensions, globs, a regular expression, sizes, ages and
// dated destinations.
QByteArray twentyRules()
{
    QByteArray text;
    const char *kinds[] = {
        "extensions = [\"dmg\", \"iso\"]", "names = [\"invoice-*.pdf\", \"Invoice *.pdf\"]",
        "name_regex = \"^IMG_[0-9]{8}_\"", "larger_than = \"1 GiB\"", "older_than = \"30 days\""};
    // The kinds come round every five rules. Each but the first also gets an extension of its own:
    // rule 3 is larger_than with x3, while rule 5 asks for dmg and iso again.
    for (int i = 0; i < 20; ++i)
        text += "[[rule]]\nname = \"Rule " + QByteArray::number(i) + "\"\n" + kinds[i % 5] +
                (i % 5 ? "\nextensions = [\"x" + QByteArray::number(i) + "\"]" : QByteArray()) +
                "\ndestination = \"Sorted/" + QByteArray::number(i) + "/{modified:yyyy}\"\n\n";
    return text;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Events must be handled on this thread while waiting, since the stall timer ticks from the
    // same loop; a plain sleep would itself be recorded as a stall.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    QTemporaryDir folder;
    const char *extensions[] = {"jpg", "pdf", "txt", "mp4", "zip", "x3", "x7", "iso"};
    for (int i = 0; i < fileCount; ++i) {
        // Opening for writing is enough to create the file, empty; it closes at the end of each
        // pass.
        QFile file(
            folder.filePath(QStringLiteral("file %1.%2").arg(i).arg(QLatin1String(extensions[i % 8]))));
        if (!file.open(QIODevice::WriteOnly))
            return 2;
    }
    QDir().mkpath(config.filePath(QStringLiteral("tidora")));
    QFile rules(config.filePath(QStringLiteral("tidora/rules.toml")));
    if (!rules.open(QIODevice::WriteOnly) || rules.write(twentyRules()) < 0)
        return 2;
    // Flushes the text to disk before the editor opens the file by its name.
    rules.close();

    RulesEditor editor(rules.fileName(), std::make_shared<SystemClock>());
    if (editor.draft().rules.size() != 20 || !editor.problems().isEmpty())
        return 2;
    editor.setPreviewFolder(folder.path());
    // The first preview is waited for before the stall watch starts, so neither figure holds it.
    if (!waitFor([&] { return editor.previewRows().size() == fileCount; }, 30000))
        return 3;
    StallWatch stalls;
    stalls.start();
    std::vector<double> times;
    for (int i = 0; i < edits; ++i) {
        RuleDraft rule = editor.draft().rules[3];
        // Twenty-one edits append a to u, so the destination differs from the one just previewed.
        rule.destination += QLatin1Char('a' + i % 26);
        // Read before the edit: read after it, a preview that was already done would be missed and
        // the wait would time out.
        const quint64 before = editor.previewGeneration();
        QElapsedTimer clock;
        clock.start();
        editor.setRule(3, rule);
        if (!waitFor([&] { return editor.previewGeneration() > before; }, 10000))
            return 3;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double stall = stalls.stop();
    std::nth_element(times.begin(), times.begin() + edits / 2, times.end());
    std::printf("%.2f %.2f\n", times[edits / 2], stall);
    return 0;
}
