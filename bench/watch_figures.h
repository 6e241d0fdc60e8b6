#pragma once

#include <string>

class FigureTable;

// The figures of `tidora watch`, each a process of its own on folders of the work folder: the time
// from a file's close to its move, what the watching process costs while nothing arrives (CPU time
// and system calls, by strace), and how many runs a burst of files copied in makes.
class WatchFigures
{
public:
    WatchFigures(FigureTable &table, std::string root, int idleSeconds);
    void run();

private:
    // Files written one by one, each once the one before has moved; the idle watch is measured
    // meanwhile, in a process of its own on a folder nothing touches.
    void latencyAndIdle();
    void burst();

    FigureTable &m_table;
    std::string m_root;
    int m_idleSeconds;
    bool m_privateMounts = false; // whether unshare may give the idle watch mounts of its own
};
