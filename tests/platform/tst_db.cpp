#include "testsupport.h"

#include "DateTime.h"

class TstDb : public QObject {
    Q_OBJECT
private slots:
    void opensFreshDatabase();
};

void TstDb::opensFreshDatabase()
{
    testsupport::ProgramFolder folder;
    QVERIFY(folder.dm->connected());
}

QTEST_MAIN(TstDb)
#include "tst_db.moc"
