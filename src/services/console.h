#pragma once

#include <QString>

// Writes one diagnostic line to standard error, at once.
void printConsoleLine(const QString &line);
