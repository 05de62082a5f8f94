#include "screens/root_app.h"

#include "core/record_store.h"
#include "core/translations.h"
#include "screens/app_fonts.h"
#include "screens/app_theme.h"
#include "screens/circular_progress.h"
#include "screens/home_shell.h"
#include "screens/page_stack.h"
#include "screens/snack_bar.h"
#include "screens/theme_watcher.h"

#include <QApplication>
#include <QGridLayout>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrum {

namespace {

// The loading page: a blank page with the ring in its centre, no text.
QWidget *loadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("loadingPage"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new CircularProgress(page), 0, 0, Qt::AlignCenter);
    return page;
}

} // namespace

RootApp::RootApp(RecordStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_watcher(new ThemeWatcher(this)), m_pages(new PageStack(this))
{
    setObjectName(QStringLiteral("rootApp"));
    // One look on every platform: Fusion draws from the palette, and the
    // style sheet adds the theme's shapes.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    loadApplicationFonts();
    setAttribute(Qt::WA_StyledBackground);
    resize(1280, 720);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    m_pages->setBase(loadingPage());

    // The application's frame shows the definition in the current language
    // and theme, and the shell once the store has loaded: no record, setting
    // or sync run changes it.
    connect(&m_store, &RecordStore::changed, this, [this](const StoreChange &change) {
        if (change.isEverything())
            buildApplication();
    });
    connect(&m_store, &RecordStore::tablesBeingParsed, this, &RootApp::prepareShell);
    // The store folder removed under the running program has been written
    // again whole: the owner hears of it once, whatever page is shown.
    connect(&m_store, &RecordStore::storeFolderRemade, this, [this](const QString &folder) {
        showSnackBar(lastingSnackBarHost(this),
                     kestrum::tr(QStringLiteral("The data folder {folder} was missing. It has been made again, and "
                                                "everything the program holds has been saved into it."),
                                 {{QStringLiteral("folder"), folder}}));
    });
    connect(&Translations::instance(), &Translations::languageChanged, this, [this] {
        dropPreparedShell();
        buildApplication();
        rebuildShell();
    });
    // The write runs after the switch, so the window is already in the
    // chosen language when it tells.
    connect(&Translations::instance(), &Translations::languageChoiceNotKept, this, [this] {
        showSnackBar(this, kestrum::tr(QStringLiteral("Your language choice could not be kept for the next start.")));
    });
    m_dark = m_watcher->dark();
    connect(m_watcher, &ThemeWatcher::darkChanged, this, [this](bool dark) {
        m_dark = dark;
        dropPreparedShell();
        buildApplication();
        rebuildShell();
    });
    buildApplication();
}

void RootApp::prepareShell()
{
    // Once every table document has been read: the UI thread is then idle
    // until the workers have parsed them (made earlier, it would hold up
    // the progress ring and the reads' hand-over to the parsers).
    if (m_preparedShell || m_store.loaded() || shell())
        return;
    m_preparedShell = new HomeShell(m_store, this);
    m_preparedShell->hide();
}

void RootApp::dropPreparedShell()
{
    // Texts, icons and colours are fixed when widgets are made: a shell
    // made for another language or theme is made again.
    if (!m_preparedShell)
        return;
    delete m_preparedShell.data();
    // The tables are still being parsed (the shell is made only then).
    QTimer::singleShot(0, this, &RootApp::prepareShell);
}

RootApp::~RootApp() = default;

const AppTheme &RootApp::lightTheme()
{
    return lightAppTheme();
}

const AppTheme &RootApp::darkTheme()
{
    return darkAppTheme();
}

QList<QLocale> RootApp::supportedLocales()
{
    QList<QLocale> locales;
    for (const Language &language : Language::all())
        locales.append(QLocale(language.code));
    return locales;
}

QLocale RootApp::currentLocale()
{
    return QLocale(Translations::instance().currentLanguage());
}

QString RootApp::applicationTitle(const AppDefinition &definition)
{
    return definition.displayName + QStringLiteral(" \u2013 tolvern");
}

const AppTheme &RootApp::theme() const
{
    return m_dark ? darkTheme() : lightTheme();
}

HomeShell *RootApp::shell() const
{
    return qobject_cast<HomeShell *>(m_pages->base());
}

void RootApp::buildApplication()
{
    setWindowTitle(applicationTitle(m_store.appDefinition()));

    const AppTheme &current = theme();
    current.mark(this);
    current.apply();

    const QString code = Translations::instance().currentLanguage();
    const Language &language = Language::byCode(code);
    const QLocale locale = currentLocale();
    if (QLocale() != locale)
        QLocale::setDefault(locale);
    setLocale(locale);
    // Set explicitly, so the direction follows the language whether or not
    // Qt has a translation of its own for it.
    const Qt::LayoutDirection direction = language.rtl ? Qt::RightToLeft : Qt::LeftToRight;
    if (QGuiApplication::layoutDirection() != direction)
        QGuiApplication::setLayoutDirection(direction);
    const QFont font = applicationFont(language.code);
    if (QApplication::font() != font)
        QApplication::setFont(font);

    if (m_store.loaded() && !shell()) {
        HomeShell *made = m_preparedShell ? m_preparedShell.data() : new HomeShell(m_store);
        m_preparedShell = nullptr;
        m_pages->setBase(made);
    }
}

void RootApp::rebuildShell()
{
    // Texts, icons and colours are fixed when widgets are made, so a new
    // language or theme makes a new shell that keeps the user's place.
    if (HomeShell *old = shell())
        m_pages->setBase(new HomeShell(m_store, old->state()));
}

} // namespace kestrum
