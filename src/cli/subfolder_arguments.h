#pragma once

#include "models/subfolder_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <optional>

// The options of sort, watch and schedule that take a run into subfolders: --recursive[=DEPTH],
// --keep-structure, --exclude GLOB and --cross-file-systems.
class SubfolderArguments
{
    Q_DECLARE_TR_FUNCTIONS(SubfolderArguments)

public:
    SubfolderArguments();

    // Takes the depth out of "--recursive=DEPTH", which the parser cannot read as an optional value;
    // call before parsing.
    QStringList prepare(const QStringList &arguments);
    void addTo(QCommandLineParser &parser) const;

    // The options the command line asks for; an error text when the depth is no number of levels.
    std::optional<QString> read(const QCommandLineParser &parser, SubfolderOptions &options) const;
    // The command line's options on top of the rule file's settings.
    static SubfolderOptions merged(const SubfolderOptions &commandLine, const SubfolderOptions &settings);
    // The same options as words, for a schedule's command line: none when none was given.
    QStringList words(const QCommandLineParser &parser) const;

private:
    QCommandLineOption m_recursive;
    QCommandLineOption m_keepStructure;
    QCommandLineOption m_exclude;
    QCommandLineOption m_crossFileSystems;
    QCommandLineOption m_removeEmpty;
    std::optional<QString> m_depth; // as given after "--recursive="
};
