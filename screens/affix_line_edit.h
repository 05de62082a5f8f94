// A line edit with a fixed text before or after the input (the currency
// symbol, "%"), drawn inside the box so the border and focus stay the
// line edit's own.
#pragma once

#include <QLineEdit>

class QLabel;

namespace kestrum {

class AffixLineEdit : public QLineEdit {
public:
    AffixLineEdit(const QString &prefix, const QString &suffix, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLabel *makeLabel(const QString &text);
    void placeAffixes();

    QLabel *m_prefix = nullptr;
    QLabel *m_suffix = nullptr;
};

} // namespace kestrum
