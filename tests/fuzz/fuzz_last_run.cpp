// Feeds the reader of the stored last-run time with any text, as a preferences file edited by hand
// or damaged on disk could hold, and the writer with any instant.
#include "fuzz_check.h"
#include "services/scheduling/last_run_time.h"
#include "services/settings/settings_error.h"

#include <cstring>

using namespace std::chrono;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    static const QTimeZone zones[] = {QTimeZone::utc(), QTimeZone("Europe/Berlin"),
                                      QTimeZone("Australia/Lord_Howe")};
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QTimeZone &zone : zones) {
        // Any text is read, or refused with the settings error: nothing else may come out.
        try {
            const Clock::Instant instant = LastRunTime::parse(text, zone);
            // What was read is written back as a time that reads as the same instant.
            FUZZ_CHECK(LastRunTime::parse(LastRunTime::format(instant, zone), zone) == instant);
        } catch (const SettingsError &) {
        }
        // Any instant of the years 0000 to 9999 is written in the form and read back as itself.
        if (size >= sizeof(qint64)) {
            qint64 raw;
            std::memcpy(&raw, data, sizeof raw);
            const qint64 span =
                duration_cast<microseconds>(sys_days(year(9999) / 12 / 30) - sys_days(year(1) / 1 / 2))
                    .count();
            const Clock::Instant instant =
                Clock::Instant(sys_days(year(1) / 1 / 2)) + microseconds((raw % span + span) % span);
            const QString written = LastRunTime::format(instant, zone);
            const Clock::Instant read = LastRunTime::parse(written, zone);
            // A wall time that came twice reads as its earlier instant, which writes the same.
            FUZZ_CHECK(read == instant || LastRunTime::format(read, zone) == written);
        }
    }
    return 0;
}
