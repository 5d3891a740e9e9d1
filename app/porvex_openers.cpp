// The one place where the main window's commands meet their windows. A command is
// enabled by giving it its opener here; child list windows go through ChildOpener so
// that a second use brings the open window to the front.
//
// Example, once the contract list exists:
//   RegisterOpener(MainCommand::ContractList, ChildOpener<TfrmContract>(ShowContractList));
#include "porvex_openers.h"

#include "uBackupMenu.h"
#include "uCLientList.h"
#include "uContract.h"
#include "uClient.h"
#include "uContractEdit.h"
#include "uEMap.h"
#include "uGGPClassSelect.h"
#include "uGGPMain.h"
#include "uMain.h"
#include "uOpeners.h"
#include "uOperator.h"
#include "uPara.h"
#include "uPassSet.h"
#include "uSelfDefDataSet.h"

void RegisterCrossOpeners()
{
    openers::ViewContract = ViewContract;
    openers::EditClient = EditClient;
    openers::SelectGGPClass = SelectGGPClass;
    openers::SelectOneGGP = SelectOneGGP;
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
    RegisterOpener(C::ExcelLoadIn, nullptr);     // ShowExcelLoadIn
    RegisterOpener(C::ParaSet, [] { ShowParaSet(); });   // the main window reloads the parameters after it
    RegisterOpener(C::ReBulid, [] { RebuildSystem(frmOrvexMain, frmOrvexMain->mdiArea()); });
    // 媒体资源管理
    RegisterOpener(C::GGPStu, nullptr);          // ChildOpener<TfrmGGPStu>(ShowGGPStu)
    RegisterOpener(C::SHHint, nullptr);          // ChildOpener<TfrmSHHint>(ShowSHHint)
    RegisterOpener(C::IdleHint, nullptr);        // ChildOpener<TfrmIdleHint>(ShowIdleHint)
    RegisterOpener(C::DQHint, nullptr);          // ChildOpener<TfrmDQHint>(ShowDQHint)
    RegisterOpener(C::ClientGGP, nullptr);       // ChildOpener<TfrmClientGGP>(ShowClientGGP)
    // 销售管理
    RegisterOpener(C::PreClientList, nullptr);   // ChildOpener<TfrmPreClientList>(ShowPreClientList)
    RegisterOpener(C::ContractList, ChildOpener<TfrmContract>(ShowContractList));
    RegisterOpener(C::ContractTrack, nullptr);   // ChildOpener<TfrmContractTrack>(ShowContractTrack)
    // 统计报表
    RegisterOpener(C::ClientAly, nullptr);       // ChildOpener<TfrmClientAly>(ShowClientAly)
    RegisterOpener(C::SaleCountSaler, nullptr);  // ChildOpener<TfrmSaleCountSaler>(ShowSaleCountSaler)
    RegisterOpener(C::SaleCountGGP, nullptr);    // ChildOpener<TfrmSaleCountGGP>(ShowSaleCountGGP)
    RegisterOpener(C::SaleCountTime, nullptr);   // ChildOpener<TfrmSaleCountTime>(ShowSaleCountTime)
    // 基本信息 (modal windows)
    RegisterOpener(C::Operators, [] { ShowOperators(); });
    RegisterOpener(C::ClientList, [] { ShowClientList(); });
    RegisterOpener(C::GGPMain, [] { ShowGGPMain(); });
    RegisterOpener(C::SelfDefDataSet, [] { ShowSelfDefDataSet(); });
    RegisterOpener(C::YXClassBase, nullptr);     // ShowYXClassBase

    // Start-up: the demonstration customer picker (SelectYSClient) and the daily
    // reminder (ShowDayHint).
    SelectYSClientOpener = nullptr;
    ShowDayHintOpener = nullptr;
}

void CreateStartupWindows(TfrmOrvexMain &mainWindow)
{
    // The document print preview (hidden) is created here, owned by the application,
    // once its unit exists; then the e-map, the first child window.
    mainWindow.CreateEMap();
}
