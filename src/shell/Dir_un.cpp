#include "shell/Dir_un.h"

#include "shell/Begin_un.h"
#include "shell/Opt_un.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QVBoxLayout>

#include <algorithm>

using zefui::Named;
using zefui::On;

namespace {

QString nativeFolder(const QString& folder)
{
    return QDir::toNativeSeparators(folder);
}

// Volumes backed by a device, so that /proc, /sys, cgroups and the like stay out of the list,
// and the root file system.
QList<QStorageInfo> realVolumes()
{
    QList<QStorageInfo> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        // A tmpfs, whose device is not a path under /dev/, is left out here; SelectDriveOf adds
        // such a volume when a folder on it becomes current.
        if (volume.isRoot() || volume.device().startsWith("/dev/"))
            volumes << volume;
    }
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        return a.rootPath() < b.rootPath();
    });
    return volumes;
}

QString driveLabel(const QStorageInfo& volume)
{
    const QString root = nativeFolder(volume.rootPath());
    const QString name = volume.displayName();
    // A volume at /media/usb named DATA reads "/media/usb  [DATA]". Qt gives the root path as the
    // display name of a volume without a name, and the comparison keeps that path from appearing
    // twice.
    return name.isEmpty() || name == volume.rootPath()
               ? root
               : root + QStringLiteral("  [") + name + QLatin1Char(']');
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    for (const QStorageInfo& volume : realVolumes())
        addItem(driveLabel(volume), volume.rootPath());
    // In a container or a chroot the root folder need not be a mount point, yet every folder
    // of the system is under it.
    if (findData(QDir::rootPath()) < 0)
        insertItem(0, nativeFolder(QDir::rootPath()), QDir::rootPath());
    connect(this, &QComboBox::activated, this,
            [this](int index) { Q_EMIT DriveChosen(itemData(index).toString()); });
}

QString TDriveComboBox::Drive() const
{
    return currentData().toString();
}

void TDriveComboBox::SelectDriveOf(const QString& folder)
{
    const QStorageInfo volume(folder);
    const QString root = volume.isValid() ? volume.rootPath() : QDir::rootPath();
    int index = findData(root);
    // The list is filled once, in the constructor. A volume mounted later, or one realVolumes left
    // out, is appended at the end, outside the sorted order.
    if (index < 0) {
        addItem(driveLabel(volume), root);
        index = count() - 1;
    }
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

// ---------------------------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QTreeView(parent), model_(new QFileSystemModel(this))
{
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column)
        hideColumn(column);
    header()->hide();
    // A long folder name is shown whole; the list scrolls sideways instead of cutting it.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    // OpenItem expands the folder itself; with the tree's own handling left on, a double click
    // would toggle the same folder as well.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeView::doubleClicked, this, &TDirectoryListBox::OpenItem);
    // The tree fills in the background; keep the current folder in view once its parents arrive.
    connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
        const QModelIndex current = model_->index(directory_);
        if (current.isValid())
            scrollTo(current, QAbstractItemView::PositionAtCenter);
    });
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
    const QString absolute = QDir(folder).absolutePath();
    // Done before the comparison, so that setting the current folder again still selects it and
    // scrolls it back into view.
    showTreeOf(absolute);
    if (absolute == directory_)
        return;
    // Stored before the signal, because the handler of Change reads the new folder through
    // Directory().
    directory_ = absolute;
    Q_EMIT Change();
}

void TDirectoryListBox::OpenItem(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    SetDirectory(model_->filePath(index));
    expand(index);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key stops here instead of going on to the window, where btnOk is the default button:
        // Enter in the tree opens a folder and leaves the picker open.
        OpenItem(currentIndex());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TDirectoryListBox::showTreeOf(const QString& folder)
{
    const QString root =
        QStorageInfo(folder).isValid() ? QStorageInfo(folder).rootPath() : QDir::rootPath();
    // The model is given a new root only when the volume changes; moving within one volume keeps
    // the tree and its expanded folders.
    if (root != root_) {
        root_ = root;
        setRootIndex(model_->setRootPath(root));
    }
    const QModelIndex current = model_->index(folder);
    if (current.isValid()) {
        setCurrentIndex(current);
        scrollTo(current, QAbstractItemView::PositionAtCenter);
    }
}

// ---------------------------------------------------------------------------------------------

TfmDir::TfmDir() : TForm(QStringLiteral("Выбор директории"))
{
    bxDir = Named(new QGroupBox, "bxDir", QStringLiteral("Текущая папка"));
    DriveComboBox1 = Named(new TDriveComboBox, "DriveComboBox1", QStringLiteral("Диск"));
    DirectoryListBox1 = Named(new TDirectoryListBox, "DirectoryListBox1", QStringLiteral("Папки"));
    // A few folders at least; the window gives the list as many more as the screen has room for.
    DirectoryListBox1->setMinimumSize(260, DirectoryListBox1->fontMetrics().lineSpacing() * 6);
    auto* dirLayout = new QVBoxLayout(bxDir);
    dirLayout->addWidget(DriveComboBox1);
    dirLayout->addWidget(DirectoryListBox1, 1);

    GroupBox1 = zefui::OkButtonRow("GroupBox1", btnOk, "btnOk", QStringLiteral("&Хорошо"), false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bxDir, 1);
    layout->addWidget(GroupBox1);
    // Room for folder names of a usual length, a score of them at a time.
    const QFontMetrics metrics = DirectoryListBox1->fontMetrics();
    resize(metrics.horizontalAdvance(QString(60, u'x')) + 60, metrics.lineSpacing() * 24 + 140);

    SetDefaultButton(btnOk);

    On(btnOk, &QPushButton::clicked, this, &TfmDir::btnOkClick);
}

void TfmDir::FormCreate()
{
    // The start folder is set before the handlers are connected, so StartAt has to fill in the
    // drive and the caption itself.
    StartAt(QDir::currentPath());
    On(DirectoryListBox1, &TDirectoryListBox::Change, this, &TfmDir::DirectoryListBox1Change);
    On(DriveComboBox1, &TDriveComboBox::DriveChosen, this, &TfmDir::DriveComboBox1Change);
}

void TfmDir::StartAt(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    {
        // A start folder is not a choice: nothing is written into the other windows.
        const QSignalBlocker quiet(DirectoryListBox1);
        DirectoryListBox1->SetDirectory(folder);
    }
    DriveComboBox1->SelectDriveOf(DirectoryListBox1->Directory());
    zefui::SetCaption(bxDir, nativeFolder(DirectoryListBox1->Directory()));
}

void TfmDir::DriveComboBox1Change(const QString& root)
{
    // The first visit to /mnt/a opens /mnt/a; once /mnt/a/x has been current there, choosing the
    // volume again returns to /mnt/a/x. The drive list passes the volume's root path, the same key
    // DirectoryListBox1Change stores under.
    DirectoryListBox1->SetDirectory(folderOfDrive_.value(root, root));
}

void TfmDir::DirectoryListBox1Change()
{
    const QString folder = DirectoryListBox1->Directory();
    folderOfDrive_[QStorageInfo(folder).rootPath()] = folder;
    DriveComboBox1->SelectDriveOf(folder);
    zefui::SetCaption(bxDir, nativeFolder(folder));
    fmOpt->SetFilesFolder(bxDir->title());
    fmChosCat->ShowFolder(bxDir->title());
}

void TfmDir::FormActivate()
{
    btnOk->setFocus();
}

void TfmDir::FormClose(CloseAction&)
{
    EnableMainWindow(false);
}

void TfmDir::btnOkClick()
{
    Close();
}
