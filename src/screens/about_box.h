#pragma once

#include <QMessageBox>

// What Tidora is: its version, its licence, and where it keeps its journal and its settings.
class AboutBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    static QString text();
};
