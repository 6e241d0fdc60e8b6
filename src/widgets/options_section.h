#pragma once

#include "card.h"

class CheckboxRow;
class SortingProvider;

// The options card: smart presets, dry run, and automatic sorting with its frequency and the time
// of the last automatic run.
class OptionsSection : public Card
{
    Q_OBJECT

public:
    explicit OptionsSection(SortingProvider &provider, QWidget *parent = nullptr);

private:
    void refresh();

    SortingProvider &m_provider;
    CheckboxRow *m_smartPresets;
    CheckboxRow *m_dryRun;
};
