#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ledger/FieldValue.h"

// The journal keeps each list of values (a row's identity, key, old or new fields) as one
// blob, every value with its stored kind, so that a change taken back writes exactly what
// the file held: the whole number 0, the real 0.0 and the text "0" stay three values.
//
// A blob is the values one after the other, nothing before or between them. Each value is
// a tag byte and its data:
//   0  null     no data
//   1  integer  the number zigzagged (0, -1, 1, -2, ... as 0, 1, 2, 3, ...) in a varint
//   2  real     the 8 bytes of its IEEE 754 bit pattern, least significant first
//   3  text     its length in bytes in a varint, then the bytes (any, NUL included)
// A varint is 7 bits a byte, least significant first, the top bit set on every byte but
// the last; at most 10 bytes for 64 bits. Small numbers, the usual dates and codes, take
// one to four bytes instead of eight.
namespace quellat::ledger {

// Appends the encoding of `values` to `out`, which a caller can reuse row after row.
void AppendValues(const std::vector<FieldValue>& values, std::string& out);
std::string EncodeValues(const std::vector<FieldValue>& values);

// The values of `blob`. A blob that is cut short, has an unknown tag or a varint that
// does not fit 64 bits throws StoreError(11, corrupt), naming `what` the blob is.
std::vector<FieldValue> DecodeValues(std::string_view blob, std::string_view what = "a value list");

}  // namespace quellat::ledger
