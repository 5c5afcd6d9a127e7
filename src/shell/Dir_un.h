#pragma once

#include "toolkit/Forms.h"

#include <QComboBox>
#include <QHash>
#include <QTreeView>

class QFileSystemModel;
class QGroupBox;
class QPushButton;

// The drive list: on this platform the mounted volumes that hold real file systems.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    // Root folder of the selected volume.
    QString Drive() const;
    // Selects the volume that holds `folder` (adding it when the list lacks it), silently.
    void SelectDriveOf(const QString& folder);

Q_SIGNALS:
    // The user chose another volume.
    void DriveChosen(const QString& root);
};

// The folder list: the folder tree of one volume with its current folder. A folder becomes
// current when the user opens it (double click or Enter) or the program sets it.
class TDirectoryListBox : public QTreeView {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    QString Directory() const { return directory_; }
    // Makes `folder` current; Change follows when it differs from the current one.
    void SetDirectory(const QString& folder);
    // Opens the folder at `index` as if the user had opened it.
    void OpenItem(const QModelIndex& index);

Q_SIGNALS:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showTreeOf(const QString& folder);
    QFileSystemModel* model_;
    QString root_;
    QString directory_;
};

// The directory picker, shared by the program-folder window and the options window. Every folder
// that becomes current in it is written at once into both of their folder edits.
class TfmDir : public zefui::TForm {
    Q_OBJECT
public:
    TfmDir();

    QGroupBox* bxDir;
    TDriveComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox1;
    QGroupBox* GroupBox1;
    QPushButton* btnOk;

    // Makes an existing `folder` the current one without writing it anywhere, as a place to
    // start from; a folder that does not exist leaves the picker where it was.
    void StartAt(const QString& folder);

    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void DirectoryListBox1Change();
    void DriveComboBox1Change(const QString& root);
    void btnOkClick();

private:
    // The folder last current on each volume, so that choosing a volume again returns there.
    QHash<QString, QString> folderOfDrive_;
};
