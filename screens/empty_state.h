// What a page shows when it has nothing to list: a large icon, a title and
// a subtitle, centred.
#pragma once

#include <QWidget>

class QLabel;

namespace kestrum {

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace kestrum
