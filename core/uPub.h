// Program-wide state shared by the windows, and the shared helpers.
#pragma once

#include <QString>
#include <QStringList>

// The folder of the running executable, with a trailing slash.
extern QString AppPath;
extern QString CurLogPass;       // stored login password (hash) of the parameter row
extern bool SortAscending;       // the shared sort direction of the list grids
extern QString GGPDateView;      // name of the bookings view
extern QString YXClassList;      // intention levels, one a line
extern int GGPShowMapType;       // map label style
extern int GGPGL;                // 1: the map shows the target customer's spaces only
extern int TargetClientID;       // demonstration customer picked at start-up
extern QStringList MapGGPQueue;  // space identities waiting to be shown on the map
extern int SHHintDays;           // posting reminder days
extern int DQHintDays;           // expiry reminder days

// AppPath + the canonical spelling of a program-relative name ("db\ZYDB.dat").
QString AppFile(const QString &relative);
// The folder of the running executable, with a trailing slash.
QString ExecutableFolder();
