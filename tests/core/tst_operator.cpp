/*
 * Tests the staff window TfrmOperator, its editor TfrmOperatorEdit and the SelectOperator picker,
 * each against a fresh program-folder database. Each test seeds TDepart and TEmployee through the
 * helper methods. It builds a window, calls ReadyDepart or ReadyData before using it, then calls
 * the button handlers directly. Messages and answers go through dlg::Script, and the resulting
 * rows are checked with SQL counts. Modal windows that the code opens by itself are handled by
 * callbacks queued with onNextModal before the call that opens them.
 */
#include "testsupport.h"

#include "DataGrid.h"
#include "RecordSet.h"
#include "uOperator.h"
#include "uOperatorEdit.h"
#include "uSelecctDepart.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

using testsupport::onNextModal;

class TstOperator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noDepartment();
    void departments();
    void deleteRefusalsInOrder();
    void deleteAsksAndDeletes();
    void administratorRow();
    void pickerListsEmployedStaffOnly();
    void pickerLeftWithoutPick_data();
    void pickerLeftWithoutPick();
    void editorProposesCodeFromName();
    void editorSavesAndKeepsPassword();
    void editorDuplicateCode();
    void changeDepartment();
    void looksRight();

private:
    std::unique_ptr<testsupport::ProgramFolder> m_folder;
    db::Database &db() { return m_folder->db(); }
    // Returns the new department's ID through lastInsertId.
    int addDepart(const QString &name)
    {
        db().execute("INSERT INTO TDepart (DepartName) VALUES (?)", {name});
        return int(db().lastInsertId());
    }
    // Defaults to employed (WorkStu 1), not an administrator, with Sex 0. Only administrator rows
    // get a non-null Pass value.
    int addStaff(int depart, const QString &name, const QString &code, int workStu = 1, int admin = 0)
    {
        db().execute("INSERT INTO TEmployee (Name, Code, DepartID, WorkStu, IsSystemUser, Sex, Pass) "
                     "VALUES (?,?,?,?,?,0,?)",
                     {name, code, depart, workStu, admin, admin ? QVariant("hash") : QVariant()});
        return int(db().lastInsertId());
    }
    // Reads the first value of the query as an int; also used for single values such as a
    // DepartID.
    int count(const QString &sql, const db::Params &p = {}) { return db().scalar(sql, p).toInt(); }
};

void TstOperator::init()
{
    // A new folder and database for every test, so the rows of one test never reach the next.
    m_folder = std::make_unique<testsupport::ProgramFolder>();
}

void TstOperator::cleanup()
{
    m_folder.reset();
}

void TstOperator::noDepartment()
{
    dlg::Script script;
    TfrmOperator f;
    // An empty department table still loads successfully.
    QVERIFY(f.ReadyDepart());
    QCOMPARE(f.staffGrid()->rowCount(), 0);
    f.btnAddClick();
    f.btnEditClick();
    // Adding or editing staff needs a department first; each attempt gives the same warning.
    QCOMPARE(script.texts(), QStringList({"请首先增加部门！", "请首先增加部门！"}));
    script.clear();
    f.btnDeleteClick();
    QCOMPARE(script.texts(), QStringList{"没有可删除的信息！"});
}

void TstOperator::departments()
{
    const int sales = addDepart("销售部");
    addStaff(sales, "张三", "ZS", 0);   // a former employee still holds the department
    dlg::Script script;
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    QCOMPARE(f.staffGrid()->rowCount(), 1);

    // A new department becomes current with its empty staff list.
    script.text("工程部");
    f.btnAddDepartClick();
    QCOMPARE(count("select count(*) from TDepart"), 2);
    QCOMPARE(f.departs()->text("DepartName"), "工程部");
    QCOMPARE(f.staffGrid()->rowCount(), 0);
    // An empty answer or a cancel adds nothing.
    script.text("");
    f.btnAddDepartClick();
    script.text("市场部", false);
    f.btnAddDepartClick();
    QCOMPARE(count("select count(*) from TDepart"), 2);

    // Rename; a cancelled box changes nothing.
    script.text("工程二部");
    // The rename applies to the current department, the one just added.
    f.btnEditDepartClick();
    // The only department other than sales is the renamed one.
    QCOMPARE(DM->GetDataBySQL("select DepartName from TDepart where ID<>?", {sales}), "工程二部");
    script.text("别的", false);
    f.btnEditDepartClick();
    QCOMPARE(DM->GetDataBySQL("select DepartName from TDepart where ID<>?", {sales}), "工程二部");

    // An empty department goes at once, without a question.
    script.clear();
    // The current department is still the empty new one.
    f.btnDeleteDepartClick();
    QCOMPARE(count("select count(*) from TDepart"), 1);
    QVERIFY(script.shown().isEmpty());

    // One with staff (even only former staff) stays.
    f.departs()->first();
    QCOMPARE(f.departs()->integer("ID"), sales);
    f.btnDeleteDepartClick();
    QCOMPARE(script.texts(), QStringList{"部门下有人员！"});
    QCOMPARE(count("select count(*) from TDepart"), 1);
}

void TstOperator::deleteRefusalsInOrder()
{
    const int d = addDepart("销售部");
    const int onContract = addStaff(d, "甲", "A");
    const int onSpace = addStaff(d, "乙", "B");
    db().execute("INSERT INTO TContract (SalerID) VALUES (?)", {onContract});
    db().execute("INSERT INTO TGGP (SalerID) VALUES (?)", {onSpace});
    const QString refused = "选定业务员资料已经在操作日志中使用，不能删除！";

    dlg::Script script;
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    // Rows 0 and 1 hold the salesperson on a contract and the one on a space; both get the same
    // refusal.
    for (int row : {0, 1}) {
        f.staff()->setRecNo(row);
        script.clear();
        f.btnDeleteClick();
        QCOMPARE(script.texts(), QStringList{refused});
    }
    QCOMPARE(count("select count(*) from TEmployee"), 2);

    // The contract check comes first: with the spaces unreadable, a salesperson on a
    // contract is still refused, one that is not gets the error.
    db().execute("ALTER TABLE TGGP RENAME TO TGGP_away");
    f.staff()->setRecNo(0);
    QCOMPARE(f.staff()->integer("ID"), onContract);
    script.clear();
    f.btnDeleteClick();
    QCOMPARE(script.texts(), QStringList{refused});
    f.staff()->setRecNo(1);
    script.clear();
    f.btnDeleteClick();
    QCOMPARE(script.texts(), QStringList{"删除业务员资料发生错误!"});
    QCOMPARE(count("select count(*) from TEmployee"), 2);
}

void TstOperator::deleteAsksAndDeletes()
{
    const int d = addDepart("销售部");
    addStaff(d, "王小明", "WXM");
    dlg::Script script;
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    // Answers the confirmation with No; the question names the person in brackets.
    script.no();
    f.btnDeleteClick();
    QCOMPARE(script.texts(), QStringList{"您确认删除选定信息[王小明]吗？"});
    QCOMPARE(count("select count(*) from TEmployee"), 1);
    // Yes deletes the row and refreshes the grid.
    script.yes();
    f.btnDeleteClick();
    QCOMPARE(count("select count(*) from TEmployee"), 0);
    QCOMPARE(f.staffGrid()->rowCount(), 0);
}

void TstOperator::administratorRow()
{
    const int d = addDepart("管理部");
    addStaff(d, "管理员", "A1", 1, 1);
    addStaff(d, "职员", "B1");
    dlg::Script script;
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    // The administrator row comes first and is current after loading.
    QCOMPARE(f.staff()->text("Name"), "管理员");
    QVERIFY(!f.btnEdit()->isEnabled());
    QVERIFY(!f.btnDelete()->isEnabled());
    // Column 7 shows the administrator flag as 是.
    QCOMPARE(f.staffGrid()->displayText(0, 7), "是");

    // Neither a double-click / Enter nor the buttons reach the row.
    emit f.staffGrid()->rowActivated(0);
    f.btnEditClick();
    f.btnDeleteClick();
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(count("select count(*) from TEmployee"), 2);

    // Moving to an ordinary row enables both buttons again.
    f.staff()->setRecNo(1);
    QVERIFY(f.btnEdit()->isEnabled());
    QVERIFY(f.btnDelete()->isEnabled());
}

void TstOperator::pickerListsEmployedStaffOnly()
{
    const int d = addDepart("销售部");
    addStaff(d, "离职者", "LZZ", 0);
    const int employed = addStaff(d, "在职者", "ZZZ", 1);
    bool employedOnly = false;
    // Inspects the picker: one row (the employed person only), the picker title, the select button
    // shown and the add button hidden. btnSelectClick picks the current row.
    onNextModal([&](QWidget *w) {
        auto *f = qobject_cast<TfrmOperator *>(w);
        QVERIFY(f);
        employedOnly = f->staffGrid()->rowCount() == 1 && f->windowTitle() == "选择操作员" &&
                       f->btnSelect()->isVisibleTo(f) && !f->btnAdd()->isVisibleTo(f);
        f->btnSelectClick();
    });
    // A preset ID that the pick must overwrite.
    int id = -5;
    QString name;
    QVERIFY(SelectOperator(id, name));
    QVERIFY(employedOnly);
    QCOMPARE(id, employed);
    QCOMPARE(name, "在职者");
}

void TstOperator::pickerLeftWithoutPick_data()
{
    QTest::addColumn<QString>("how");
    // Three ways to leave the picker without picking: the exit button, Esc in the grid and closing
    // the window.
    QTest::newRow("退出") << "exit";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TstOperator::pickerLeftWithoutPick()
{
    QFETCH(QString, how);
    addStaff(addDepart("销售部"), "在职者", "ZZZ", 1);
    onNextModal([how](QWidget *w) {
        auto *f = qobject_cast<TfrmOperator *>(w);
        if (how == "exit")
            f->btnExitClick();
        else if (how == "esc")
            QTest::keyClick(f->staffGrid(), Qt::Key_Escape);
        else
            f->close();
    });
    // Preset values, so the checks show that leaving resets the ID to -1 and the name to empty.
    int id = 3;
    QString name = "x";
    QVERIFY(!SelectOperator(id, name));
    QCOMPARE(id, -1);
    QCOMPARE(name, "");
}

void TstOperator::editorProposesCodeFromName()
{
    const int d = addDepart("销售部");
    // An ID of -1 opens the editor for a new salesperson, with the 新增 title and the defaults 男 and
    // 在职.
    TfrmOperatorEdit e(-1, d);
    QVERIFY(e.ReadyData());
    QCOMPARE(e.windowTitle(), "新增业务员信息");
    QCOMPARE(e.cmbSex->currentText(), "男");
    QCOMPARE(e.cmbStu->currentText(), "在职");
    // Inserted one character at a time, and the proposed code follows each change of the name.
    for (const QString ch : {"王", "小", "明"})
        e.EditName->insert(ch);   // typed one character after the other
    QCOMPARE(e.EditCode->text(), "WXM");
    e.EditCode->setText("MING");
    e.EditName->setText("王小");
    QCOMPARE(e.EditCode->text(), "WX");   // a new name overwrites a hand-typed code

    // A stored code is shown as stored.
    const int id = addStaff(d, "李四", "LS007");
    TfrmOperatorEdit old(id, d);
    QVERIFY(old.ReadyData());
    QCOMPARE(old.windowTitle(), "修改业务员信息");
    QCOMPARE(old.EditName->text(), "李四");
    QCOMPARE(old.EditCode->text(), "LS007");
}

// An empty name is refused with a message and leaves cancelled() true; a valid save clears it.
void TstOperator::editorSavesAndKeepsPassword()
{
    const int d = addDepart("销售部");
    dlg::Script script;
    {
        TfrmOperatorEdit e(-1, d);
        QVERIFY(e.ReadyData());
        e.SaveData();
        QCOMPARE(script.texts(), QStringList{"业务员姓名不能为空！"});
        QVERIFY(e.cancelled());
        e.EditName->setText("王小明");
        e.cmbSex->setCurrentIndex(1);
        e.EditTel->setText("0571-1234");
        e.SaveData();
        QVERIFY(!e.cancelled());
    }
    const db::Rows rows = db().query("select * from TEmployee");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.value(0, "Name").toString(), "王小明");
    // The code was proposed from the name although none was typed. The new row is employed, not an
    // administrator, and has an empty password.
    QCOMPARE(rows.value(0, "Code").toString(), "WXM");
    QCOMPARE(rows.value(0, "Sex").toInt(), 1);
    QCOMPARE(rows.value(0, "WorkStu").toInt(), 1);
    QCOMPARE(rows.value(0, "IsSystemUser").toInt(), 0);
    QCOMPARE(rows.value(0, "DepartID").toInt(), d);
    QVERIFY(rows.value(0, "Pass").toString().isEmpty());

    // Editing keeps the password the row had.
    const int id = rows.value(0, "ID").toInt();
    db().execute("UPDATE TEmployee SET Pass='secret-hash' WHERE ID=?", {id});
    TfrmOperatorEdit e(id, d);
    QVERIFY(e.ReadyData());
    // Index 0 of the status box is stored as WorkStu 0.
    e.cmbStu->setCurrentIndex(0);
    e.SaveData();
    QVERIFY(!e.cancelled());
    QCOMPARE(DM->GetDataBySQL("select Pass from TEmployee where ID=?", {id}), "secret-hash");
    QCOMPARE(DM->GetDataBySQL("select WorkStu from TEmployee where ID=?", {id}), "0");
}

void TstOperator::editorDuplicateCode()
{
    const int d = addDepart("销售部");
    addStaff(d, "王小明", "WXM");
    dlg::Script script;
    TfrmOperatorEdit e(-1, d);
    QVERIFY(e.ReadyData());
    e.EditName->setText("汪晓敏");
    e.EditCode->setText("wxm");   // codes compare without case
    e.SaveData();
    QCOMPARE(script.texts(), QStringList{"编码必须是唯一的！"});
    QVERIFY(e.cancelled());
    QCOMPARE(e.EditName->text(), "汪晓敏");   // the input stays for another try
    QCOMPARE(count("select count(*) from TEmployee"), 1);

    // Another refusal is not reported as a duplicate code.
    script.clear();
    // Raising the box's limit lets a 30-character name through, so the save fails in storage and
    // shows the general error, not the duplicate-code message.
    e.EditName->setMaxLength(100);
    e.EditName->setText(QString(30, QChar(u'长')));
    e.EditCode->setText("OTHER");
    e.SaveData();
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(script.texts().first().startsWith("存储数据发生错误！"));
    QCOMPARE(count("select count(*) from TEmployee"), 1);

    // Two salespeople without a code do not collide.
    e.EditName->setText("甲");
    e.EditCode->clear();
    e.SaveData();
    TfrmOperatorEdit e2(-1, d);
    QVERIFY(e2.ReadyData());
    e2.EditName->setText("乙");
    e2.EditCode->clear();
    e2.SaveData();
    QVERIFY(!e2.cancelled());
    QCOMPARE(count("select count(*) from TEmployee"), 3);
}

void TstOperator::changeDepartment()
{
    const int a = addDepart("A部");
    const int b = addDepart("B部");
    const int id = addStaff(a, "王小明", "WXM");
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    // The first department is current after loading.
    QCOMPARE(f.departs()->integer("ID"), a);
    QCOMPARE(f.staffGrid()->rowCount(), 1);

    // Leaving the picker changes nothing.
    onNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    f.btnChangeDepartClick();
    QCOMPARE(count("select DepartID from TEmployee where ID=?", {id}), a);

    onNextModal([](QWidget *w) {
        auto *pick = qobject_cast<TfrmSelecctDepart *>(w);
        QVERIFY(pick);
        // Row 1 of the picker is department B.
        pick->departs()->setRecNo(1);
        pick->btnSelectClick();
    });
    f.btnChangeDepartClick();
    // count reads the single DepartID value.
    QCOMPARE(count("select DepartID from TEmployee where ID=?", {id}), b);
    QCOMPARE(f.staffGrid()->rowCount(), 0);   // the salesperson left this department
}

// Grabs the windows for a look when QV_SHOT_DIR is set.
void TstOperator::looksRight()
{
    const int d = addDepart("销售部");
    addDepart("工程部");
    addStaff(d, "系统管理员", "ADMIN", 1, 1);
    addStaff(d, "王小明", "WXM");
    addStaff(d, "李晓红", "LXH", 0);
    TfrmOperator f;
    QVERIFY(f.ReadyDepart());
    // Row 1 is the sales department, as the next check confirms.
    f.departs()->setRecNo(1);
    QCOMPARE(f.departs()->text("DepartName"), "销售部");
    f.staff()->setRecNo(1);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    TfrmOperatorEdit e(-1, d);
    QVERIFY(e.ReadyData());
    e.EditName->setText("王小明");
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    const QString dir = qEnvironmentVariable("QV_SHOT_DIR");
    if (!dir.isEmpty()) {
        f.grab().save(QDir(dir).filePath("operator.png"));
        e.grab().save(QDir(dir).filePath("operatoredit.png"));
        // Switches the loaded window to picker mode and reloads it, so the picker view can be
        // grabbed.
        f.setPickerMode(true);
        f.ReadyData1();
        f.grab().save(QDir(dir).filePath("operatorpicker.png"));
    }
}

// Creates the application object and runs every test slot of TstOperator.
QTEST_MAIN(TstOperator)
#include "tst_operator.moc"
