// The data commands of the 系统 menu: backup, restore and the system rebuild. The
// main window calls these as the handlers of its menu items.
#pragma once

#include <functional>

class QMdiArea;
class QWidget;

// 备份数据库(&B): asks for the archive name (default Bak/yyyyMMdd.GGBK) and writes a
// backup of the data folder there, off the window thread behind a progress box whose 取消
// leaves an older archive of the name as it was. A failure says its reason (a full disk
// with the room needed and free, a target that cannot be written, a new archive that
// failed its check); after the success message, names the files of the folder that are
// no data of the program and so were left out.
void BackupDatabase(QWidget *parent = nullptr);

// 还原数据库(&R): the password rule, then the archive to restore; the archive is
// checked whole before anything is replaced; after the success message, names the
// entries of an older backup that were passed over. Once an archive was chosen, the program
// ends (through the restore end hook), whether the restore succeeded or not.
void RestoreDatabase(QWidget *parent = nullptr);

// 系统重建: the password rule, then the rebuild window. Before the data is deleted
// the child windows of mdi are asked to close, in creation order.
void RebuildSystem(QWidget *parent = nullptr, QMdiArea *mdi = nullptr);

// What ends the program after a restore. The default ends the process at once, with
// no further window events; tests set their own to see that it happens. An empty
// function restores the default.
void SetRestoreEndHook(std::function<void()> hook);
