#pragma once

#include <QByteArray>
#include <QStringView>

// The names browsers and download managers give a file while they are still writing it. Such a
// file is never moved: the download would fail, or go on into a file that is no longer there.
class PartialDownloads
{
public:
    // True for an extension (with its dot) of a download under way: ".crdownload", ".part", ...
    static bool isPartialExtension(QStringView extension);
    // The control file that a download manager keeps beside the file it is writing, whose name is
    // the file's own with this added; both stay while the two are there.
    static const QByteArray &controlFileSuffix();
};
