#pragma once

#include <QColor>
#include <QFrame>

class ElidedLabel;
class QLabel;
class SortingProvider;

// The band across the bottom of the window: the status text in the colour its words select, the
// profile, and the platform the program runs on.
class StatusBar : public QFrame
{
    Q_OBJECT

public:
    explicit StatusBar(SortingProvider &provider, QWidget *parent = nullptr);

    // Red for errors and failures, green for success, orange for work under way, grey otherwise and
    // while another run of the folder keeps this one waiting.
    static QColor statusColor(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildStatusItem(const QString &label, QLabel *value, const QColor &color);
    void refresh();
    // The status has the room first: where the bar is too narrow for all three items, the platform
    // gives way, then the profile, and only a status wider than the whole bar is cut.
    void fitItems();

    SortingProvider &m_provider;
    ElidedLabel *m_status;
    QLabel *m_platform;
    QWidget *m_statusItem = nullptr;
    QWidget *m_profileItem = nullptr;
    QWidget *m_platformItem = nullptr;
};
