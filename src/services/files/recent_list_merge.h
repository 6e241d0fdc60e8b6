#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

// Copies the desktop's recently-used list, token by token, with one folder's bookmark renewed, or
// added at the end when the list has none: its visit times, the folder type when it has none, and
// this program among its applications. Everything else, the elements and namespaces the copy does
// not know included, comes out as it went in.
class RecentListMerge
{
public:
    struct Entry
    {
        QString folder; // clean, as FileNameCodec holds names
        QString href;
        QString time; // the use, as the list writes times
        QString application;
        QString exec;
    };

    explicit RecentListMerge(Entry entry);

    // The new list; none when `list` is not such a list, or breaks off.
    std::optional<QByteArray> merge(const QByteArray &list);

private:
    void copyStart();
    void copyEnd();
    void writeStart(const QXmlStreamAttributes &attributes);
    void startRoot();
    void startOurs();
    void startApplication();
    void indent(int depth);
    void writeApplication(int depth, int count);
    void writeApplications(int depth);
    void writeType(int depth);
    void writeMetadata(int depth);
    void writeInfo(int depth);
    void writeBookmark();
    QString bookmarkName(const char *name) const { return m_bookmarkPrefix + u':' + QLatin1String(name); }

    Entry m_entry;
    QXmlStreamReader m_reader;
    QXmlStreamWriter m_writer;
    QByteArray m_output;
    QString m_bookmarkPrefix;
    QString m_mimePrefix;
    int m_depth = 0;
    bool m_found = false;
    // Depths of the elements of the folder's bookmark, 0 while outside them.
    int m_ours = 0;
    int m_info = 0;
    int m_metadata = 0;
    int m_applications = 0;
    bool m_sawInfo = false;
    bool m_sawMetadata = false;
    bool m_sawType = false;
    bool m_sawApplications = false;
    bool m_sawApplication = false;
};
