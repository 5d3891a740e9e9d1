// The ad-space class tree: codes, tree building, the tree commands and the picker.
#include "testsupport.h"

#include "uGGPClassData.h"
#include "uGGPClassSelect.h"
#include "uGGPClassTree.h"
#include "RecordSet.h"
#include "uGGPMain.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using testsupport::ProgramFolder;

namespace {

// Inserts one class row whose parent is derived from the code itself. The caller supplies the
// level, so a row can be made inconsistent on purpose.
void addClass(db::Database &d, const QString &code, const QString &name, int level)
{
    // The parent is the code with its last four characters dropped. For example, "000100010001"
    // gives "00010001", and a four-character root code such as "0001" gives an empty parent.
    const QString parent = code.left(code.size() - 4);
    d.execute(QStringLiteral("insert into TGGPClass (TypeCode,TypeName,ParTypeCode,nLeveal) values(?,?,?,?)"),
              {code, name, parent, level});
}

// Sorted by TypeCode, so a test can compare the whole list with QStringList at once, whatever
// order the rows were inserted in.
QStringList classCodes(db::Database &d)
{
    QStringList out;
    for (const auto &row : d.query(QStringLiteral("select TypeCode from TGGPClass order by TypeCode")).rows)
        out << row[0].toString();
    return out;
}

// Searches every level of the tree for an exact text match and returns the first hit, or nullptr.
// The tests use names that are unique in their tree, so the first hit is the only one.
QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Runs f on the modal dialog that opens next.
template <class F>
void onNextModal(F f)
{
    // singleShot(0) queues f for the event loop, which next runs inside the dialog's own exec
    // loop. So this must be called before the call that opens the dialog. If no QDialog is modal
    // by then, f is quietly not run, and the test's later checks fail instead.
    QTimer::singleShot(0, [f] {
        if (auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            f(w);
    });
}

}  // namespace

// Qt Test runs each private slot as a test, and each `_data` slot supplies rows to the slot of the
// same name. Every test builds its own ProgramFolder, so no database state carries over between
// them.
class TestGGPClass : public QObject {
    Q_OBJECT
private slots:
    void nextCode_data();
    void nextCode();
    void nextCodeFailureIsNotNoChildren();
    void treeIsBuiltByCodeOrder();
    void addRootAndChildWriteBeforeShowing();
    void commandsOnAllNodeDoNothing();
    void addChildRefusals();
    void failedInsertAddsNoNode();
    void renameAndDelete();
    void cutToThirtyBytes_data();
    void cutToThirtyBytes();
    void pickerPicksLeavesOnly();
    void selectOnEmptyTableReturnsFalse();
};

// Each row gives codes to insert, one code to delete afterwards, the parent to ask about and the
// code expected back. Together the rows show how the next code is found: one past the highest
// existing serial under the parent, four digits and zero-padded. So a gap is not filled (0007
// gives 0008), but deleting the highest serial frees it again (0003 is handed out anew).
void TestGGPClass::nextCode_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("expected");

    // An empty parent asks for the next root code.
    QTest::newRow("empty table") << QStringList{} << QString() << QString() << "0001";
    QTest::newRow("second root") << QStringList{"0001"} << QString() << QString() << "0002";
    QTest::newRow("first child") << QStringList{"0001"} << QString() << "0001" << "00010001";
    QTest::newRow("third level") << QStringList{"0001", "00010001"} << QString() << "00010001"
                                 << "000100010001";
    QTest::newRow("next after gap") << QStringList{"0001", "00010001", "00010007"} << QString() << "0001"
                                    << "00010008";
    QTest::newRow("reuse after delete")
        << QStringList{"0001", "00010001", "00010002", "00010003"} << "00010003" << "0001" << "00010003";
    // The serial is counted, not appended as text: 0009 becomes 0010, not 00091.
    QTest::newRow("third level serial") << QStringList{"0002", "00020001", "000200010009"} << QString()
                                        << "00020001" << "000200010010";
    QTest::newRow("last free serial") << QStringList{"0001", "00019998"} << QString() << "0001" << "00019999";
    // When serial 9999 is taken there is no next code, and the result is an empty string.
    QTest::newRow("9999 children: refused") << QStringList{"0001", "00019999"} << QString() << "0001" << "";
}

void TestGGPClass::nextCode()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, deleted);
    QFETCH(QString, parent);
    QFETCH(QString, expected);

    ProgramFolder folder;
    // The level follows from the code length: "0001" has 4 characters, so 4/4-1 = 0, and
    // "000100010001" gives 2.
    for (const QString &code : existing)
        addClass(folder.db(), code, code, code.size() / 4 - 1);
    if (!deleted.isEmpty())
        folder.db().execute(QStringLiteral("delete from TGGPClass where TypeCode=?"), {deleted});

    dlg::Script script;
    TfrmGGPMain form;
    QCOMPARE(form.GetMaxNum(parent), expected);
    // A refusal must show exactly one message, and it names the 9999 limit.
    if (expected.isEmpty()) {
        QCOMPARE(script.shown().size(), 1);   // told why, not silently ignored
        QVERIFY(script.texts().first().contains(QStringLiteral("9999")));
    } else {
        QVERIFY(script.shown().isEmpty());
    }
}

// With the table renamed, the query fails. GetMaxNum must return an empty string and the read
// error, not "0001" as it would for a table with no rows.
void TestGGPClass::nextCodeFailureIsNotNoChildren()
{
    ProgramFolder folder;
    addClass(folder.db(), "0001", "A", 0);
    folder.db().execute(QStringLiteral("alter table TGGPClass rename to TGGPClassGone"));
    dlg::Script script;
    TfrmGGPMain form;
    QCOMPARE(form.GetMaxNum(QString()), QString());
    QVERIFY(script.showed(QStringLiteral("读取数据出现错误。")));
}

// The rows are inserted out of code order, with 0002 and its subtree first, to show that the tree
// sorts by code.
void TestGGPClass::treeIsBuiltByCodeOrder()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addClass(d, "0002", "户外", 0);
    addClass(d, "00020001", "大牌", 1);
    addClass(d, "000200010001", "单立柱", 2);
    addClass(d, "000200010002", "三面翻", 2);
    addClass(d, "0001", "车身", 0);
    addClass(d, "00010001", "公交", 1);

    QTreeWidget tree;
    ggpclass::FillClassTree(&tree, true);
    // Three top-level items: "全部" plus the two roots.
    QCOMPARE(tree.topLevelItemCount(), 3);
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("全部"));
    QVERIFY(!ggpclass::nodeClass(tree.topLevelItem(0)));   // carries no record
    QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
    QCOMPARE(tree.topLevelItem(1)->text(0), QStringLiteral("车身"));   // code order, not row order
    QTreeWidgetItem *outdoor = tree.topLevelItem(2);
    QCOMPARE(outdoor->child(0)->childCount(), 2);
    GoodsClass rec;
    // nodeClass fills the record from the node and returns true; for "全部" it returns false.
    QVERIFY(ggpclass::nodeClass(outdoor->child(0)->child(1), &rec));
    QCOMPARE(rec.TypeCode, QStringLiteral("000200010002"));
    QCOMPARE(rec.ParTypeCode, QStringLiteral("00020001"));
    QCOMPARE(rec.nLeveal, 2);
    QCOMPARE(ggpclass::nodeLevel(outdoor->child(0)->child(1)), 2);

    // The picker's tree has no "全部"; a failed read leaves the tree untouched.
    ggpclass::FillClassTree(&tree, false);
    // Two top-level items, down from three, so a refill clears the old nodes rather than adding to
    // them.
    QCOMPARE(tree.topLevelItemCount(), 2);
    d.execute(QStringLiteral("alter table TGGPClass rename to TGGPClassGone"));
    QVERIFY_THROWS_EXCEPTION(db::DbError, ggpclass::FillClassTree(&tree, true));
    QCOMPARE(tree.topLevelItemCount(), 2);
}

void TestGGPClass::addRootAndChildWriteBeforeShowing()
{
    ProgramFolder folder;
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());

    script.text(QStringLiteral("户外大牌"));
    form.cmdAddRootClick();
    // The row exists as soon as the name is answered, and its node carries the same code.
    QCOMPARE(classCodes(folder.db()), QStringList{"0001"});
    QTreeWidgetItem *root = findNode(form.Tree, QStringLiteral("户外大牌"));
    QVERIFY(root);
    QCOMPARE(ggpclass::nodeCode(root), QStringLiteral("0001"));
    QCOMPARE(form.Tree->currentItem()->text(0), QStringLiteral("全部"));   // the new node is not selected

    form.Tree->setCurrentItem(root);
    QVERIFY(form.cmdAddClient->isEnabled());
    script.text(QStringLiteral("单立柱"));
    form.cndAddSonClick();
    // After a child is added, the parent is no longer a leaf, so the command that needs a leaf
    // turns off.
    QVERIFY(!form.cmdAddClient->isEnabled());   // no longer a leaf
    QTreeWidgetItem *child = findNode(form.Tree, QStringLiteral("单立柱"));
    QVERIFY(child && child->parent() == root);
    QCOMPARE(folder.db().scalar(QStringLiteral("select ParTypeCode||'/'||nLeveal from TGGPClass where TypeCode='00010001'"))
                 .toString(),
             QStringLiteral("0001/1"));

    form.Tree->setCurrentItem(child);
    script.text(QStringLiteral("北区"));
    form.cndAddSonClick();
    QCOMPARE(folder.db().scalar(QStringLiteral("select nLeveal from TGGPClass where TypeCode='000100010001'")).toInt(),
             2);

    // A cancelled or empty answer adds nothing.
    script.text(QStringLiteral("x"), false);
    form.cmdAddRootClick();
    script.text(QString());
    form.cmdAddRootClick();
    // Three rows: the root, its child and the grandchild; the two answers after them added
    // nothing.
    QCOMPARE(classCodes(folder.db()).size(), 3);
}

// Only "全部" is current, which carries no record, so each command must return without a dialog or a
// write.
void TestGGPClass::commandsOnAllNodeDoNothing()
{
    ProgramFolder folder;
    addClass(folder.db(), "0001", "A", 0);
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    QCOMPARE(form.Tree->currentItem()->text(0), QStringLiteral("全部"));
    QVERIFY(!form.cmdAddClient->isEnabled());
    form.cndAddSonClick();
    form.cmdEditClick();
    form.cmdDeleteClick();
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(classCodes(folder.db()), QStringList{"0001"});
    // Two top-level items: "全部" and A, untouched.
    QCOMPARE(form.Tree->topLevelItemCount(), 2);
}

void TestGGPClass::addChildRefusals()
{
    ProgramFolder folder;
    addClass(folder.db(), "0001", "A", 0);
    addClass(folder.db(), "00010001", "B", 1);
    addClass(folder.db(), "000100010001", "C", 2);
    addClass(folder.db(), "0002", "Full", 0);
    addClass(folder.db(), "00029999", "Last", 1);
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());

    // C is at level 2, and children are added only below level 0 or 1, so it is refused before any
    // name is asked.
    form.Tree->setCurrentItem(findNode(form.Tree, "C"));
    form.cndAddSonClick();
    QCOMPARE(script.texts(), QStringList{"选择一级或二级分类再添加下级"});

    script.clear();
    form.Tree->setCurrentItem(findNode(form.Tree, "Full"));
    script.text(QStringLiteral("one too many"));
    form.cndAddSonClick();
    // The name is asked first, and the 9999 limit is found only after it. The refusal still writes
    // no row and adds no node.
    QCOMPARE(script.shown().size(), 2);   // the name, then the refusal
    QCOMPARE(classCodes(folder.db()).size(), 5);
    QCOMPARE(findNode(form.Tree, "Full")->childCount(), 1);
}

void TestGGPClass::failedInsertAddsNoNode()
{
    ProgramFolder folder;
    folder.db().execute(QStringLiteral(
        "create trigger NoNewClass before insert on TGGPClass begin select raise(abort, 'refused'); end"));
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    script.text(QStringLiteral("X"));
    form.cmdAddRootClick();
    QVERIFY(script.showed(QStringLiteral("读取数据出现错误。")));
    QCOMPARE(form.Tree->topLevelItemCount(), 1);   // "全部" only
}

// B holds one space, G1, from the start. Each part of this test builds on the state the part
// before left.
void TestGGPClass::renameAndDelete()
{
    ProgramFolder folder;
    auto &d = folder.db();
    addClass(d, "0001", "A", 0);
    addClass(d, "00010001", "B", 1);
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode) values('00010001', 'G1')"));
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());

    // Rename: the box starts with the current name; a quote is stored as typed.
    QTreeWidgetItem *b = findNode(form.Tree, "B");
    form.Tree->setCurrentItem(b);
    script.text(QStringLiteral("B's"));
    form.cmdEditClick();
    // The node text and the stored name change together.
    QCOMPARE(b->text(0), QStringLiteral("B's"));
    QCOMPARE(d.scalar(QStringLiteral("select TypeName from TGGPClass where TypeCode='00010001'")).toString(),
             QStringLiteral("B's"));

    // A class with subclasses is refused.
    script.clear();
    form.Tree->setCurrentItem(findNode(form.Tree, "A"));
    form.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{"指定分类下有子分类，不能直接删除！请先删除子分类！"});
    QCOMPARE(classCodes(d).size(), 2);

    // A class that still holds spaces is refused, before any question: its code would be
    // handed out again and the next class under A would take the spaces over.
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode) values('00010001', 'G2')"));
    script.clear();
    form.Tree->setCurrentItem(b);
    form.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{"指定分类下还有2个广告位，不能删除！请先删除这些广告位或将其移到其他分类！"});
    QCOMPARE(classCodes(d).size(), 2);
    // Called directly, deleteClass gives the number of spaces that block it, 2 here, and deletes
    // nothing.
    QCOMPARE(ggpclass::deleteClass(QStringLiteral("00010001")), 2);   // checked where it is written
    QCOMPARE(classCodes(d).size(), 2);

    // Once empty: "No" keeps it; "Yes" deletes the row and the node.
    d.execute(QStringLiteral("delete from TGGP"));
    script.clear();
    // The answer queued here is used by the delete's yes/no question, so "No" leaves both rows in
    // place.
    script.no();
    form.cmdDeleteClick();
    QCOMPARE(classCodes(d).size(), 2);
    script.yes();
    form.cmdDeleteClick();
    QCOMPARE(classCodes(d), QStringList{"0001"});
    QVERIFY(!findNode(form.Tree, "B's"));

    // Spaces left below a class (by a subclass deleted in the past) count as its own.
    d.execute(QStringLiteral("insert into TGGP (ClassCode, GGPCode) values('00010007', 'G3')"));
    script.clear();
    form.Tree->setCurrentItem(findNode(form.Tree, "A"));
    form.cmdDeleteClick();
    QCOMPARE(script.texts(), QStringList{"指定分类下还有1个广告位，不能删除！请先删除这些广告位或将其移到其他分类！"});
    QCOMPARE(classCodes(d), QStringList{"0001"});
}

// Names are cut to 30 bytes. The rows show ASCII at one byte per character (31 gives 30) and these
// Chinese characters at two bytes each (16×2 = 32 gives 15×2 = 30). With "a" in front, 1+15×2 = 31
// bytes, so the last character, which would be split at byte 30, is dropped whole, leaving 29
// bytes.
void TestGGPClass::cutToThirtyBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("short") << "单立柱" << "单立柱";
    QTest::newRow("ascii 31") << QString(31, 'a') << QString(30, 'a');
    QTest::newRow("15 chinese") << QString(16, QChar(0x5E7F)) << QString(15, QChar(0x5E7F));
    QTest::newRow("split char dropped") << "a" + QString(15, QChar(0x5E7F)) << "a" + QString(14, QChar(0x5E7F));
}

void TestGGPClass::cutToThirtyBytes()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    ProgramFolder folder;
    dlg::Script script;
    TfrmGGPMain form;
    QVERIFY(form.ReadyTree());
    script.text(name);
    form.cmdAddRootClick();
    QCOMPARE(folder.db().scalar(QStringLiteral("select TypeName from TGGPClass")).toString(), stored);
    // Index 1, because "全部" is always item 0 in this tree.
    QCOMPARE(form.Tree->topLevelItem(1)->text(0), stored);
}

void TestGGPClass::pickerPicksLeavesOnly()
{
    ProgramFolder folder;
    addClass(folder.db(), "0001", "A", 0);
    addClass(folder.db(), "00010001", "B", 1);
    addClass(folder.db(), "0002", "Lone", 0);
    dlg::Script script;

    TfrmGGPClassSelect form;
    QVERIFY(form.ReadyData());
    // Two top-level items, A and Lone, because the picker's tree has no "全部".
    QCOMPARE(form.Tree->topLevelItemCount(), 2);
    form.Tree->setCurrentItem(findNode(form.Tree, "A"));
    form.cmdSelectClick();
    QCOMPARE(script.texts(), QStringList{"请选择下级分类！"});
    // Choosing a class that has subclasses picks nothing and says so.
    QVERIFY(!form.picked());

    // Enter in the tree picks; a top-level class without subclasses is a leaf.
    form.Tree->setCurrentItem(findNode(form.Tree, "Lone"));
    QTest::keyClick(form.Tree, Qt::Key_Return);
    QVERIFY(form.picked());
    QCOMPARE(form.pickedCode(), QStringLiteral("0002"));

    // Through the opener: a double click on a leaf.
    QString code = QStringLiteral("stale");
    // The picker opens modally inside SelectGGPClass. The double click on leaf B both picks and
    // closes it, so SelectGGPClass returns true.
    onNextModal([](QDialog *w) {
        auto *f = qobject_cast<TfrmGGPClassSelect *>(w);
        QTreeWidgetItem *leaf = findNode(f->Tree, "B");
        f->Tree->setCurrentItem(leaf);
        emit f->Tree->itemDoubleClicked(leaf, 0);
    });
    // code starts as "stale", so the check below shows it was overwritten with the picked code.
    QVERIFY(SelectGGPClass(code));
    QCOMPARE(code, QStringLiteral("00010001"));
}

void TestGGPClass::selectOnEmptyTableReturnsFalse()
{
    ProgramFolder folder;
    dlg::Script script;
    QString code = QStringLiteral("stale");
    onNextModal([](QDialog *w) {
        // With no classes the picker still opens, with an empty tree, and is rejected here.
        QCOMPARE(qobject_cast<TfrmGGPClassSelect *>(w)->Tree->topLevelItemCount(), 0);
        w->reject();
    });
    QVERIFY(!SelectGGPClass(code));
    // A rejected picker clears the variable to an empty string. This is unlike the failed read
    // below, which leaves it as it was.
    QCOMPARE(code, QString());

    // A tree that cannot be read: no window, false, the variable untouched.
    folder.db().execute(QStringLiteral("alter table TGGPClass rename to TGGPClassGone"));
    code = QStringLiteral("kept");
    QVERIFY(!SelectGGPClass(code));
    QCOMPARE(code, QStringLiteral("kept"));
    QVERIFY(script.showed(QStringLiteral("读取数据出现错误。")));
}

// QTEST_MAIN supplies main() and runs each private slot in declaration order. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestGGPClass)
#include "tst_ggpclass.moc"
