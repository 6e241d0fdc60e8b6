#pragma once

#include "services/scheduling/auto_sort_frequency.h"
#include "services/scheduling/system_schedule.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The chosen folder's schedule on the system's scheduler, as the window shows and changes it:
// read back from the scheduler after every change and for every folder chosen. Only the answer to
// the latest request is kept.
class UnattendedSchedule : public QObject
{
    Q_OBJECT

public:
    struct Status
    {
        bool busy = false;                     // a reading or a change is under way
        std::optional<FolderSchedule> current; // the folder's schedule, as last read back
        // What the last change came to when it did not simply succeed: how to finish it, or why it failed.
        QString problem;
        QString detail; // the scheduler's own whole message behind the problem
    };

    // With no system schedule there is nothing to show and nothing to change.
    explicit UnattendedSchedule(std::shared_ptr<SystemSchedule> schedule, QObject *parent = nullptr);

    bool isAvailable() const { return m_schedule != nullptr; }
    const std::optional<QString> &folder() const { return m_folder; }
    const Status &status() const { return m_status; }
    // One line on the folder's schedule: its trigger and next run, or why it is not in force.
    QString statusText() const;

    // Reads the folder's schedule back, and from then on shows and changes that folder's.
    QCoro::Task<> showFolder(QString folder);
    // Installs the folder's schedule for the frequency, or removes it.
    QCoro::Task<> setScheduled(bool scheduled, AutoSortFrequency frequency);
    // Keeps an installed schedule in step with the window's auto-sort: a new frequency reinstalls
    // it, auto-sort switched off removes it. Changes nothing for a folder without one.
    QCoro::Task<> follow(AutoSortFrequency frequency, bool enabled);

signals:
    void changed();

private:
    QCoro::Task<> readBack(quint64 request);

    std::shared_ptr<SystemSchedule> m_schedule;
    std::optional<QString> m_folder;
    Status m_status;
    quint64 m_latestRequest = 0;
};
