#pragma once

#include <QString>
#include <string>
#include <vector>

// Sorts into nested dated folders and dates read from photos: the folders and rule files Tidora is
// given, and the loops it is judged against.
class NestedRuns
{
public:
    struct Move
    {
        std::string name;
        std::string folder; // relative, any depth
    };

    // Invoices whose modified times spread over three years, one folder per month of them.
    static void writeInvoices(const std::string &path, int count);
    // The rule file that sorts them into Documents/Invoices/<year>/<month>.
    static QByteArray invoiceRules();
    // Where each invoice goes by that rule, found outside any timed loop.
    static std::vector<Move> invoiceMoves(const std::string &folder);
    // Per file: checks the source, checks the folder and creates each level it lacks, and renames
    // without replacing, trying numbered names while the name is taken. Returns the number moved.
    static int sort(const std::string &folder, const std::vector<Move> &moves);

    // Small JPEG files, each with an EXIF DateTimeOriginal of its own.
    static void writePhotos(const std::string &path, int count);
    // The rule that files them by the year and month they were taken.
    static QByteArray photoRules();
};
