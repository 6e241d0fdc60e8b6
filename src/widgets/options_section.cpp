#include "options_section.h"

#include "checkbox_row.h"
#include "deferred_refresh.h"
#include "divider.h"
#include "providers/sorting_provider.h"

#include <QVBoxLayout>

OptionsSection::OptionsSection(SortingProvider &provider, QWidget *parent)
    : Card(parent)
    , m_provider(provider)
    , m_smartPresets(new CheckboxRow(tr("Use Smart Presets"),
                                     tr("Automatically sort files into predefined categories"), this))
    , m_dryRun(
          new CheckboxRow(tr("Dry Run (Preview Only)"), tr("Preview changes without moving any files"), this))
{
    contentLayout()->setContentsMargins(20, 8, 20, 8);
    contentLayout()->setSpacing(0);
    contentLayout()->addWidget(m_smartPresets);
    contentLayout()->addWidget(new Divider(this));
    contentLayout()->addWidget(m_dryRun);

    connect(m_smartPresets, &CheckboxRow::clicked, this,
            [this](bool checked) { m_provider.toggleSmartPresets(checked); });
    connect(m_dryRun, &CheckboxRow::clicked, this,
            [this](bool checked) { m_provider.toggleDryRun(checked); });

    new DeferredRefresh(
        provider, [this] { refresh(); }, this);
    refresh();
}

void OptionsSection::refresh()
{
    m_smartPresets->setChecked(m_provider.useSmartPresets());
    m_dryRun->setChecked(m_provider.isDryRun());
}
