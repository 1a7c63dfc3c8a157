#pragma once

#include <string_view>

// The files, tables and fields the system reads and writes, by the billing system's names.
namespace quellat::ledger {

inline constexpr std::string_view kMasterFile = "master2.mdb";
inline constexpr std::string_view kDailyFile = "daily.mdb";
// Exists while the billing system's monthly processing is in progress.
inline constexpr std::string_view kMarkerFile = "mstr2bak.mdb";

// MemberAccount: a row of table ar in master2.mdb.
namespace ar {
inline constexpr std::string_view acctnumber = "acctnumber";
inline constexpr std::string_view balfwd = "balfwd";
inline constexpr std::string_view balcurrent = "balcurrent";
inline constexpr std::string_view bal130 = "bal130";
inline constexpr std::string_view bal3160 = "bal3160";
inline constexpr std::string_view bal6190 = "bal6190";
inline constexpr std::string_view bal91120 = "bal91120";
inline constexpr std::string_view bal121 = "bal121";
}  // namespace ar

// LedgerEntry: a row of table armonthly in daily.mdb.
namespace armonthly {
inline constexpr std::string_view armemberacctnum = "armemberacctnum";
inline constexpr std::string_view architdate = "architdate";
inline constexpr std::string_view architnum = "architnum";
inline constexpr std::string_view aracctnum = "aracctnum";
inline constexpr std::string_view architbase = "architbase";
inline constexpr std::string_view archittotal = "archittotal";
inline constexpr std::string_view archittax = "archittax";
inline constexpr std::string_view architsrvchg = "architsrvchg";
inline constexpr std::string_view mincode = "mincode";
inline constexpr std::string_view ppcode = "ppcode";
inline constexpr std::string_view totalcode = "totalcode";
inline constexpr std::string_view installcode = "installcode";
}  // namespace armonthly

// The architnum of a monthly balance-forward entry.
inline constexpr std::string_view kBalanceForwardItem = "BALFWD";

}  // namespace quellat::ledger
