#pragma once

#include <stdexcept>
#include <string>

namespace quellat::ledger {

// The one error the store throws. Number() is SQLite's primary result code (5 locked,
// 14 cannot open, 26 not a database, ...) or kOverflow; Text() says what failed and
// names the file, query or field it concerns.
class StoreError : public std::runtime_error {
 public:
  StoreError(int number, std::string text);

  int Number() const noexcept { return number_; }
  const std::string& Text() const noexcept { return text_; }

 private:
  int number_;
  std::string text_;
};

// The error numbers the stores give, SQLite's own where it has one, so that a failure
// reads alike on every store.
inline constexpr int kError = 1;        // a query refused, a table or field missing
inline constexpr int kBusy = 5;         // locked by another program past the wait
inline constexpr int kCorrupt = 11;     // a file or journal damaged
inline constexpr int kCannotOpen = 14;  // missing, unreadable, or a server not reached
inline constexpr int kMisuse = 21;      // the program used the store wrongly

// A number beyond the money range, or an account number or date that does not fit its
// kind. SQLite has no code of its own for this; 18 is its "too big" code.
inline constexpr int kOverflow = 18;
// A field that holds something other than the number the system expects there.
inline constexpr int kMismatch = 20;

}  // namespace quellat::ledger
