#include "demo/DemoMembers.h"

#include <array>
#include <string>
#include <string_view>

#include "demo/DemoFile.h"

namespace quellat::demo {
namespace {

constexpr std::int64_t kFirstMaster = 1000;
constexpr double kHouseAccount = 0.5;

struct MemberType {
  std::string_view memtype;
  std::int64_t duesCents;
};
constexpr MemberType kHouse{"HOUSE", 0};
constexpr MemberType kFamily{"FAMILY", 4500};
// Master types with their chances in a hundred.
constexpr std::array<std::pair<int, MemberType>, 4> kMasterTypes{
    {{55, {"REGULAR", 32500}}, {20, {"SOCIAL", 15000}}, {15, {"SENIOR", 18750}}, {10, {"JUNIOR", 9525}}}};

constexpr std::array<std::string_view, 32> kLastNames{
    "ANDERSON",  "BAKER",   "CAMPBELL", "DAVIS",  "EVANS",     "FISHER", "GARCIA", "HARRIS",
    "IRWIN",     "JOHNSON", "KELLY",    "LEWIS",  "MARTIN",    "NELSON", "OWENS",  "PARKER",
    "QUINN",     "ROBERTS", "SMITH",    "TAYLOR", "UNDERWOOD", "VAUGHN", "WALKER", "YOUNG",
    "ZIMMERMAN", "BROOKS",  "COLLINS",  "DUNCAN", "FOSTER",    "GRAHAM", "HAYES",  "MORGAN"};
constexpr std::array<std::string_view, 24> kFirstNames{
    "JAMES",  "MARY",  "ROBERT",  "PATRICIA", "JOHN",   "JENNIFER", "MICHAEL", "LINDA",
    "DAVID",  "SUSAN", "RICHARD", "KAREN",    "THOMAS", "NANCY",    "CHARLES", "LISA",
    "DANIEL", "BETTY", "PAUL",    "HELEN",    "MARK",   "SANDRA",   "GEORGE",  "DONNA"};
constexpr std::array<std::string_view, 12> kStreets{"OAK ST",       "MAPLE AVE", "ELM ST",       "LAKE RD",
                                                    "HILLCREST DR", "PARK AVE",  "CEDAR LN",     "FAIRWAY DR",
                                                    "MAIN ST",      "RIVER RD",  "CLUBHOUSE RD", "WILLOW CT"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCities{{{"SPRINGFIELD", "IL"},
                                                                                {"FAIRVIEW", "OH"},
                                                                                {"GREENVILLE", "SC"},
                                                                                {"MADISON", "WI"},
                                                                                {"FRANKLIN", "TN"},
                                                                                {"CLINTON", "IA"}}};

template <typename Array>
auto Pick(const Array& choices, DemoRandom& random) {
  return choices[random.Below(choices.size())];
}

MemberType DrawMasterType(DemoRandom& random) {
  int draw = static_cast<int>(random.Below(100));
  for (const auto& [chances, type] : kMasterTypes) {
    if (draw < chances) return type;
    draw -= chances;
  }
  return kMasterTypes.front().second;
}

int DrawSubAccountCount(DemoRandom& random) {
  const auto draw = random.Below(100);
  return draw < 86 ? 0 : draw < 95 ? 1 : draw < 99 ? 2 : 3;
}

// Stale, as the billing system left it before the last monthly processing: never zero.
std::int64_t StaleBalanceCents(DemoRandom& random, std::int64_t most) {
  return random.Between(1, most) * (random.PerMille(100) ? -1 : 1);
}

// The household of a master, which its sub-accounts share.
struct Household {
  std::string_view lastname;
  std::string address;
  std::string_view city;
  std::string_view state;
  std::string zip;
  std::string phone;
  std::int64_t joindate;
};

Household DrawHousehold(DemoRandom& random) {
  const auto [city, state] = Pick(kCities, random);
  return {Pick(kLastNames, random),
          std::to_string(random.Between(10, 9999)) + " " + std::string(Pick(kStreets, random)),
          city,
          state,
          std::to_string(random.Between(10000, 99999)),
          "555-" + std::to_string(random.Between(1000, 9999)),
          random.Between(1975, 2015) * 10000 + random.Between(1, 12) * 100 + random.Between(1, 28)};
}

}  // namespace

std::vector<DemoMember> MakeRoster(int count, DemoRandom& random) {
  std::vector<DemoMember> roster;
  roster.reserve(static_cast<std::size_t>(count));
  if (count >= 10) roster.push_back({kHouseAccount, kHouse.memtype, kHouse.duesCents, false});
  std::int64_t master = kFirstMaster;
  for (bool first = true; roster.size() < static_cast<std::size_t>(count); first = false) {
    const MemberType type = DrawMasterType(random);
    roster.push_back({static_cast<double>(master), type.memtype, type.duesCents, false});
    const int subs = first ? 2 : DrawSubAccountCount(random);
    for (int k = 1; k <= subs && roster.size() < static_cast<std::size_t>(count); ++k) {
      // Divided, not added: 10001 / 10.0 is the double nearest to 1000.1, as a query's
      // text "1000.1" reads, where 1000 + 0.1 may miss it by a bit.
      roster.push_back(
          {static_cast<double>(master * 10 + k) / 10.0, kFamily.memtype, kFamily.duesCents, true});
    }
    master += 1 + static_cast<std::int64_t>(random.Below(3));
  }
  return roster;
}

void WriteMembers(const DemoFile& master, const std::vector<DemoMember>& roster, DemoRandom& random) {
  master.Exec(
      "create table ar (id INTEGER PRIMARY KEY, acctnumber DOUBLE, lastname TEXT, "
      "firstname TEXT, address TEXT, city TEXT, state TEXT, zip TEXT, phone TEXT, "
      "memtype TEXT, joindate INTEGER, creditlimit CURRENCY, balfwd CURRENCY, "
      "balcurrent CURRENCY, bal130 CURRENCY, bal3160 CURRENCY, bal6190 CURRENCY, "
      "bal91120 CURRENCY, bal121 CURRENCY)");
  DemoInsert insert(master,
                    "insert into ar (acctnumber, lastname, firstname, address, city, state, "
                    "zip, phone, memtype, joindate, creditlimit, balfwd, balcurrent, bal130, "
                    "bal3160, bal6190, bal91120, bal121) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?)");
  Household household;
  for (const DemoMember& member : roster) {
    std::string_view firstname = Pick(kFirstNames, random);
    if (member.acctnumber < 1) {
      household = {"HOUSE ACCOUNT", "1 CLUBHOUSE RD", "SPRINGFIELD", "IL", "62701", "555-0100", 20000101};
      firstname = "";
    } else if (!member.subAccount) {
      household = DrawHousehold(random);
    }
    insert.BindNumber(1, member.acctnumber);
    insert.BindText(2, household.lastname);
    insert.BindText(3, firstname);
    insert.BindText(4, household.address);
    insert.BindText(5, household.city);
    insert.BindText(6, household.state);
    insert.BindText(7, household.zip);
    insert.BindText(8, household.phone);
    insert.BindText(9, member.memtype);
    insert.BindInteger(10, household.joindate);
    insert.BindCents(11, member.subAccount ? 50000 : 250000);
    int column = 12;
    for (std::int64_t most : {90000, 40000, 40000, 25000, 15000, 10000, 8000})
      insert.BindCents(column++, StaleBalanceCents(random, most));
    insert.Insert();
  }
}

}  // namespace quellat::demo
