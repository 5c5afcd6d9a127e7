#include "workflow/Confirm_CF_un.h"

#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/ElidedLabel.h"
#include "shell/Inf_un.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "cipher/Code_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Password_un.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

// Why the run would refuse the sizes shown, or nothing. The capacity shown is the layout's
// limit, but the block layout also refuses a few sizes below it, and the spread-out layouts an
// empty file: those are told with the engine's reason.
std::optional<QString> sizeRefusal(const TStego& s)
{
    const QString message = QStringLiteral("Контейнер имеет недопустимый размер");
    const std::uint8_t layout = stego::LayoutOf(s.Level);
    if (s.Container.Size == 0 || stego::LayoutCapacity(layout, s.Container.Size) == 0 ||
        s.Capacity < s.Hidden.Size)
        return message;
    const std::int64_t hidden = TCode::EncodedSize(*stego::CipherOf(s.Alg), s.Hidden.Size);
    if (const auto why = stego::LayoutRefusal(layout, s.Container.Size, hidden)) {
        // An empty file is refused for what it is: any container would refuse it at this level.
        const QString what = s.Hidden.Size == 0 ? QStringLiteral("Файл «") +
                                                      QString::fromStdString(s.Hidden.Path) +
                                                      QStringLiteral("» пуст.")
                                                : message;
        return what + QLatin1Char('\n') + QString::fromStdString(*why);
    }
    return std::nullopt;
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
    lbl_pass = value("lbl_pass", lblPass, cont, 3, 2);
    cont->setColumnStretch(3, 1);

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

void TfmConfirm_CF::btnYesClick()
{
    if (const auto refusal = sizeRefusal(*StegoObj)) {
        zefui::ShowMessage(*refusal);
        return;
    }
    Close();
    zefui::SetCaption(fmStego->btnStego, QStringLiteral("Спрятать"));
    for (QProgressBar* bar : fmStego->Bars())
        bar->setValue(0);
    fmStego->Show();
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
    EnableMainWindow();
}
