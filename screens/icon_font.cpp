/*
 * Turns icon names into glyphs of a bundled symbol font and draws them, either straight onto a
 * painter or into a QIcon. A name is looked up in a fixed table for its codepoint, which becomes a
 * short string that paint draws with the icon font. An unknown name gives codepoint 0 and an empty
 * string, and paint then draws nothing, as it does when the font cannot be loaded; an icon made
 * that way is fully transparent. The table and the font family are static locals, set up on first
 * use and shared by later calls.
 */
#include "screens/icon_font.h"

#include "core/paths.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace kestrum {

namespace {

// Names stand here without the outlined suffix, which codepoint cuts off. Several names may share
// a codepoint, as call and phone do, so a glyph cannot be traced back to one name.
const QHash<QString, char32_t> &codepoints()
{
    // Codepoints of the outlined font (weight 400) that the screens use.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("account_balance_wallet"), 0xE850},
        {QStringLiteral("add"), 0xE145},
        {QStringLiteral("add_circle"), 0xE990},
        {QStringLiteral("arrow_back"), 0xE5C4},
        {QStringLiteral("arrow_drop_down"), 0xE5C5},
        {QStringLiteral("arrow_forward"), 0xE5C8},
        {QStringLiteral("auto_awesome"), 0xE65F},
        {QStringLiteral("backup"), 0xE864},
        {QStringLiteral("badge"), 0xEA67},
        {QStringLiteral("bar_chart"), 0xE26B},
        {QStringLiteral("calendar_month"), 0xEBCC},
        {QStringLiteral("calendar_today"), 0xE935},
        {QStringLiteral("call"), 0xF0D4},
        {QStringLiteral("cancel"), 0xE888},
        {QStringLiteral("chat"), 0xE0C9},
        {QStringLiteral("check"), 0xE668},
        {QStringLiteral("check_circle"), 0xF0BE},
        {QStringLiteral("chevron_left"), 0xE5CB},
        {QStringLiteral("chevron_right"), 0xE5CC},
        {QStringLiteral("close"), 0xE5CD},
        {QStringLiteral("cloud"), 0xF15C},
        {QStringLiteral("cloud_done"), 0xE2BF},
        {QStringLiteral("cloud_download"), 0xE2C0},
        {QStringLiteral("cloud_off"), 0xE2C1},
        {QStringLiteral("cloud_sync"), 0xEB5A},
        {QStringLiteral("cloud_upload"), 0xE2C3},
        {QStringLiteral("content_copy"), 0xE14D},
        {QStringLiteral("delete"), 0xE92E},
        {QStringLiteral("description"), 0xE873},
        {QStringLiteral("done"), 0xE876},
        {QStringLiteral("download"), 0xF090},
        {QStringLiteral("edit"), 0xF097},
        {QStringLiteral("error"), 0xF8B6},
        {QStringLiteral("event"), 0xE878},
        {QStringLiteral("event_repeat"), 0xEB7B},
        {QStringLiteral("expand_less"), 0xE5CE},
        {QStringLiteral("expand_more"), 0xE5CF},
        {QStringLiteral("file_download"), 0xF090},
        {QStringLiteral("file_open"), 0xEAF3},
        {QStringLiteral("file_upload"), 0xF09B},
        {QStringLiteral("filter_list"), 0xE152},
        {QStringLiteral("group"), 0xEA21},
        {QStringLiteral("help"), 0xE8FD},
        {QStringLiteral("history"), 0xE8B3},
        {QStringLiteral("info"), 0xE88E},
        {QStringLiteral("insert_chart"), 0xF0CC},
        {QStringLiteral("inventory"), 0xE179},
        {QStringLiteral("key"), 0xE73C},
        {QStringLiteral("language"), 0xEA07},
        {QStringLiteral("lock"), 0xE899},
        {QStringLiteral("lock_open"), 0xE898},
        {QStringLiteral("logout"), 0xE9BA},
        {QStringLiteral("mail"), 0xE159},
        {QStringLiteral("menu"), 0xE5D2},
        {QStringLiteral("more_horiz"), 0xE5D3},
        {QStringLiteral("more_vert"), 0xE5D4},
        {QStringLiteral("new_releases"), 0xEF76},
        {QStringLiteral("notifications"), 0xE7F5},
        {QStringLiteral("open_in_new"), 0xE89E},
        {QStringLiteral("password"), 0xF042},
        {QStringLiteral("payments"), 0xEF63},
        {QStringLiteral("person"), 0xF0D3},
        {QStringLiteral("person_add"), 0xEA4D},
        {QStringLiteral("phone"), 0xF0D4},
        {QStringLiteral("print"), 0xE8AD},
        {QStringLiteral("receipt"), 0xE8B0},
        {QStringLiteral("receipt_long"), 0xEF6E},
        {QStringLiteral("refresh"), 0xE5D5},
        {QStringLiteral("remove"), 0xE15B},
        {QStringLiteral("restore"), 0xE8B3},
        {QStringLiteral("save"), 0xE161},
        {QStringLiteral("save_alt"), 0xE171},
        {QStringLiteral("savings"), 0xE2EB},
        {QStringLiteral("schedule"), 0xEFD6},
        {QStringLiteral("search"), 0xEF7A},
        {QStringLiteral("send"), 0xE163},
        {QStringLiteral("settings"), 0xE8B8},
        {QStringLiteral("share"), 0xE80D},
        {QStringLiteral("sms"), 0xE625},
        {QStringLiteral("sort"), 0xE164},
        {QStringLiteral("space_dashboard"), 0xE66B},
        {QStringLiteral("store"), 0xE8D1},
        {QStringLiteral("storefront"), 0xEA12},
        {QStringLiteral("sync"), 0xE627},
        {QStringLiteral("sync_problem"), 0xE629},
        {QStringLiteral("system_update"), 0xF2CD},
        {QStringLiteral("system_update_alt"), 0xE8D7},
        {QStringLiteral("table_chart"), 0xE265},
        {QStringLiteral("today"), 0xE8DF},
        {QStringLiteral("translate"), 0xE8E2},
        {QStringLiteral("trending_up"), 0xE8E5},
        {QStringLiteral("tune"), 0xE429},
        {QStringLiteral("update"), 0xE923},
        {QStringLiteral("upload"), 0xF09B},
        {QStringLiteral("upload_file"), 0xE9FC},
        {QStringLiteral("visibility"), 0xE8F4},
        {QStringLiteral("visibility_off"), 0xE8F5},
        {QStringLiteral("warning"), 0xF083},
    };
    return table;
}

QString loadedFamily()
{
    // The initializer runs once, so the font is registered a single time. A failure is kept too:
    // the empty family stays and loading is not tried again. Qt's font database needs the
    // application object, so the first call must come after that exists.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            assetPath(QStringLiteral("fonts/MaterialSymbolsOutlined-Regular.ttf")));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace

char32_t IconFont::codepoint(const QString &name)
{
    const auto &table = codepoints();
    // The full name wins; a suffix is cut off only when the table lacks it.
    if (auto it = table.constFind(name); it != table.cend())
        return *it;
    // The outlined font draws every icon in its outlined form already.
    for (const QString &suffix : {QStringLiteral("_outlined"), QStringLiteral("_outline")}) {
        if (name.endsWith(suffix)) {
            // For example, space_dashboard_outlined loses its last 9 characters and is found as
            // space_dashboard, 0xE66B.
            if (auto it = table.constFind(name.chopped(suffix.size())); it != table.cend())
                return *it;
        }
    }
    // No entry in the table has the value 0, so glyph can take it to mean an unknown name.
    return 0;
}

QStringList IconFont::names()
{
    // The keys come from a hash, so their order is arbitrary; sort them before showing or
    // comparing them.
    return codepoints().keys();
}

QString IconFont::glyph(const QString &name)
{
    const char32_t code = codepoint(name);
    // The count of 1 is needed because code is a single value with no terminating zero behind it.
    return code ? QString::fromUcs4(&code, 1) : QString();
}

bool IconFont::available()
{
    return !loadedFamily().isEmpty();
}

QFont IconFont::font(int pixelSize)
{
    QFont font;
    // Without the icon family the default font stands in; paint checks available first and does
    // not draw with it.
    if (available())
        font = QFont(loadedFamily());
    font.setPixelSize(pixelSize);
    // Stops Qt from fetching a missing glyph from some other font, where the same codepoint may
    // hold an unrelated sign.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void IconFont::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour,
                     int pixelSize)
{
    const QString text = glyph(name);
    // Leaves before save, so that save and restore stay paired.
    if (text.isEmpty() || !available())
        return;
    painter.save();
    // Arrows and chevrons point the way of reading, as in every toolkit that
    // lays out right to left.
    static const QStringList directional{QStringLiteral("arrow_back"), QStringLiteral("arrow_forward"),
                                         QStringLiteral("chevron_left"), QStringLiteral("chevron_right")};
    if (QGuiApplication::layoutDirection() == Qt::RightToLeft && directional.contains(name)) {
        // Mirrors about the middle of the rect, as x lands at twice the centre minus x. For a rect
        // from 10 to 34 the centre is 22, so 10 lands at 34 and the glyph stays in its own box.
        painter.translate(rect.center().x() * 2, 0);
        painter.scale(-1, 1);
    }
    painter.setFont(font(pixelSize));
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QIcon IconFont::icon(const QString &name, const QColor &colour, int pixelSize)
{
    QIcon result;
    // The application's ratio is the highest among its screens, which keeps the icon sharp on
    // each; without an application object 1.0 is used.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const auto render = [&](const QColor &c) {
        // The pixmap is sized in device pixels: 24 at a ratio of 2 gives 48 by 48. Setting the
        // ratio before the painter opens lets the drawing below go on in logical units of 24.
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it must be cleared before the glyph goes on top.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, c, pixelSize);
        return pixmap;
    };
    result.addPixmap(render(colour), QIcon::Normal);
    QColor disabled = colour;
    // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes 0.19.
    // Supplying this pixmap also keeps Qt from deriving a greyed one through the style.
    disabled.setAlphaF(colour.alphaF() * 0.38f);
    result.addPixmap(render(disabled), QIcon::Disabled);
    return result;
}

} // namespace kestrum
