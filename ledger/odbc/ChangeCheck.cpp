#include "ledger/odbc/ChangeCheck.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

// By the version each row carries. On PostgreSQL that is xmin, the transaction that made
// the row version: a row changed since it was read is a new version whose xmin is a
// transaction that was not committed at the read, so no row read had it; a deleted row
// lowers the count. The ar rows read are locked (FOR UPDATE, one statement per kAhead)
// and their versions compared; each member's ledger in the range gives, in one grouped
// query per kAhead members, its Fingerprint, compared with the one its read gave: an
// insert, a change or a delete of any entry changes it, unless both hash sums cancel by
// chance. A sale inserted after the write's snapshot commits as if the write had come
// first: it reads nothing the write changes.
class RowVersionCheck final : public ChangeCheck {
 public:
  RowVersionCheck(const StoreTables& tables, std::string versionColumn)
      : tables_(tables), version_(std::move(versionColumn)) {}

  const std::string& VersionColumn() const override { return version_; }

  bool MarkReads() override {
    members_.clear();
    ledgers_.clear();
    return false;  // what is read ahead is checked row by row when it is handed out
  }
  void NoteMember(const RowIdentity& identity, const FieldValue& version) override {
    members_[KeyOf(identity)] = {identity, version};
  }
  void NoteLedger(double account, const LedgerRange& range, const Fingerprint& fingerprint) override {
    ledgers_.push_back({account, range, fingerprint});
  }

  bool Unchanged() override {
    std::vector<const RowIdentity*> identities;
    for (const auto& [key, read] : members_) identities.push_back(&read.identity);
    const std::unordered_map<std::string, FieldValue> versions = LockedVersions(identities);
    bool unchanged = true;
    for (const auto& [key, read] : members_) {
      const auto found = versions.find(key);
      if (found == versions.end() || !(found->second == read.version)) unchanged = false;
    }
    if (!unchanged) return false;
    for (std::size_t first = 0; first < ledgers_.size();) {
      const LedgerRange range = ledgers_[first].range;
      std::vector<double> accounts;
      std::size_t end = first;
      for (; end < ledgers_.size() && ledgers_[end].range == range; ++end)
        accounts.push_back(ledgers_[end].account);
      const std::unordered_map<double, Fingerprint> now = Fingerprints(accounts, range);
      for (std::size_t i = first; i < end; ++i) {
        const auto found = now.find(ledgers_[i].account);
        if ((found == now.end() ? Fingerprint() : found->second) != ledgers_[i].fingerprint) return false;
      }
      first = end;
    }
    return true;
  }

  std::vector<bool> Same(const std::vector<MemberVersions>& members, const LedgerRange& range) override {
    std::vector<const RowIdentity*> identities;
    std::vector<double> accounts;
    for (const MemberVersions& member : members) {
      identities.push_back(&member.identity);
      accounts.push_back(member.account);
    }
    const std::unordered_map<std::string, FieldValue> versions = LockedVersions(identities);
    const std::unordered_map<double, Fingerprint> ledgers = Fingerprints(accounts, range);
    std::vector<bool> same;
    for (const MemberVersions& member : members) {
      const auto version = versions.find(KeyOf(member.identity));
      const auto ledger = ledgers.find(member.account);
      same.push_back((version == versions.end() ? FieldValue() : version->second) == member.version &&
                     (ledger == ledgers.end() ? Fingerprint() : ledger->second) == member.ledger);
    }
    return same;
  }

 private:
  struct MemberRead {
    RowIdentity identity;
    FieldValue version;
  };
  struct LedgerRead {
    double account;
    LedgerRange range;
    Fingerprint fingerprint;
  };

  // The versions of the ar rows at `identities` (by KeyOf), locked; a row gone has none.
  std::unordered_map<std::string, FieldValue> LockedVersions(
      const std::vector<const RowIdentity*>& identities) {
    const TableShape& members = tables_.Members();
    std::vector<std::string> columns = members.identity;
    columns.push_back(version_);
    const std::string what = "locking the members' rows in ar";
    const int ids = static_cast<int>(members.identity.size());
    std::unordered_map<std::string, FieldValue> versions;
    for (std::size_t first = 0; first < identities.size(); first += kAhead) {
      const std::size_t n = std::min(kAhead, identities.size() - first);
      const std::size_t count = n == 1 ? 1 : kAhead;
      Statement& lock = tables_.Master().Prepared("select " + SqlList(columns) + " from " + members.name +
                                                  " where " + tables_.IdentityIn(BillingFile::Master, count) +
                                                  std::string(tables_.dialect().ForUpdate()));
      for (std::size_t i = 0; i < count; ++i)
        lock.BindAll(i * members.identity.size(), *identities[first + std::min(i, n - 1)]);
      lock.Execute(what);
      while (lock.Fetch(what)) {
        RowIdentity identity;
        for (int i = 0; i < ids; ++i) identity.push_back(lock.Value(i, what));
        versions[KeyOf(identity)] = lock.Value(ids, what);
      }
    }
    return versions;
  }

  // The fingerprint of each account's ledger in `range`, in one grouped query per kAhead
  // accounts; an account without entries has none.
  std::unordered_map<double, Fingerprint> Fingerprints(const std::vector<double>& accounts,
                                                       const LedgerRange& range) {
    const TableShape& entries = tables_.Entries();
    const std::string& member = entries.Field(armonthly::armemberacctnum);
    const std::string what = "checking the members' entries in armonthly";
    std::unordered_map<double, Fingerprint> now;
    for (std::size_t first = 0; first < accounts.size(); first += kAhead) {
      const std::vector<double> group(
          accounts.begin() + static_cast<std::ptrdiff_t>(first),
          accounts.begin() + static_cast<std::ptrdiff_t>(std::min(accounts.size(), first + kAhead)));
      const std::size_t count = group.size() == 1 ? 1 : kAhead;
      Statement& check = tables_.Daily().Prepared("select " + member + ", " + Fingerprint::Sql(version_) +
                                                  " from " + entries.name + " where " +
                                                  tables_.LedgerWhere(count, range) + " group by " + member);
      if (!tables_.BindLedger(check, group, count, range)) continue;
      check.Execute(what);
      while (check.Fetch(what))
        if (const auto number = NumberReadOf(check.Value(0, what)))
          now[*number] = {WholeOf(check.Value(1, what)), WholeOf(check.Value(2, what)),
                          WholeOf(check.Value(3, what))};
    }
    return now;
  }

  const StoreTables& tables_;
  const std::string version_;
  std::unordered_map<std::string, MemberRead> members_;
  std::vector<LedgerRead> ledgers_;
};

// By the file's data_version, which moves with every commit of another connection to the
// file: a write holds the whole file (BEGIN IMMEDIATE), so nothing changes after the look.
class DataVersionCheck final : public ChangeCheck {
 public:
  explicit DataVersionCheck(const StoreTables& tables) : tables_(tables) {}

  const std::string& VersionColumn() const override { return kNone; }

  bool MarkReads() override { return !AtVersionsSeen(); }
  void NoteMember(const RowIdentity&, const FieldValue&) override {}
  void NoteLedger(double, const LedgerRange&, const Fingerprint&) override {}
  bool Unchanged() override { return AtVersionsSeen(); }
  std::vector<bool> Same(const std::vector<MemberVersions>&, const LedgerRange&) override {
    throw StoreError(kMisuse, "the rows of SQLite files carry no versions to compare");
  }

 private:
  inline static const std::string kNone;

  // Whether both files are at the versions last seen; they are the last seen from now on.
  bool AtVersionsSeen() {
    const std::array<std::int64_t, 2> versions = {DataVersion(tables_.Daily()),
                                                  DataVersion(tables_.Master())};
    const bool same = versions == versions_;
    versions_ = versions;
    return same;
  }

  static std::int64_t DataVersion(Connection& connection) {
    constexpr std::string_view what = "reading the data version";
    Statement& version = connection.Prepared("pragma data_version");
    version.Execute(what);
    std::int64_t value = -1;
    if (version.Fetch(what)) value = version.Value(0, what).integer();
    while (version.Fetch(what)) {
    }
    return value;
  }

  const StoreTables& tables_;
  std::array<std::int64_t, 2> versions_ = {-1, -1};  // daily, then master
};

}  // namespace

std::string Fingerprint::Sql(const std::string& version) {
  auto sum = [&](std::int64_t factor, std::int64_t prime) {
    return "cast(coalesce(sum(" + version + " * " + std::to_string(factor) + " % " + std::to_string(prime) +
           "), 0) as bigint)";
  };
  return "count(*), " + sum(kFactorA, kPrimeA) + ", " + sum(kFactorB, kPrimeB);
}

std::unique_ptr<ChangeCheck> MakeChangeCheck(const StoreTables& tables) {
  if (tables.dialect().engine() == Engine::PostgreSQL)
    return std::make_unique<RowVersionCheck>(tables, "cast(cast(xmin as text) as bigint)");
  return std::make_unique<DataVersionCheck>(tables);
}

}  // namespace quellat::ledger::odbc
