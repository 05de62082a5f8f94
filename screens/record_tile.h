// The summary row of a record wherever records are listed: the table's icon
// in a circle, the record's title, a subtitle of the fields and headline
// values that the definition marks for lists, and the status chip or an
// arrow. Pressing it opens the record's page.
#pragma once

#include "core/definition/table_definition.h"
#include "core/record.h"
#include "screens/pressable_widget.h"

#include <optional>

class QPainter;

namespace kestrum {

class AppTheme;
class RecordStore;

// What one tile shows, derived afresh at each drawing.
struct RecordTileContent {
    QString icon;
    QString title;
    QString subtitle;
    std::optional<StatusChipInfo> chip;
};

class RecordTile : public PressableWidget {
    Q_OBJECT
public:
    RecordTile(RecordStore &store, RecordPtr record, QWidget *parent = nullptr);

    // The tile's content for the record from the store's current data.
    static RecordTileContent build(RecordStore &store, const Record &record);
    // Every tile has this height, so long lists can lay out rows without
    // computing them.
    static int tileHeight();
    // The subtitle wrapped to at most two lines of the width, the second
    // cut with an ellipsis; no line begins with the parts' separator.
    static QStringList subtitleLines(const QString &subtitle, const QFont &font, int width);
    // Draws the content into the rectangle.
    static void paint(QPainter &painter, const QRect &rect, const RecordTileContent &content,
                      const AppTheme &theme, bool hovered, bool pressed, Qt::LayoutDirection direction);

    // The tile's words in reading order (title, subtitle, chip), as a
    // screen reader speaks the row.
    static QString spokenText(const RecordTileContent &content);

    // Pushes the record's detail page over the screen that holds the
    // widget (defined beside the page, in record_detail_page.cpp).
    static void openDetail(QWidget *from, RecordStore &store, const Record &record);

    const RecordPtr &record() const { return m_record; }
    QSize sizeHint() const override;
    QString spokenText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Opens the record's page.
    void activate() override;

private:
    RecordStore &m_store;
    RecordPtr m_record;
};

} // namespace kestrum
