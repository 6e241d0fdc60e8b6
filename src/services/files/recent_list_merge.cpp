/*
 * Rewrites an XBEL list in a single pass: merge() pulls tokens from the reader and passes them to
 * the writer, with start and end elements going through copyStart() and copyEnd(). These two share
 * the current depth, the depth marks of the folder's bookmark and flags for the parts already met.
 * A start tag sets marks and flags; at the matching end tag whatever was not met is written before
 * the element closes. The write functions nest, so a missing part brings everything below it. None
 * of this state is reset, so an object serves one merge.
 */
#include "services/files/recent_list_merge.h"

#include "services/files/file_name_codec.h"

#include <QDir>
#include <climits>

namespace {

const QString bookmarkSpace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeSpace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString metadataOwner = QStringLiteral("http://freedesktop.org");

// The XBEL elements (xbel, bookmark, info, metadata) are in no namespace of the desktop's own.
bool isXbel(const QXmlStreamReader &reader, QLatin1String name)
{
    return reader.name() == name && reader.namespaceUri() != bookmarkSpace &&
           reader.namespaceUri() != mimeSpace;
}

// Compares the namespace itself, not the prefix, so a list that binds a prefix of its own choosing
// still matches.
bool isIn(const QXmlStreamReader &reader, const QString &space, QLatin1String name)
{
    return reader.name() == name && reader.namespaceUri() == space;
}

// A prefix for the namespace that no declaration of the root binds to another one.
QString freePrefix(const QXmlStreamNamespaceDeclarations &declarations, const QString &wanted)
{
    QString prefix = wanted;
    // With "bookmark" bound to something else the first round moves on to "bookmark1", which the
    // second round returns if it is free. The root has finitely many declarations, so the loop
    // ends.
    for (int n = 1;; ++n) {
        if (std::none_of(declarations.begin(), declarations.end(),
                         [&](const QXmlStreamNamespaceDeclaration &d) { return d.prefix() == prefix; }))
            return prefix;
        prefix = wanted + QString::number(n);
    }
}

} // namespace

RecentListMerge::RecentListMerge(Entry entry)
    : m_entry(std::move(entry))
    , m_writer(&m_output)
{}

std::optional<QByteArray> RecentListMerge::merge(const QByteArray &list)
{
    // The whole list is handed over at once, so text that stops inside an element makes the reader
    // report an error instead of waiting for more.
    m_reader.addData(list);
    bool sawRoot = false;
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Depth 0 means no element is open, so this start tag would be a root: it must be the
            // first one and an xbel. copyStart() raises the depth, so the test has to come before
            // it.
            if (m_depth == 0 && (sawRoot || !isXbel(m_reader, QLatin1String("xbel"))))
                return std::nullopt;
            sawRoot = true;
            copyStart();
            break;
        case QXmlStreamReader::EndElement:
            copyEnd();
            break;
        case QXmlStreamReader::StartDocument:
            // A list without an XML declaration gets one: the copy is written in UTF-8 whatever
            // the list was written in.
            if (m_reader.isStandaloneDocument())
                m_writer.writeStartDocument(QStringLiteral("1.0"), true);
            else
                m_writer.writeStartDocument(QStringLiteral("1.0"));
            m_writer.writeCharacters(QStringLiteral("\n"));
            break;
        case QXmlStreamReader::Invalid:
            // The output written so far is dropped with the object; RecentFolders::add() then
            // returns without touching the file.
            return std::nullopt;
        default:
            m_writer.writeCurrentToken(m_reader);
            // The reader gives no layout outside the root: one line each.
            if (m_depth == 0 && !m_reader.isCharacters())
                m_writer.writeCharacters(QStringLiteral("\n"));
        }
    }
    if (m_reader.hasError() || !sawRoot)
        return std::nullopt;
    return m_output;
}

// By the names as the list spells them, prefixes and all: a reader that looks at the names alone
// finds them as it wrote them.
void RecentListMerge::writeStart(const QXmlStreamAttributes &attributes)
{
    m_writer.writeStartElement(m_reader.qualifiedName().toString());
    for (const QXmlStreamNamespaceDeclaration &declaration : m_reader.namespaceDeclarations()) {
        const QString name = declaration.prefix().isEmpty()
                                 ? QStringLiteral("xmlns")
                                 : QStringLiteral("xmlns:") + declaration.prefix().toString();
        // Declarations are written as plain attributes, which keeps the writer from making up
        // prefixes of its own.
        m_writer.writeAttribute(name, declaration.namespaceUri().toString());
    }
    for (const QXmlStreamAttribute &attribute : attributes) {
        // A default of the document's DTD is the DTD's to give, not the element's.
        if (!attribute.isDefault())
            m_writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
}

void RecentListMerge::copyStart()
{
    ++m_depth;
    if (m_depth == 1)
        return startRoot();
    const QXmlStreamAttributes attributes = m_reader.attributes();
    // Only a direct child of the root is compared, and only until the first match; a later
    // bookmark of the same folder is copied unchanged.
    if (m_depth == 2 && !m_found && isXbel(m_reader, QLatin1String("bookmark"))) {
        const std::optional<QString> path =
            FileNameCodec::fromFileUrl(attributes.value(QLatin1String("href")).toString());
        // The listed path is cleaned before the comparison, so "/a/b/" matches the entry "/a/b".
        // This relies on the entry's folder being clean already.
        if (path && QDir::cleanPath(*path) == m_entry.folder)
            return startOurs();
    }
    // A mark of 0 counts as false, so each test needs its parent to be open and exactly one level
    // up. With the bookmark at depth 2, info is at 3, metadata at 4, applications at 5 and
    // application at 6.
    if (m_ours && m_depth == m_ours + 1 && isXbel(m_reader, QLatin1String("info"))) {
        m_info = m_depth;
        m_sawInfo = true;
    } else if (m_info && m_depth == m_info + 1 && isXbel(m_reader, QLatin1String("metadata")) &&
               attributes.value(QLatin1String("owner")) == metadataOwner) {
        m_metadata = m_depth;
        m_sawMetadata = true;
    } else if (m_metadata && m_depth == m_metadata + 1 &&
               isIn(m_reader, mimeSpace, QLatin1String("mime-type"))) {
        // Only the presence of a type matters: one that the entry already has is copied as it is,
        // whatever it says.
        m_sawType = true;
    } else if (m_metadata && m_depth == m_metadata + 1 &&
               isIn(m_reader, bookmarkSpace, QLatin1String("applications"))) {
        m_applications = m_depth;
        m_sawApplications = true;
    } else if (m_applications && m_depth == m_applications + 1 &&
               isIn(m_reader, bookmarkSpace, QLatin1String("application")) &&
               attributes.value(QLatin1String("name")) == m_entry.application) {
        return startApplication();
    }
    writeStart(attributes);
}

void RecentListMerge::startRoot()
{
    const QXmlStreamNamespaceDeclarations declarations = m_reader.namespaceDeclarations();
    for (const QXmlStreamNamespaceDeclaration &declaration : declarations) {
        // A default namespace gives no prefix, and the names written for the entry need one.
        if (declaration.prefix().isEmpty())
            continue;
        if (declaration.namespaceUri() == bookmarkSpace && m_bookmarkPrefix.isEmpty())
            m_bookmarkPrefix = declaration.prefix().toString();
        if (declaration.namespaceUri() == mimeSpace && m_mimePrefix.isEmpty())
            m_mimePrefix = declaration.prefix().toString();
    }
    // The writer keeps the start tag open until other content follows, so the missing declarations
    // below can still be added to it as attributes. They must come before anything else is
    // written.
    writeStart(m_reader.attributes());
    // What the folder's entry needs and the list does not declare.
    if (m_bookmarkPrefix.isEmpty()) {
        m_bookmarkPrefix = freePrefix(declarations, QStringLiteral("bookmark"));
        m_writer.writeAttribute(QStringLiteral("xmlns:") + m_bookmarkPrefix, bookmarkSpace);
    }
    if (m_mimePrefix.isEmpty()) {
        m_mimePrefix = freePrefix(declarations, QStringLiteral("mime"));
        m_writer.writeAttribute(QStringLiteral("xmlns:") + m_mimePrefix, mimeSpace);
    }
}

void RecentListMerge::startOurs()
{
    m_found = true;
    m_ours = m_depth;
    QXmlStreamAttributes attributes;
    bool added = false;
    for (const QXmlStreamAttribute &attribute : m_reader.attributes()) {
        const QStringView name = attribute.qualifiedName();
        // The two times are left out here and appended below with the new use, as an element may
        // not carry an attribute twice. An existing "added" stays, so the entry keeps its first
        // date.
        if (attribute.isDefault() || name == u"modified" || name == u"visited")
            continue;
        added = added || name == u"added";
        attributes.append(attribute);
    }
    if (!added)
        attributes.append(QStringLiteral("added"), m_entry.time);
    attributes.append(QStringLiteral("modified"), m_entry.time);
    attributes.append(QStringLiteral("visited"), m_entry.time);
    writeStart(attributes);
}

void RecentListMerge::startApplication()
{
    m_sawApplication = true;
    bool counted = false;
    const int count = m_reader.attributes().value(QLatin1String("count")).toInt(&counted);
    QXmlStreamAttributes attributes;
    for (const QXmlStreamAttribute &attribute : m_reader.attributes()) {
        const QStringView name = attribute.qualifiedName();
        if (!attribute.isDefault() && name != u"exec" && name != u"modified" && name != u"count")
            attributes.append(attribute);
    }
    attributes.append(QStringLiteral("exec"), m_entry.exec);
    attributes.append(QStringLiteral("modified"), m_entry.time);
    // A count of 4 becomes 5. A missing, unreadable, zero or negative count starts again at 1, and
    // so does INT_MAX, which could not be raised without overflow.
    attributes.append(QStringLiteral("count"),
                      QString::number(counted && count > 0 && count < INT_MAX ? count + 1 : 1));
    writeStart(attributes);
}

void RecentListMerge::copyEnd()
{
    // Runs before the end tag is written, so added parts land inside the element. Each mark goes
    // back to 0 on leaving; otherwise elements at the same depth in later bookmarks would be taken
    // for this folder's.
    if (m_ours && m_depth == m_applications) {
        if (!m_sawApplication)
            writeApplication(m_depth, 1);
        m_applications = 0;
    } else if (m_ours && m_depth == m_metadata) {
        if (!m_sawType)
            writeType(m_depth);
        if (!m_sawApplications)
            writeApplications(m_depth);
        m_metadata = 0;
    } else if (m_ours && m_depth == m_info) {
        if (!m_sawMetadata)
            writeMetadata(m_depth);
        m_info = 0;
    } else if (m_ours && m_depth == m_ours) {
        if (!m_sawInfo)
            writeInfo(m_depth);
        m_ours = 0;
    } else if (m_depth == 1 && !m_found) {
        // The root is closing and no bookmark matched, which is also how a list with no entries
        // gets its first one.
        writeBookmark();
    }
    m_writer.writeEndElement();
    --m_depth;
}

void RecentListMerge::indent(int depth)
{
    // Two spaces for each level below the root: depth 1 gives a bare line break, depth 3 four
    // spaces.
    m_writer.writeCharacters(u'\n' + QString(2 * (depth - 1), u' '));
}

void RecentListMerge::writeApplication(int parent, int count)
{
    indent(parent + 1);
    // An empty element closes itself when the next content is written; a writeEndElement() for it
    // would close the parent instead.
    m_writer.writeEmptyElement(bookmarkName("application"));
    m_writer.writeAttribute(QStringLiteral("name"), m_entry.application);
    m_writer.writeAttribute(QStringLiteral("exec"), m_entry.exec);
    m_writer.writeAttribute(QStringLiteral("modified"), m_entry.time);
    m_writer.writeAttribute(QStringLiteral("count"), QString::number(count));
}

void RecentListMerge::writeApplications(int parent)
{
    indent(parent + 1);
    m_writer.writeStartElement(bookmarkName("applications"));
    // The parent passed down is the depth of the element just opened, which is one more than this
    // function's own parent.
    writeApplication(parent + 1, 1);
    indent(parent + 1);
    m_writer.writeEndElement();
}

void RecentListMerge::writeType(int parent)
{
    indent(parent + 1);
    m_writer.writeEmptyElement(m_mimePrefix + QStringLiteral(":mime-type"));
    m_writer.writeAttribute(QStringLiteral("type"), QStringLiteral("inode/directory"));
}

void RecentListMerge::writeMetadata(int parent)
{
    indent(parent + 1);
    m_writer.writeStartElement(QStringLiteral("metadata"));
    m_writer.writeAttribute(QStringLiteral("owner"), metadataOwner);
    writeType(parent + 1);
    writeApplications(parent + 1);
    indent(parent + 1);
    m_writer.writeEndElement();
}

void RecentListMerge::writeInfo(int parent)
{
    indent(parent + 1);
    m_writer.writeStartElement(QStringLiteral("info"));
    writeMetadata(parent + 1);
    indent(parent + 1);
    m_writer.writeEndElement();
}

void RecentListMerge::writeBookmark()
{
    indent(2);
    m_writer.writeStartElement(QStringLiteral("bookmark"));
    m_writer.writeAttribute(QStringLiteral("href"), m_entry.href);
    for (const char *name : {"added", "modified", "visited"})
        m_writer.writeAttribute(QLatin1String(name), m_entry.time);
    // The bookmark sits at depth 2, so its info is indented for depth 3.
    writeInfo(2);
    indent(2);
    m_writer.writeEndElement();
    // Puts the root's end tag, which copyEnd() writes next, on a line of its own.
    indent(1);
}
