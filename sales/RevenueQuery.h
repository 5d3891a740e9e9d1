// The statements of the revenue statistics and the customer analysis: sums of the
// contracts registered in a period (both days included), grouped by salesperson, by ad
// space, by year/quarter/month or by customer, and the contracts behind one group.
// No widgets here. Every function throws db::DbError.
#pragma once

#include "RecordSet.h"

#include <QDate>

namespace revenue {

// Contracts registered from the start of `start` up to the start of the day after `end`.
struct Period {
    QDate start;
    QDate end;
};

// SalerID, name, TotalA: one row per stored SalerID, by SalerID. A salesperson missing
// from TEmployee keeps its row, named "（已删除）[ID]"; contracts without one are named
// "（无）" (no SalerID) or "（无）[0]"; a salesperson on the staff shows the stored name
// (blank when it is null).
void openBySaler(RecordSet &rows, const Period &period);
// How openByGGP read the lines of a period's contracts: none (no contract), those of
// the range of the contracts' identities (the others in it left out), each contract's,
// or every line in the order of the spaces (a long period).
enum class LineRead { None, IdentityRange, EachContract, SpaceOrder };
// GGPID, GGPCode, GGPName, Total: the line totals of the period's contracts, one row per
// space code and name as the lines stored them (equal under the text collation), by
// GGPID, GGPCode, GGPName.
LineRead openByGGP(RecordSet &rows, const Period &period);
// OcrYear [, OcrQuarter] [, OcrMonth], TotalA: by the stored period texts, in their order.
void openByTime(RecordSet &rows, const Period &period, bool byQuarter, bool byMonth);
// Every TBuy column and Total: the customers (formal or not) with contracts in the period
// and the sum of those contracts' totals.
void openByClient(RecordSet &rows, const Period &period);

// Whose contracts a detail list shows.
enum class Group { Saler, GGP, Client };
// The period's contracts of one group (the key as the summary row holds it; a null
// SalerID lists the contracts without one), with the contract list's columns, newest
// number first.
void openContracts(RecordSet &rows, const Period &period, Group group, const QVariant &key);

}  // namespace revenue
