#pragma once

#include <QAbstractButton>

class Pill;
class QLabel;

// One category of a finished run: its name and a pill with the count of files moved there. When
// the window can open folders, the row is a button that opens the category's folder; the Tab key
// reaches it and Enter or Space press it.
class CategoryRow : public QAbstractButton
{
    Q_OBJECT

public:
    // `folderName`, the category folder's own name ("Pictures" for Images), when a click opens it.
    CategoryRow(const QString &category, const QString &count, const QString &folderName,
                QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_name;
    Pill *m_count;
};
