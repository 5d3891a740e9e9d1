// The one place where the main window's commands meet their windows. A command is
// enabled by giving it its opener here; child list windows go through ChildOpener so
// that a second use brings the open window to the front.
//
// Example, once the contract list exists:
//   RegisterOpener(MainCommand::ContractList, ChildOpener<TfrmContract>(ShowContractList));
#include "porvex_openers.h"

#include "uBackupMenu.h"
#include "uCLientList.h"
#include "uClientAly.h"
#include "uContract.h"
#include "uClient.h"
#include "uClientGGP.h"
#include "uContractEdit.h"
#include "uExcelLoadIn.h"
#include "uContractTrack.h"
#include "uEMap.h"
#include "uGGPClassSelect.h"
#include "uGGPMain.h"
#include "uGGPPQStu.h"
#include "uGGPStu.h"
#include "uHint.h"
#include "uHintList.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPara.h"
#include "uPassSet.h"
#include "uPreClientList.h"
#include "uSelectYSClient.h"
#include "uSaleCountGGP.h"
#include "uSaleCountSaler.h"
#include "uSaleCountTime.h"
#include "uSelfDefDataSet.h"
#include "uXZList.h"
#include "uYXClassBase.h"

void RegisterCrossOpeners()
{
    openers::ViewContract = ViewContract;
    openers::EditContract = [](int ContractID) { return EditContract(ContractID, -1, QString()); };
    openers::EditClient = EditClient;
    // The daily reminder's 合同提醒: an open tracking window comes to the front.
    openers::ShowContractTrack = ChildOpener<TfrmContractTrack>(ShowContractTrack);
    openers::SelectGGPClass = SelectGGPClass;
    openers::SelectOneGGP = SelectOneGGP;
    openers::ShowGGPSchedule = ShowGGPSchedule;
    openers::NewContractForGGP = [](int GGPID) { return EditContract(-1, GGPID, QString()); };
    openers::ShowXZList = ShowXZList;
    openers::ShowPreClientList = [] { ShowPreClientList(); };   // a new list each time
    openers::CreateEMap = [] { return static_cast<QWidget *>(CreateEMap()); };
}

void RegisterMainOpeners()
{
    RegisterCrossOpeners();
    using C = MainCommand;
    // 系统
    RegisterOpener(C::Backup, [] { BackupDatabase(frmOrvexMain); });
    RegisterOpener(C::Restore, [] { RestoreDatabase(frmOrvexMain); });   // asks for the password
    RegisterOpener(C::PassSet, [] { ShowPassSet(); });
    RegisterOpener(C::ExcelLoadIn, [] { ShowExcelLoadIn(); });
    RegisterOpener(C::ParaSet, [] { ShowParaSet(); });   // the main window reloads the parameters after it
    RegisterOpener(C::ReBulid, [] { RebuildSystem(frmOrvexMain, frmOrvexMain->mdiArea()); });
    // 媒体资源管理
    RegisterOpener(C::GGPStu, ChildOpener<TfrmGGPStu>(ShowGGPStu));
    RegisterOpener(C::SHHint, ChildOpener<TfrmSHHint>(ShowSHHint));
    RegisterOpener(C::IdleHint, ChildOpener<TfrmIdleHint>(ShowIdleHint));
    RegisterOpener(C::DQHint, ChildOpener<TfrmDQHint>(ShowDQHint));
    RegisterOpener(C::ClientGGP, ChildOpener<TfrmClientGGP>(ShowClientGGP));
    // 销售管理
    RegisterOpener(C::PreClientList, ChildOpener<TfrmPreClientList>(ShowPreClientList));
    RegisterOpener(C::ContractList, ChildOpener<TfrmContract>(ShowContractList));
    RegisterOpener(C::ContractTrack, ChildOpener<TfrmContractTrack>(ShowContractTrack));
    // 统计报表
    RegisterOpener(C::ClientAly, ChildOpener<TfrmClientAly>(ShowClientAly));
    RegisterOpener(C::SaleCountSaler, ChildOpener<TfrmSaleCountSaler>(ShowSaleCountSaler));
    RegisterOpener(C::SaleCountGGP, ChildOpener<TfrmSaleCountGGP>(ShowSaleCountGGP));
    RegisterOpener(C::SaleCountTime, ChildOpener<TfrmSaleCountTime>(ShowSaleCountTime));
    // 基本信息 (modal windows)
    RegisterOpener(C::Operators, [] { ShowOperators(); });
    RegisterOpener(C::ClientList, [] { ShowClientList(); });
    RegisterOpener(C::GGPMain, [] { ShowGGPMain(); });
    RegisterOpener(C::SelfDefDataSet, [] { ShowSelfDefDataSet(); });
    RegisterOpener(C::YXClassBase, [] { ShowYXClassBase(); });

    // Start-up: the demonstration customer picker and the daily reminder.
    SelectYSClientOpener = SelectYSClient;
    // The counts are made on a connection of their own while the program starts.
    ShowDayHintOpener = [] { ShowDayHintWhenCounted(); };
}

void CreateStartupWindows(TfrmOrvexMain &mainWindow)
{
    // The e-map, the first child window, comes once the main window is on screen and the
    // login has passed; then, one turn of the loop later, its web view (which loads the
    // web engine) and its filter lists.
    mainWindow.RunAfterStart([&mainWindow] { mainWindow.CreateEMap(); });
    mainWindow.RunAfterStart([] {
        if (frmEMap)
            frmEMap->StartMap();
    });
}
