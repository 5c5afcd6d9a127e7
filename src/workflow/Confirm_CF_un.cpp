#include "workflow/Confirm_CF_un.h"
#include "core/Text.h"

#include "carrier/Carrier.h"
#include "cipher/Code_un.h"
#include "shell/Inf_un.h"
#include "stego/Stego_un.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

// What a user told that the changes would show can do instead: take a cover of the same kind
// whose lowest bits are noise already.
QString coverAdvice(carrier::Kind kind)
{
    if (kind == carrier::Kind::Wav)
        return QStringLiteral("Лучше взять другую запись — живую, с естественным шумом, например "
                              "записанную с микрофона, а не созданную в программе.");
    // Each of a JPEG's reasons (a low quality, little detail, a second compression, an edit its
    // EXIF tells of) ends with the photo to take instead: a second hint would only repeat it.
    if (kind == carrier::Kind::Jpeg)
        return {};
    return QStringLiteral("Лучше взять другую картинку — с мелкими деталями и шумом, например "
                          "фотографию прямо с камеры, не обработанную и не сохранённую заново.");
}

// Whether the user hides in a cover whose changes would show, told why and what to take instead;
// "Нет" is the default, so that Enter keeps the cover unused.
bool acceptsCoverWarning(const std::string& reason)
{
    QString question = QString::fromStdString(reason);
    if (const QString advice = coverAdvice(fmMakeStego->ContainerKind()); !advice.isEmpty())
        question += QStringLiteral("\n\n") + advice;
    question += QStringLiteral("\n\nВсё равно спрятать?");
    return zefui::Dialogs::question(question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
}

// What stops the plan, told, or nothing when it may go on. The output is chosen later, in the run
// window. A file that does not fit is told under the window's own short message; a cover
// warning is asked about, and accepted in the plan when the user says so.
std::optional<QString> refusal(stego::HidePlan& plan)
{
    for (const stego::PlanRefusal& r : stego::HideRefusals(plan)) {
        if (r.check == stego::Check::Output)
            continue;
        if (r.check == stego::Check::CoverWarning) {
            if (!acceptsCoverWarning(r.message))
                return QString();
            plan.acceptCoverWarning = true;
            continue;
        }
        const QString message = QString::fromStdString(r.message);
        if (r.check == stego::Check::Size)
            return QStringLiteral("Контейнер имеет недопустимый размер\n") + message;
        return message;
    }
    return std::nullopt;
}

// "1 875 000 054 байт": digits in groups of three, so that a size is read at a glance.
QString bytes(std::int64_t size)
{
    QString digits = QString::number(size);
    for (qsizetype at = digits.size() - 3; at > (size < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return digits + QStringLiteral(" байт");
}

// The capacity as shown: never below nothing, and with the reason when the wave cipher's key
// leaves no room for the file.
QString capacityText(std::int64_t capacity, char alg)
{
    const std::int64_t key = TCode::EncodedSize(*stego::CipherOf(alg), 0);
    if (key > 0 && capacity <= 0)
        return bytes(0) + QStringLiteral(": ключ волнового шифра (") + bytes(key) +
               QStringLiteral(") занимает всё место в контейнере");
    return bytes(std::max<std::int64_t>(0, capacity));
}

QString deletion(bool del)
{
    return del ? QStringLiteral("Удалить после процесса")
               : QStringLiteral("Не удалять после процесса");
}

}  // namespace

namespace {
// A value label beside its caption. It is announced by the value it shows (Qt takes a label's
// text when it has no name of its own), as the caption before it is announced by its own text.
QLabel* value(const char* name, QLabel* caption, QGridLayout* grid, int row, int column,
              int columns = 1, QLabel* label = nullptr)
{
    if (label == nullptr) {
        label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    Named(label, name, QString());
    grid->addWidget(caption, row, column);
    grid->addWidget(label, row, column + 1, 1, columns);
    return label;
}

// A path of any length keeps the window inside the screen: it is shortened in the middle, so
// that the file name stays in sight; the whole path is in its tool tip.
QLabel* pathLabel()
{
    auto* label = new ElidedLabel;
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(48, u'м')));
    return label;
}
}  // namespace

TfmConfirm_CF::TfmConfirm_CF() : TForm(QStringLiteral("Подтверждаете информацию ?"))
{
    grbxFile = Captioned<QGroupBox>("grbxFile", QStringLiteral("Информация по скрываемому файлу"));
    auto* file = new QGridLayout(grbxFile);
    lblNam = Captioned<QLabel>("lblNam", QStringLiteral("Имя файла:"));
    lbl_name = value("lbl_name", lblNam, file, 0, 0, 1, pathLabel());
    lblSize = Captioned<QLabel>("lblSize", QStringLiteral("Размер:"));
    lbl_size = value("lbl_size", lblSize, file, 1, 0);
    lblDel = Captioned<QLabel>("lblDel", QStringLiteral("Удаление:"));
    lbl_del = value("lbl_del", lblDel, file, 2, 0);
    file->setColumnStretch(1, 1);

    grbxCont = Captioned<QGroupBox>("grbxCont", QStringLiteral("Информация по контейнеру"));
    auto* cont = new QGridLayout(grbxCont);
    lblName = Captioned<QLabel>("lblName", QStringLiteral("Имя контейнера:"));
    lbl_Name_C = value("lbl_Name_C", lblName, cont, 0, 0, 3, pathLabel());
    lblSize1 = Captioned<QLabel>("lblSize1", QStringLiteral("Размер:"));
    lbl_s_c = value("lbl_s_c", lblSize1, cont, 1, 0);
    lblPSize = Captioned<QLabel>("lblPSize", QStringLiteral("Вместимый размер:"));
    lbl_d_s = value("lbl_d_s", lblPSize, cont, 1, 2);
    lblDelC = Captioned<QLabel>("lblDelC", QStringLiteral("Удаление:"));
    lbl_del_c = value("lbl_del_c", lblDelC, cont, 2, 0);
    lblStAlg = Captioned<QLabel>("lblStAlg", QStringLiteral("Стегоалгоритм:"));
    lbl_st_alg = value("lbl_st_alg", lblStAlg, cont, 2, 2);
    lblCodeAlg = Captioned<QLabel>("lblCodeAlg", QStringLiteral("Алгоритм шифра:"));
    lbl_code_alg = value("lbl_code_alg", lblCodeAlg, cont, 3, 0);
    lblPass = Captioned<QLabel>("lblPass", QStringLiteral("Пароль:"));
    // A password of up to 1024 characters shows as many asterisks: shortened, it cannot widen the
    // window.
    lbl_pass = value("lbl_pass", lblPass, cont, 3, 2, 1, new ElidedLabel);
    cont->setColumnStretch(3, 1);
    lblWeak = Named(new QLabel, "lblWeak", zefui::WeakPasswordName);
    lblWeak->setWordWrap(true);
    lblWeak->hide();
    cont->addWidget(lblWeak, 4, 0, 1, 4);

    auto* row = new zefui::TButtonRow("GroupBox1");
    GroupBox1 = row;
    btnYes = row->Add("btnYes", QStringLiteral("&Да "));
    SetDefaultButton(btnYes);
    btnNo = row->Add("btnNo", QStringLiteral("&Нет"));
    btnHlp = row->AddHelp();
    btnExit = row->Add("btnExit", QStringLiteral("&Выход"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grbxFile);
    layout->addWidget(grbxCont);
    layout->addWidget(GroupBox1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    On(btnYes, &QPushButton::clicked, this, &TfmConfirm_CF::btnYesClick);
    On(btnNo, &QPushButton::clicked, this, &TfmConfirm_CF::btnNoClick);
    On(btnExit, &QPushButton::clicked, this, &TfmConfirm_CF::btnExitClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmConfirm_CF::btnHlpClick);
}

void TfmConfirm_CF::Present()
{
    TStego& s = *StegoObj;
    lbl_name->setText(QString::fromStdString(s.Hidden.Path));
    lbl_name->setToolTip(lbl_name->text());
    lbl_size->setText(bytes(s.Hidden.Size));
    lbl_del->setText(deletion(s.Hidden.Del));
    lbl_Name_C->setText(QString::fromStdString(s.Container.Path));
    lbl_Name_C->setToolTip(lbl_Name_C->text());
    lbl_s_c->setText(bytes(s.Container.Size));
    // A container too small for even an empty file takes nothing: "&Да " says why.
    const bool isProtected = stego::FormatOf(HidingPlan().cipher) == stego::ProtectedFormat;
    // The first format's room follows from the sizes measured when the files were chosen; the
    // protected one counts the container's samples.
    const std::int64_t capacity = isProtected ? stego::HideCapacity(HidingPlan())
                                              : stego::HideCapacity(HidingPlan(), s.Container.Size);
    s.Capacity = std::max<std::int64_t>(0, capacity);
    lbl_d_s->setText(isProtected ? bytes(s.Capacity) : capacityText(capacity, s.Alg));
    lbl_del_c->setText(deletion(s.Container.Del));
    lbl_st_alg->setText(QString::fromStdString(stego::LevelText(s.Level)));
    const auto passLength = static_cast<qsizetype>(zef::utf8Length(s.Pass));
    lbl_pass->setText(QString(passLength, u'*'));
    lbl_code_alg->setText(QString::fromStdString(stego::CipherText(s.Alg)));
    const QString weak =
        isProtected ? zefui::WeakPasswordWarning(zef::utf8Length(s.Pass)) : QString();
    lblWeak->setText(weak);
    lblWeak->setAccessibleName(weak.isEmpty() ? zefui::WeakPasswordName : weak);
    lblWeak->setVisible(!weak.isEmpty());
    // Filled before it is shown, so that it is centred with the size its values give it.
    Show();
    btnYes->setFocus();
}

void TfmConfirm_CF::btnYesClick()
{
    if (const auto why = refusal(HidingPlan())) {
        if (!why->isEmpty())
            zefui::ShowMessage(*why);
        return;
    }
    Close();
    if (Confirmed)
        Confirmed();
}

void TfmConfirm_CF::btnNoClick()
{
    Close();
    fmCode->SetEnabled(true);
    fmCode->Show();
}

void TfmConfirm_CF::btnExitClick()
{
    ExitProgram({this, fmMakeStego});
}

void TfmConfirm_CF::btnHlpClick()
{
    ShowHelp(zefui::data::HelpConfirm());
}

void TfmConfirm_CF::FormClose(CloseAction&)
{
    // Closed from its frame, the hiding is left: its password goes with it.
    if (ClosingFromFrame())
        fmCode->ForgetPassword();
    EnableMainWindow();
}
