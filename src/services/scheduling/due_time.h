#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

// How long until something is due, in the largest whole unit: "in 59 minutes", "in 23 hours",
// "in 6 days", or "in less than a minute". Only whole minutes besides the one under way count, so
// that an hourly run reads "in 59 minutes" from the moment it is set.
class DueTime
{
    Q_DECLARE_TR_FUNCTIONS(DueTime)

public:
    static QString inWords(qint64 milliseconds);
};
