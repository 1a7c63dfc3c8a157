#pragma once

#include <string>

namespace quellat::ledger {

// A number as it is written into a query, the status box or a message: plain decimal,
// the shortest digits that read back as the same double, no exponent, no trailing zeros
// and no leading blank. 1234 gives "1234", 1234.5 gives "1234.5".
std::string NumberText(double value);

}  // namespace quellat::ledger
