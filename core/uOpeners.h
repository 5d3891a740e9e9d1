// Windows of one subsystem that the windows of another open. The program fills these
// slots at start (app/porvex_openers.cpp), so that the media and sales libraries build
// without each other and the layers run one way. An empty slot means that the window is
// not part of this build: callers leave the command disabled or do nothing.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace openers {

// ---- sales windows
inline std::function<bool(int ContractID)> ViewContract;   // read-only contract editor
inline std::function<bool(int ContractID)> EditContract;   // contract editor with its save
inline std::function<bool(int ClientID)> EditClient;       // customer editor
inline std::function<void()> ShowContractTrack;            // payment tracking
inline std::function<void()> ShowPreClientList;            // prospects

// ---- media windows
inline std::function<bool(QString &TypeCode)> SelectGGPClass;                              // class picker
inline std::function<bool(int &GGPID, QString &GGPCode, QString &Address)> SelectOneGGP;  // space picker
inline std::function<void(int GGPID)> ShowGGPSchedule;     // schedule of one space
inline std::function<bool(const QString &GGPCode)> ShowXZList;   // maintenance records of a space code

inline std::function<bool(int GGPID)> NewContractForGGP;   // sales: a new contract with one line for the space

// ---- start-up windows
inline std::function<QWidget *()> CreateEMap;              // the e-map, made once at start

}  // namespace openers
