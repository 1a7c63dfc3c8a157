#include "demo/DemoData.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "demo/DemoFile.h"
#include "demo/DemoLedger.h"
#include "demo/DemoMembers.h"

namespace quellat::demo {
namespace {

constexpr std::string_view kMasterFile = "master2.mdb";
constexpr std::string_view kDailyFile = "daily.mdb";
// Left beside a database by an earlier program; the engine would take a stray one as
// part of a new file of the same name.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Settings for a file of our own making: no journal and no syncing while it is filled,
// since a failure removes it anyway; a page cache of 64 MiB, past which the index sort
// spills to temporary files rather than growing the process.
constexpr std::string_view kFillingPragmas =
    "pragma journal_mode=off; pragma synchronous=off; pragma cache_size=-65536;";

constexpr std::uint64_t kRosterStream = 1;
constexpr std::uint64_t kMembersStream = 2;
constexpr std::uint64_t kLedgerStream = 3;

void CheckSize(const DemoSize& size) {
  if (size.members < 1 || size.members > kMaxMembers)
    throw DemoError("the number of members must be 1 to " + std::to_string(kMaxMembers) + ", not " +
                    std::to_string(size.members));
  if (size.months < 1 || size.months > kMaxMonths)
    throw DemoError("the number of months must be 1 to " + std::to_string(kMaxMonths) + ", not " +
                    std::to_string(size.months));
}

std::filesystem::path WithSuffix(const std::filesystem::path& file, std::string_view suffix) {
  return file.string() + std::string(suffix);
}

void RefuseExisting(const std::filesystem::path& file) {
  for (std::string_view suffix :
       {std::string_view{}, kCompanionSuffixes[0], kCompanionSuffixes[1], kCompanionSuffixes[2]}) {
    const std::filesystem::path name = WithSuffix(file, suffix);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(name, error);
    if (std::filesystem::exists(status))
      throw DemoError(name.string() + " already exists; nothing was written");
    if (error && error != std::errc::no_such_file_or_directory)
      throw DemoError(name.string() + ": " + error.message());
  }
}

// The two new files, claimed by creating them empty and exclusively, so that a file
// made by someone else in the meantime is refused, not overwritten. Unless kept, they
// are removed again, with whatever the engine left beside them.
class ClaimedFiles {
 public:
  ClaimedFiles() = default;
  ClaimedFiles(const ClaimedFiles&) = delete;
  ClaimedFiles& operator=(const ClaimedFiles&) = delete;
  ~ClaimedFiles() {
    if (kept_) return;
    std::error_code ignored;  // a destructor cannot report; the error already in flight can
    for (const auto& file : files_) {
      std::filesystem::remove(file, ignored);
      for (std::string_view suffix : kCompanionSuffixes)
        std::filesystem::remove(WithSuffix(file, suffix), ignored);
    }
  }

  void Claim(const std::filesystem::path& file) {
    std::FILE* claimed = std::fopen(file.c_str(), "wx");
    if (!claimed) {
      const int cause = errno;
      throw DemoError(file.string() + (cause == EEXIST
                                           ? " already exists; nothing was written"
                                           : ": cannot create: " + std::string(std::strerror(cause))));
    }
    files_.push_back(file);
    if (std::fclose(claimed) != 0)
      throw DemoError(file.string() + ": cannot create: " + std::strerror(errno));
  }

  void Keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> files_;
  bool kept_ = false;
};

// Fills a new file in one transaction, then leaves it in the journal mode asked for, as
// the billing system's files are kept.
template <typename Fill>
void WriteFile(const std::filesystem::path& path, DemoJournalMode journalMode, Fill fill) {
  DemoFile file(path);
  file.Exec(std::string(kFillingPragmas));
  file.Exec("begin");
  fill(file);
  file.Exec("commit");
  const std::string wanted = journalMode == DemoJournalMode::Wal ? "wal" : "delete";
  const std::string mode = file.QueryText("pragma journal_mode=" + wanted);
  if (mode != wanted)
    throw DemoError(path.string() + ": cannot switch to " + wanted + " journal mode (left in " + mode + ")");
  file.Close();
}

}  // namespace

DemoCounts MakeDemoData(const std::filesystem::path& dir, const DemoSize& size, DemoJournalMode journalMode) {
  CheckSize(size);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir))
    throw DemoError(dir.string() + ": cannot create the directory" +
                    (error ? ": " + error.message() : std::string(": not a directory")));
  const std::filesystem::path masterPath = dir / kMasterFile;
  const std::filesystem::path dailyPath = dir / kDailyFile;
  RefuseExisting(masterPath);
  RefuseExisting(dailyPath);

  ClaimedFiles claimed;
  claimed.Claim(masterPath);
  claimed.Claim(dailyPath);

  DemoRandom rosterRandom(size.seed, kRosterStream);
  const std::vector<DemoMember> roster = MakeRoster(size.members, rosterRandom);

  DemoRandom membersRandom(size.seed, kMembersStream);
  WriteFile(masterPath, journalMode,
            [&](const DemoFile& master) { WriteMembers(master, roster, membersRandom); });

  DemoCounts counts;
  DemoRandom ledgerRandom(size.seed, kLedgerStream);
  WriteFile(dailyPath, journalMode, [&](const DemoFile& daily) {
    counts = WriteLedger(daily, roster, size.months, ledgerRandom);
    daily.Exec("create index armonthly_member_date on armonthly (armemberacctnum, architdate)");
  });
  counts.members = static_cast<std::int64_t>(roster.size());
  for (const DemoMember& member : roster) counts.subAccounts += member.subAccount ? 1 : 0;

  claimed.Keep();
  return counts;
}

}  // namespace quellat::demo
