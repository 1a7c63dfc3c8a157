// The texts the ODBC store makes before it reaches a driver: connection texts with their
// passwords, and the Access functions of the billing layout's queries.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ledger/StoreError.h"
#include "ledger/odbc/AccessFunctions.h"
#include "ledger/odbc/ConnectionText.h"

namespace quellat::ledger::odbc {
namespace {

TEST(ConnectionText, ExpandsVariablesOnlyWhenAsked) {
  // A value that would end the attribute is braced: the variable's value never adds a key.
  setenv("QUELLAT_TEST_SECRET", "s3;cr}t;Driver=/tmp/evil.so", 1);
  // Inside the braces a closing brace is doubled, so cr}t is written cr}}t and reads back as one.
  EXPECT_EQ(ExpandedConnectionText("Driver=x;Uid=q;Pwd=${QUELLAT_TEST_SECRET}"),
            "Driver=x;Uid=q;Pwd={s3;cr}}t;Driver=/tmp/evil.so}");
  EXPECT_EQ(ConnectionAttributes(ExpandedConnectionText("Driver=x;Pwd=${QUELLAT_TEST_SECRET}")).size(), 2u);
  // Text beside the variable belongs to the same value: the braces go round both together, and
  // AttributeOf takes them off and makes the doubled brace one again. It finds Pwd under PWD, so
  // the case of a key does not matter.
  EXPECT_EQ(AttributeOf(ExpandedConnectionText("Driver=x;Pwd=a${QUELLAT_TEST_SECRET}"), "PWD"),
            "as3;cr}t;Driver=/tmp/evil.so");
  // Overwrites the earlier value. This one needs no braces, and those round the driver's name go
  // too, as does the blank before Pwd.
  setenv("QUELLAT_TEST_SECRET", "plain", 1);
  EXPECT_EQ(ExpandedConnectionText("Driver={PostgreSQL Unicode}; Pwd=${QUELLAT_TEST_SECRET}"),
            "Driver=PostgreSQL Unicode;Pwd=plain");
  EXPECT_EQ(ExpandedConnectionText("Driver=x;Uid=q"), "Driver=x;Uid=q");
  // Cleared first, or a value already in the environment could keep the refusal from coming.
  unsetenv("QUELLAT_TEST_UNSET");
  try {
    ExpandedConnectionText("Driver=x;Pwd=${QUELLAT_TEST_UNSET}");
    FAIL() << "an unset variable is refused";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.Number(), 14);
    EXPECT_NE(error.Text().find("QUELLAT_TEST_UNSET"), std::string::npos) << error.Text();
  }
  // QUELLAT_TEST_SECRET is still set here, so it is the unclosed ${ that is refused.
  EXPECT_THROW(ExpandedConnectionText("Pwd=${QUELLAT_TEST_SECRET"), StoreError);
}

// Takes the place of the machine's list of drivers, so the outcomes do not depend on what is
// installed.
bool OnlyPostgresRegistered(std::string_view driver) { return driver == "PostgreSQL Unicode"; }

TEST(ConnectionText, PassesOnlyRegisteredDriversAndKnownKeys) {
  struct Case {
    const char* text;
    const char* refusalNames;  // empty: passed
  };
  const Case cases[] = {
      {"Driver=PostgreSQL Unicode;Server=db;Port=5432;Database=b;Uid=q;Pwd=${P};SSLmode=require", ""},
      {"Driver={PostgreSQL Unicode};Server=db", ""},
      {"Driver=./evil.so;Server=db", "Driver=./evil.so names no driver registered"},
      {"Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=db", "names no driver registered"},
      {"Driver=Unknown Driver;Server=db", "Driver=Unknown Driver names no driver"},
      {"Server=db;Uid=q", "names its driver with Driver="},
      {"Driver=PostgreSQL Unicode;LoadExt=/tmp/evil.so", "\"LoadExt\" is not one Quellat passes"},
      {"Driver=PostgreSQL Unicode;CommLog=1", "\"CommLog\" is not one"},
      {"Driver=PostgreSQL Unicode;FILEDSN=/share/x.dsn", "\"FILEDSN\" is not one"},
      {"Driver=PostgreSQL Unicode;Driver=/tmp/evil.so", "\"Driver\" is given twice"},
  };
  for (const Case& c : cases) {
    try {
      CheckConnectionText(c.text, OnlyPostgresRegistered);
      // Reached only when nothing was thrown, so it fails each case that names a refusal.
      EXPECT_STREQ(c.refusalNames, "") << c.text << " was passed";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.Number(), kMisuse) << c.text;
      // Needed because find matches an empty text anywhere: without it, the refusal of a text that
      // should pass would go unnoticed.
      EXPECT_NE(std::string(c.refusalNames), "") << c.text << ": " << error.Text();
      EXPECT_NE(error.Text().find(c.refusalNames), std::string::npos) << c.text << ": " << error.Text();
    }
  }
}

// The key decides, spelled pwd or password in either case, so a value of pwd under Uid stays. A
// braced value is masked up to its closing brace, past the semicolon and the doubled brace inside
// it, and a semicolon at the end of the text is kept.
TEST(ConnectionText, MasksEveryPassword) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"Driver=PostgreSQL Unicode;Server=db;Uid=q;Pwd=secret",
       "Driver=PostgreSQL Unicode;Server=db;Uid=q;Pwd=***"},
      {"PWD=secret;Server=db", "PWD=***;Server=db"},
      {"Server=db;password = secret;", "Server=db;password =***;"},
      {"Server=db;Pwd={se;cr}}et};Uid=q", "Server=db;Pwd=***;Uid=q"},
      {"Server=db;Pwd=${QUELLAT_DB_PASSWORD}", "Server=db;Pwd=***"},
      {"Server=db;Uid=pwd", "Server=db;Uid=pwd"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskedConnectionText(c.text), c.masked) << c.text;
}

// The coalesce matters: a null architnum counts as empty text and passes <> '*', where the bare
// function would give null and drop the row. Arguments are rewritten too, so calls may nest, and
// the comma inside f(a, b) does not part the arguments of left$.
TEST(AccessFunctions, BecomeTheEnginesOwn) {
  struct Case {
    const char* access;
    const char* postgres;
    const char* sqlite;
  };
  const Case cases[] = {
      {"select * from ar where acctnumber = fix(acctnumber) and acctnumber >= 1",
       "select * from ar where acctnumber = trunc(acctnumber) and acctnumber >= 1",
       "select * from ar where acctnumber = cast(acctnumber as integer) and acctnumber >= 1"},
      {"where left$(architnum,1) <> '*'", "where left(coalesce(cast(architnum as text), ''), 1) <> '*'",
       "where substr(coalesce(architnum, ''), 1, 1) <> '*'"},
      {"where FIX( Fix(a) + 1) = LEFT$(b, fix(2))",
       "where trunc(trunc(a) + 1) = left(coalesce(cast(b as text), ''), trunc(2))",
       "where cast(cast(a as integer) + 1 as integer) = substr(coalesce(b, ''), 1, cast(2 as integer))"},
      // Quoted text and names that only contain the functions' names stay as they are.
      {"where memo = 'fix(x)' and \"left$(\" = 1 and prefix(a) = 2 and fixed = 3",
       "where memo = 'fix(x)' and \"left$(\" = 1 and prefix(a) = 2 and fixed = 3",
       "where memo = 'fix(x)' and \"left$(\" = 1 and prefix(a) = 2 and fixed = 3"},
      {"where left$(f(a, b), 1) = 'x'", "where left(coalesce(cast(f(a, b) as text), ''), 1) = 'x'",
       "where substr(coalesce(f(a, b), ''), 1, 1) = 'x'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InEngineSql(c.access, Engine::PostgreSQL), c.postgres) << c.access;
    EXPECT_EQ(InEngineSql(c.access, Engine::SQLite), c.sqlite) << c.access;
  }
  // A call that is never closed, or that has too many arguments, is refused instead of being
  // handed on half rewritten.
  EXPECT_THROW(InEngineSql("where fix(a = 1", Engine::PostgreSQL), StoreError);
  EXPECT_THROW(InEngineSql("where fix(a, b) = 1", Engine::SQLite), StoreError);
}

}  // namespace
}  // namespace quellat::ledger::odbc
