#include "demo/DemoLedger.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "demo/DemoFile.h"

namespace quellat::demo {
namespace {

constexpr std::int64_t kDuesAccount = 4000;
constexpr std::int64_t kPaymentAccount = 4990;
constexpr std::int64_t kTaxPerTenThousand = 825;  // 8.25 % on sales, none on dues

struct SalesAccount {
  std::int64_t aracctnum;
  std::string_view descr;
};
constexpr std::array<SalesAccount, 5> kSalesAccounts{
    {{4100, "Dining room"}, {4200, "Bar"}, {4300, "Pro shop"}, {4400, "Banquet"}, {4500, "Locker rental"}}};
constexpr std::array<std::string_view, 4> kClerks{"MB", "JK", "SL", "AR"};

// One armonthly row before it is written. Amounts are in cents.
struct Entry {
  int day = 0;
  std::int64_t aracctnum = 0;
  std::array<char, 16> itemBuffer{};
  std::size_t itemLength = 0;
  std::string_view descr;
  int qty = 1;
  std::int64_t base = 0;
  std::int64_t tax = 0;
  std::int64_t serviceCharge = 0;
  std::array<int, 4> codes{};  // mincode, ppcode, totalcode, installcode
  std::string_view clerk;

  std::string_view Item() const { return {itemBuffer.data(), itemLength}; }
  std::int64_t Total() const { return base + tax; }

  // architnum: `prefix` followed by `number` when it is not negative.
  void SetItem(std::string_view prefix, std::int64_t number = -1) {
    std::copy(prefix.begin(), prefix.end(), itemBuffer.begin());
    char* end = itemBuffer.data() + prefix.size();
    if (number >= 0) end = std::to_chars(end, itemBuffer.data() + itemBuffer.size(), number).ptr;
    itemLength = static_cast<std::size_t>(end - itemBuffer.data());
  }
};

std::int64_t NonZero(DemoRandom& random, std::int64_t most) {
  return random.Between(1, most) * (random.PerMille(500) ? -1 : 1);
}

// Draws and writes the ledger; keeps, per member, the total that a walk from the first
// month would reach, which the stale "BALFWD" entries deliberately miss.
class LedgerWriter {
 public:
  LedgerWriter(const DemoFile& daily, const std::vector<DemoMember>& roster, DemoRandom& random)
      : insert_(daily,
                "insert into armonthly (armemberacctnum, architdate, architnum, aracctnum, "
                "descr, qty, architbase, archittotal, archittax, architsrvchg, mincode, "
                "ppcode, totalcode, installcode, clerk) values (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?)"),
        roster_(roster),
        random_(random),
        runningCents_(roster.size(), 0) {}

  void WriteMonth(int monthIndex) {
    const std::int64_t monthDate = (kFirstYear + monthIndex / 12) * 10000 + (monthIndex % 12 + 1) * 100;
    for (std::size_t m = 0; m < roster_.size(); ++m) {
      std::int64_t& running = runningCents_[m];
      if (monthIndex == 0) running = random_.Between(-5000, 60000);  // the opening balance
      const std::int64_t stated = monthIndex == 0 ? running : running + NonZero(random_, 8000);
      Write(roster_[m].acctnumber, monthDate, BalanceForward(stated));
      ++counts_.balanceForwardEntries;

      DrawMonth(roster_[m], running);
      std::stable_sort(month_.begin(), month_.end(),
                       [](const Entry& a, const Entry& b) { return a.day < b.day; });
      for (const Entry& entry : month_) {
        Write(roster_[m].acctnumber, monthDate + entry.day, entry);
        if (entry.aracctnum >= 1) running += entry.Total();
        if (entry.Item().starts_with('*')) ++counts_.starredEntries;
      }
    }
  }

  const DemoCounts& Counts() const { return counts_; }

 private:
  Entry BalanceForward(std::int64_t stated) {
    Entry entry;
    entry.SetItem("BALFWD");
    entry.descr = "Balance forward";
    entry.qty = 0;
    entry.base = stated;
    entry.serviceCharge = stated > 0 ? stated * 15 / 1000 : 0;
    entry.codes = {static_cast<int>(random_.Below(2)), static_cast<int>(random_.Below(2)), 1,
                   random_.PerMille(100) ? 1 : 0};
    entry.clerk = "EOM";
    return entry;
  }

  Entry Ordinary(int day, std::int64_t aracctnum, std::string_view descr, std::int64_t base) {
    Entry entry;
    entry.day = day;
    entry.aracctnum = aracctnum;
    entry.descr = descr;
    entry.base = base;
    entry.codes = {static_cast<int>(random_.Below(2)), 0, 1, 0};
    entry.clerk = kClerks[random_.Below(kClerks.size())];
    return entry;
  }

  int AnyDay() { return static_cast<int>(random_.Between(1, 28)); }

  // The member's entries of one month other than the "BALFWD" entry, in drawing order;
  // `carried` is the balance brought into the month, which a payment settles.
  void DrawMonth(const DemoMember& member, std::int64_t carried) {
    month_.clear();
    if (member.duesCents > 0) {
      month_.push_back(Ordinary(1, kDuesAccount, "Monthly dues", member.duesCents));
      month_.back().SetItem("", nextInvoice_++);
    }
    const auto salesDraw = random_.Below(100);
    const int sales = salesDraw < 25 ? 0 : salesDraw < 60 ? 1 : salesDraw < 85 ? 2 : 3;
    for (int i = 0; i < sales; ++i) {
      const SalesAccount account = kSalesAccounts[random_.Below(kSalesAccounts.size())];
      Entry& sale = month_.emplace_back(
          Ordinary(AnyDay(), account.aracctnum, account.descr, random_.Between(500, 25000)));
      sale.tax = (sale.base * kTaxPerTenThousand + 5000) / 10000;
      sale.qty = static_cast<int>(random_.Between(1, 4));
      sale.SetItem("INV", nextInvoice_++);
    }
    if (carried > 0 && random_.PerMille(700)) {
      const std::int64_t paid = random_.PerMille(800) ? carried : carried * random_.Between(10, 90) / 100;
      if (paid > 0) {
        Entry& payment = month_.emplace_back(Ordinary(static_cast<int>(random_.Between(5, 28)),
                                                      kPaymentAccount, "Payment - thank you", -paid));
        payment.SetItem("CK", random_.Between(1000, 9999));
      }
    }
    if (random_.PerMille(20)) {
      const SalesAccount account = kSalesAccounts[random_.Below(kSalesAccounts.size())];
      month_.push_back(Ordinary(AnyDay(), account.aracctnum, "Voided charge", random_.Between(500, 10000)));
      month_.back().SetItem("*VOID");
    }
    if (random_.PerMille(5)) {
      month_.push_back(Ordinary(AnyDay(), 0, "Balance adjustment", NonZero(random_, 2000)));
      month_.back().SetItem("ADJBF");
    }
  }

  void Write(double member, std::int64_t date, const Entry& entry) {
    insert_.BindNumber(1, member);
    insert_.BindInteger(2, date);
    insert_.BindText(3, entry.Item());
    insert_.BindInteger(4, entry.aracctnum);
    insert_.BindText(5, entry.descr);
    insert_.BindInteger(6, entry.qty);
    insert_.BindCents(7, entry.base);
    insert_.BindCents(8, entry.Total());
    insert_.BindCents(9, entry.tax);
    insert_.BindCents(10, entry.serviceCharge);
    for (int i = 0; i < 4; ++i) insert_.BindInteger(11 + i, entry.codes[i]);
    insert_.BindText(15, entry.clerk);
    insert_.Insert();
    ++counts_.entries;
  }

  DemoInsert insert_;
  const std::vector<DemoMember>& roster_;
  DemoRandom& random_;
  std::vector<std::int64_t> runningCents_;
  std::vector<Entry> month_;
  std::int64_t nextInvoice_ = 1001;
  DemoCounts counts_;
};

}  // namespace

DemoCounts WriteLedger(const DemoFile& daily, const std::vector<DemoMember>& roster, int months,
                       DemoRandom& random) {
  daily.Exec(
      "create table armonthly (id INTEGER PRIMARY KEY, armemberacctnum DOUBLE, "
      "architdate INTEGER, architnum TEXT, aracctnum DOUBLE, descr TEXT, qty SMALLINT, "
      "architbase CURRENCY, archittotal CURRENCY, archittax CURRENCY, architsrvchg CURRENCY, "
      "mincode SMALLINT, ppcode SMALLINT, totalcode SMALLINT, installcode SMALLINT, "
      "clerk TEXT)");
  LedgerWriter writer(daily, roster, random);
  for (int month = 0; month < months; ++month) writer.WriteMonth(month);
  return writer.Counts();
}

}  // namespace quellat::demo
