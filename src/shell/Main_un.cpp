#include "shell/Main_un.h"

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/File_Show_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using zefui::Named;
using zefui::On;
using zefui::PlainCaption;

namespace {

// A window of a layer above, when the registry has connected one (a window test may not).
void call(const std::function<void()>& open)
{
    if (open)
        open();
}

QAction* menuItem(QMenu* menu, const char* name, const QString& caption,
                  const QKeySequence& shortcut)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    return item;
}

QAction* separator(QMenu* menu, const char* name)
{
    QAction* item = menu->addSeparator();
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

QMenu* menu(QMenuBar* bar, const char* name, const QString& caption)
{
    QMenu* item = Named(bar->addMenu(caption), name, PlainCaption(caption));
    return item;
}

QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QKeySequence N20Shortcut()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete);
}

// What each status-bar panel is, for screen readers.
QString panelRole(std::size_t panel)
{
    static const QString roles[] = {
        QStringLiteral("Стего"),         QStringLiteral("Открытый стегофайл"),
        QStringLiteral("Текущее время"), QStringLiteral("Часы"),
        QStringLiteral("Сообщение"),
    };
    return roles[panel];
}

}  // namespace

TfmMain::TfmMain() : TForm(QStringLiteral("ЗЭФ"))
{
    buildMenu();
    buildHeaderEdits();
    buildStatusBar();

    // Under the header, as wide as it: the window keeps its width whatever the line says.
    lblProtected = Named(new QLabel, "lblProtected", QString());
    lblProtected->setWordWrap(true);
    lblProtected->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblProtected->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(mnMain);
    layout->addWidget(Bevel1);
    layout->addWidget(lblProtected);
    layout->addWidget(stBar);
    setAutoSize(true);

    dlgOpen.Filter = zefui::ContainerFilter();
    dlgOpen.Title = QStringLiteral("Открыть стегофайл");
    dlgOpen.PicturePreview = true;
    // The folder of a picture opened here may be where a protected file lies: it is followed in
    // this run, and remembered only once the picture turns out to be a stego file of the open
    // format (rememberStegoFile).
    dlgOpen.RememberFolder = false;
    setAcceptDrops(true);
    fillRecentMenu();
    // The options window may have cleared the list meanwhile.
    On(N1, &QMenu::aboutToShow, this, &TfmMain::fillRecentMenu);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    On(Timer1, &QTimer::timeout, this, &TfmMain::Timer1Timer);
    Timer1->start();
}

void TfmMain::buildMenu()
{
    mnMain = Named(new QMenuBar(this), "mnMain", QStringLiteral("Главное меню"));

    N1 = menu(mnMain, "N1", QStringLiteral("&Файл"));
    N2 = menuItem(N1, "N2", QStringLiteral("&Создать стегофайл"),
                  QKeySequence(Qt::CTRL | Qt::Key_C));
    N3 = menuItem(N1, "N3", QStringLiteral("&Открыть стегофайл"),
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    N4 = menuItem(N1, "N4", QStringLiteral("&Закрыть стегофайл "),
                  QKeySequence(Qt::CTRL | Qt::Key_X));
    mnRecent = Named(N1->addMenu(QStringLiteral("Последние файлы")), "mnRecent",
                     QStringLiteral("Последние файлы"));
    N5 = separator(N1, "N5");
    N18 = menuItem(N1, "N18", QStringLiteral("&Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q));

    N6 = menu(mnMain, "N6", QStringLiteral("&Действия"));
    N9 = menuItem(N6, "N9", QStringLiteral("Текстовый редактор"), QKeySequence(Qt::Key_F2));
    N11 = menuItem(N6, "N11", QStringLiteral("Шифрование файлов"), QKeySequence(Qt::Key_F3));
    N15 = separator(N6, "N15");
    N16 = menuItem(N6, "N16", QStringLiteral("Извлечь файл"),
                   QKeySequence(Qt::CTRL | Qt::Key_Delete));
    N20 = menuItem(N6, "N20", ProtectedItemText, N20Shortcut());

    N7 = menu(mnMain, "N7", QStringLiteral("&Опции"));
    N12 = menuItem(N7, "N12", QStringLiteral("Конфигурация "), QKeySequence(Qt::Key_F4));
    N13 = separator(N7, "N13");
    N14 = menuItem(N7, "N14", QStringLiteral("Статус бар"), QKeySequence(Qt::CTRL | Qt::Key_S));
    N14->setCheckable(true);
    N14->setChecked(true);

    N8 = menu(mnMain, "N8", QStringLiteral("&Помощь"));
    N10 = menuItem(N8, "N10", QStringLiteral("Справочник"), QKeySequence(Qt::Key_F1));
    N17 = separator(N8, "N17");
    N19 =
        menuItem(N8, "N19", QStringLiteral("О программе..."), QKeySequence(Qt::SHIFT | Qt::Key_F1));

    On(N2, &QAction::triggered, this, &TfmMain::N2Click);
    On(N3, &QAction::triggered, this, &TfmMain::N3Click);
    On(N4, &QAction::triggered, this, &TfmMain::N4Click);
    On(N18, &QAction::triggered, this, &TfmMain::N18Click);
    On(N9, &QAction::triggered, this, &TfmMain::N9Click);
    On(N11, &QAction::triggered, this, &TfmMain::N11Click);
    On(N16, &QAction::triggered, this, &TfmMain::N16Click);
    On(N20, &QAction::triggered, this, &TfmMain::N20Click);
    On(N12, &QAction::triggered, this, &TfmMain::N12Click);
    // Qt ticks a checkable item before its handler runs; the handler decides from the mark as it
    // stood at the click, so the automatic tick is undone first.
    On(N14, &QAction::triggered, this, [this] {
        N14->setChecked(!N14->isChecked());
        N14Click();
    });
    On(N10, &QAction::triggered, this, &TfmMain::N10Click);
    On(N19, &QAction::triggered, this, &TfmMain::N19Click);
}

void TfmMain::buildHeaderEdits()
{
    Bevel1 = Named(new QFrame, "Bevel1", QStringLiteral("Стегофайл"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Raised);
    auto* grid = new QGridLayout(Bevel1);
    grid->setHorizontalSpacing(16);

    const auto place = [&](QLineEdit*& edit, const char* name, const QString& label, int column,
                           int row, QPalette::ColorRole background) {
        edit = Named(new QLineEdit, name, label.trimmed());
        edit->setReadOnly(true);
        edit->setMinimumWidth(210);
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, colours.color(background));
        edit->setPalette(colours);
        edit->installEventFilter(this);
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row * 2, column);
        grid->addWidget(edit, row * 2 + 1, column);
    };
    // The stego file's name stands out in the grey of a scroll bar's trough (a shade darker than
    // the window in every style); the other five take the menu's colour, that of the window.
    place(edtSt, "edtSt", QStringLiteral("Стего"), 0, 0, QPalette::Midlight);
    place(edtAlg_s, "edtAlg_s", QStringLiteral("Алгоритм стегокодирования"), 0, 1,
          QPalette::Window);
    place(edtAlg_c, "edtAlg_c", QStringLiteral("Алгоритм кодирования"), 0, 2, QPalette::Window);
    place(edtFile, "edtFile", QStringLiteral("Файл "), 1, 0, QPalette::Window);
    place(edtFSize, "edtFSize", QStringLiteral("Размер файла"), 1, 1, QPalette::Window);
    place(edtPass, "edtPass", QStringLiteral("Пароль"), 1, 2, QPalette::Window);
}

void TfmMain::buildStatusBar()
{
    stBar = Named(new QStatusBar, "stBar", QStringLiteral("Строка состояния"));
    stBar->setSizeGripEnabled(false);
    struct PanelLook {
        const char* name;
        QString text;
        int width;
        int frame;
    };
    const PanelLook looks[] = {
        {"Panel0", QStringLiteral("Стего"), 40, QFrame::Panel | QFrame::Raised},
        {"Panel1", QStringLiteral("Не выбран"), 256, QFrame::Panel | QFrame::Sunken},
        {"Panel2", QStringLiteral("Текущее время"), 90, QFrame::Panel | QFrame::Raised},
        {"Panel3", QStringLiteral("Время "), 50, QFrame::Panel | QFrame::Sunken},
        {"Panel4", QString(), 50, QFrame::NoFrame},
    };
    // The message panel is empty until a picture without the marker is opened; its text may be
    // longer than the window is wide and is shortened like the path.
    // The widths were chosen for a small bitmap font; with the system's font a panel is at least
    // as wide as its text (the clock's as wide as a time in the long format).
    const QString sampleTime = QLocale::system().toString(QTime(23, 59, 59), QLocale::LongFormat);
    for (std::size_t i = 0; i < Panels.size(); ++i) {
        // The path panel shortens a long path instead of widening the window past the screen.
        QLabel* label = i == 1 || i == 4 ? new ElidedLabel : new QLabel;
        label->setObjectName(QString::fromLatin1(looks[i].name));
        Panels[i] = label;
        showInPanel(i, looks[i].text);
        label->setFrameStyle(looks[i].frame);
        const QString widest = i == 3 ? sampleTime : i == 1 ? QString() : looks[i].text;
        const int textWidth = label->fontMetrics().horizontalAdvance(widest) + 12;
        label->setMinimumWidth(std::max(looks[i].width, textWidth));
        stBar->addWidget(label, i == 1 || i == 4 ? 1 : 0);
    }
}

// A panel's text, also in its tool tip (the path panel may show it shortened) and for screen
// readers: the accessible name says what the panel is and what it shows, the description is the
// text alone.
void TfmMain::showInPanel(std::size_t panel, const QString& text)
{
    QLabel* label = Panels[panel];
    label->setText(text);
    label->setToolTip(text);
    const QString role = panelRole(panel);
    const QString value = text.trimmed();
    label->setAccessibleName(
        value.isEmpty() || value == role ? role : role + QStringLiteral(": ") + value);
    label->setAccessibleDescription(text);
}

// The window follows its contents (the automatic sizing of the status bar toggle).
void TfmMain::setAutoSize(bool on)
{
    layout()->setSizeConstraint(on ? QLayout::SetFixedSize : QLayout::SetDefaultConstraint);
    if (on) {
        layout()->activate();
    } else {
        // A fixed size stays in force until it is lifted; the window may now be given any height.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

std::array<QLineEdit*, 6> TfmMain::HeaderEdits() const
{
    return {edtPass, edtFile, edtSt, edtAlg_c, edtAlg_s, edtFSize};
}

QString TfmMain::CipherName(char code)
{
    return qs(stego::CipherTextOrCode(code));
}

QString TfmMain::LevelName(char code)
{
    return qs(stego::LevelTextOrCode(code));
}

void TfmMain::FormCreate()
{
    for (QLineEdit* edit : HeaderEdits())
        edit->setEnabled(false);
    StegoObj = new TStego();
    CodeObj = new TCode();
    N16->setEnabled(false);
    N20->setEnabled(false);
    N4->setEnabled(false);
}

void TfmMain::FormActivate()
{
    dlgOpen.InitialDir = fmOpt->edtDir->text();
}

void TfmMain::FormClose(CloseAction& action)
{
    zefui::Remember(zefui::Setting::MainGeometry, saveGeometry());
    // Closed from its frame the main window ends the program as "&Выход" does; otherwise the
    // program would go on running with no window to be seen. The other windows' exit commands
    // close it from the program and keep the engine objects, as they always have. A run that
    // goes on is stopped first, or the window stays, as the user answers.
    if (!ClosingFromFrame())
        return;
    if (!MayEndRuns()) {
        action = CloseAction::Keep;
        return;
    }
    N18Click();
}

void TfmMain::N3Click()
{
    if (!dlgOpen.Execute())
        return;
    OpenStego(dlgOpen.FileName);
}

void TfmMain::OpenStego(const QString& file)
{
    const std::string path = file.toStdString();
    // A rejected picture changes nothing: the extraction that may follow works on the stego
    // file the window shows.
    TStegoUndo before(*StegoObj);
    StegoObj->StegoFile.Path = path;
    StegoObj->StegoFile.Name = TStego::ShortName(path);
    if (StegoObj->IsStego()) {
        StegoObj->ReadHeader();
        before.Keep();
        ShowStegoHeader();
        return;
    }
    // Nothing tells a picture that holds a protected file from one that holds nothing, so a
    // picture without the marker is no error: it is opened for the protected extraction.
    const std::optional<carrier::Kind> kind = containerKind(path);
    if (!kind) {
        zefui::Beep();
        zefui::ShowMessage(QStringLiteral("Это не стего-файл"));
        return;
    }
    before.Keep();
    showPictureWithoutMarker(*kind);
}

std::optional<carrier::Kind> TfmMain::containerKind(const std::string& path)
{
    try {
        return carrier::Identify(path);
    } catch (const zef::Refusal&) {
        return std::nullopt;
    }
}

QString TfmMain::NoMarkerLine(carrier::Kind kind, const QString& fileName)
{
    return QStringLiteral("«") + fileName + QStringLiteral("» — это ") +
           qs(carrier::KindText(kind)) +
           QStringLiteral(" без метки стегофайла. В таком файле может быть спрятан защищённый "
                          "файл: чтобы извлечь его, выберите «Действия» → «") +
           ProtectedItemText + QStringLiteral("» (") +
           N20Shortcut().toString(QKeySequence::NativeText) +
           QStringLiteral(") и введите пароль, с которым он был спрятан.");
}

void TfmMain::showPictureWithoutMarker(carrier::Kind kind)
{
    clearHeader();
    edtSt->setEnabled(true);
    edtSt->setText(qs(StegoObj->StegoFile.Name));
    N16->setEnabled(false);
    N20->setEnabled(true);
    N4->setEnabled(true);
    const QString path = qs(StegoObj->StegoFile.Path);
    showInPanel(1, path);
    lblProtected->setText(NoMarkerLine(kind, QFileInfo(path).fileName()));
    lblProtected->setAccessibleName(lblProtected->text());
    lblProtected->show();
    // Such a picture looks like any other to whoever has no password; the settings file must
    // not say otherwise by naming it.
    zefui::ForgetRecentFile(path);
    fillRecentMenu();
}

void TfmMain::clearHeader()
{
    for (QLineEdit* edit : HeaderEdits()) {
        edit->clear();
        edit->setEnabled(false);
    }
}

void TfmMain::ShowStegoHeader()
{
    SetEnabled(true);
    SetFocus();
    for (QLineEdit* edit : HeaderEdits())
        edit->setEnabled(true);
    edtSt->setText(qs(StegoObj->StegoFile.Name) + QStringLiteral(".bmp"));
    edtFile->setText(qs(StegoObj->Hidden.Name) + QStringLiteral(".txt"));
    edtFSize->setText(QString::number(StegoObj->Hidden.Size));
    edtPass->setText(
        QString(static_cast<qsizetype>(zef::utf8Length(StegoObj->Pass)), QLatin1Char('*')));
    edtAlg_c->setText(CipherName(StegoObj->Alg));
    edtAlg_s->setText(LevelName(StegoObj->Level));
    N16->setEnabled(true);
    N20->setEnabled(true);
    N4->setEnabled(true);
    showInPanel(1, qs(StegoObj->StegoFile.Path));
    showInPanel(4, QString());
    lblProtected->hide();
    rememberStegoFile(qs(StegoObj->StegoFile.Path));
}

void TfmMain::PresentHiding(qsizetype passwordLength)
{
    ShowStegoHeader();
    edtPass->setText(QString(passwordLength, QLatin1Char('*')));
    edtAlg_s->setText(qs(stego::LevelFinishedText(StegoObj->Level)));
}

void TfmMain::OpenWhenShown(const QString& path)
{
    pendingFile_ = path;
}

void TfmMain::ShowAtStart()
{
    restoreGeometry(zefui::Remembered(zefui::Setting::MainGeometry).toByteArray());
    Show();
    stBar->setFocus();
    const QString file = std::exchange(pendingFile_, QString());
    if (!file.isEmpty())
        zefui::Guard([&] { OpenStego(QFileInfo(file).absoluteFilePath()); });
}

// A stego file of the open format says by its marker what it is: its place may be kept.
void TfmMain::rememberStegoFile(const QString& path)
{
    zefui::RememberRecentFile(path);
    zefui::UseFolderOf(path, true);
    fillRecentMenu();
}

void TfmMain::fillRecentMenu()
{
    mnRecent->clear();
    const QStringList recent = zefui::RecentFiles();
    for (qsizetype i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        // The number is the access key, as in the recent-file lists of other programs.
        QString caption = path;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = mnRecent->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(caption));
        item->setObjectName(QStringLiteral("Recent%1").arg(i + 1));
        On(item, &QAction::triggered, this, [this, path] { OpenStego(path); });
    }
    mnRecent->setEnabled(!recent.isEmpty());
}

// A file dropped from a file manager opens as if chosen in the open dialog; only the first one
// counts, as the window shows one stego file.
void TfmMain::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.constFirst().isLocalFile())
        event->acceptProposedAction();
}

void TfmMain::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.constFirst().toLocalFile();
    zefui::Guard([&] { OpenStego(path); });
}

void TfmMain::N4Click()
{
    clearHeader();
    N4->setEnabled(false);
    N16->setEnabled(false);
    N20->setEnabled(false);
    showInPanel(1, QStringLiteral("Не выбран"));
    showInPanel(4, QString());
    lblProtected->hide();
}

void TfmMain::N2Click()
{
    SetEnabled(false);
    Mode = QStringLiteral("make");
    call(Open.Wizard);
}

void TfmMain::N16Click()
{
    Mode = QStringLiteral("open");
    if (Open.Extraction)
        Open.Extraction(qs(StegoObj->StegoFile.Path));
}

void TfmMain::N20Click()
{
    Mode = QStringLiteral("open");
    if (Open.ProtectedExtraction)
        Open.ProtectedExtraction(qs(StegoObj->StegoFile.Path));
}

void TfmMain::N9Click()
{
    call(Open.Editor);
    SetEnabled(false);
}

void TfmMain::N11Click()
{
    call(Open.FileCipher);
    SetEnabled(false);
}

void TfmMain::N12Click()
{
    fmOpt->Show();
    fmOpt->SetFocus();
    SetEnabled(false);
}

void TfmMain::N10Click()
{
    ShowTextFile(zefui::DataPath(fmOpt->edtPath->text(), zefui::data::Reference()));
}

void TfmMain::N19Click()
{
    AboutBox->Show();
}

void TfmMain::N14Click()
{
    if (N14->isChecked()) {
        N14->setChecked(false);
        setAutoSize(false);
        stBar->hide();
        stBar->setEnabled(false);
        resize(width(), height() - stBar->height());
    } else {
        N14->setChecked(true);
        resize(width(), height() + stBar->height());
        stBar->show();
        stBar->setEnabled(true);
        setAutoSize(true);
    }
}

void TfmMain::N18Click()
{
    delete StegoObj;
    StegoObj = nullptr;
    delete CodeObj;
    CodeObj = nullptr;
    Close();
    fmChosCat->Close();
}

void TfmMain::Timer1Timer()
{
    showInPanel(3, QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    // A line edit claims Ctrl+C and Ctrl+X for copy and cut even when it is read-only; here they
    // belong to the menu, whichever control has the focus, except that Ctrl+C copies a part of a
    // header field the user has selected.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        const auto* edit = qobject_cast<QLineEdit*>(watched);
        if (pressed == QKeySequence(QKeySequence::Copy) && edit != nullptr &&
            edit->hasSelectedText())
            return TForm::eventFilter(watched, event);
        if (pressed == N2->shortcut() || pressed == N4->shortcut()) {
            event->ignore();
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}
