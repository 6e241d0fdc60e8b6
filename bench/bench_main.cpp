/*
 * Turns the command line into a BenchSuite::Options and runs the suite with it. Special modes are
 * matched first, each by its exact argument count and its first word, and return before any option
 * is read, so they cannot be combined with options. Otherwise one loop walks the arguments as flag
 * and value pairs, overwriting the defaults set just before it. The exit code is the suite's own,
 * or 2 when an argument is refused.
 */
#include "bench_suite.h"
#include "folder_generator.h"
#include "tidora_runs.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

namespace {

// Returns 2 so that a refused argument ends main in one statement; the help branch drops that
// value and returns 0.
int usage()
{
    std::fprintf(stderr,
                 "usage: tidora_bench [--runs N] [--sizes N,N...] [--figures LIST] [--work FOLDER]\n"
                 "                    [--idle-seconds N]\n"
                 "       tidora_bench --generate N FOLDER\n"
                 "  --runs N        sorts per figure, default 7; scans and start-ups take 2N+1\n"
                 "  --sizes N,N     folder sizes, default 10000,100000\n"
                 "  --figures LIST  any of "
                 "scan,rules,sort,cli,inuse,journal,undo,history,memory,syscalls,window,crossdisk,\n"
                 "                  rulespreview,watch,nested,taken,subfolders,identical; default all\n"
                 "  --idle-seconds N  how long the idle watch is measured, default 600\n"
                 "  --work FOLDER   where the folders are generated, default the temporary folder\n"
                 "  --generate      writes one generated folder of N entries and ends\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    // Modes in which the suite starts this program again, for the figures that need a process of
    // their own.
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--probe-scan")) {
        TidoraRuns::scan(arguments[2], false);
        return 0;
    }
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--probe-sort")) {
        TidoraRuns::sort(arguments[2], false);
        return 0;
    }
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--memory")) {
        // memoryFigure in the suite reads a number from the start of this output, so nothing may
        // be printed before it.
        std::printf("%lld\n", TidoraRuns::peakMemoryGrowth(arguments[2]));
        return 0;
    }

    // Writes one generated folder, to look at or to time something by hand.
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--generate")) {
        FolderGenerator(arguments[2].toInt()).write(arguments[3].toStdString());
        return 0;
    }

    BenchSuite::Options options;
    options.sizes = {10000, 100000};
    options.workFolder = QDir::tempPath().toStdString();
    // The suite starts this path again for the probe modes and looks for its helper programs in
    // the same folder.
    options.self = QCoreApplication::applicationFilePath().toStdString();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &flag = arguments[i];
        if (flag == QLatin1String("--help")) {
            usage();
            return 0;
        }
        if (i + 1 >= arguments.size())
            return usage();
        // Stepping over the value here lets the loop's own step land on the next flag: with --runs
        // 3 --work x, i is 1, 2, then 3.
        const QString value = arguments[++i];
        bool ok = true;
        if (flag == QLatin1String("--runs")) {
            options.runs = value.toInt(&ok);
            ok = ok && options.runs > 0;
        } else if (flag == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString &size : value.split(u',')) {
                options.sizes.push_back(size.toInt(&ok));
                // Tested for each entry, since the next toInt overwrites ok: in abc,10000 the good
                // second entry would hide the bad first one.
                if (!ok || options.sizes.back() < 100)
                    return usage();
            }
        } else if (flag == QLatin1String("--figures")) {
            options.figures.clear();
            for (const QString &figure : value.split(u','))
                options.figures.push_back(figure.toStdString());
        } else if (flag == QLatin1String("--idle-seconds")) {
            options.idleSeconds = value.toInt(&ok);
            ok = ok && options.idleSeconds > 0;
        } else if (flag == QLatin1String("--work")) {
            options.workFolder = QDir(value).absolutePath().toStdString();
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }
    return BenchSuite(options).run();
}
