/*
 * Packs lists of field values into compact byte strings and unpacks them again. Encoding appends a
 * tag and its data for each value; decoding moves a bounds-checked cursor over the bytes, letting
 * each tag decide what is read next, and rebuilds the values in their order. The two directions
 * mirror each other, so a change to one needs the same change in the other.
 */
#include "ledger/ValueCodec.h"

#include <bit>
#include <cstdint>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// kBlob came after the first journals, which hold none.
enum Tag : unsigned char { kNull = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4 };

// Sends the low seven bits first: 300 becomes the bytes 0xAC 0x02. Zero skips the loop and still
// takes one byte.
void AppendVarint(std::uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads a blob from its start, refusing to step past its end.
class Reader {
 public:
  // Both views are kept, not copied, so the bytes and the name must outlive the reader.
  Reader(std::string_view blob, std::string_view what) : blob_(blob), what_(what) {}

  bool AtEnd() const { return pos_ == blob_.size(); }

  unsigned char Byte(std::string_view reading) {
    if (pos_ >= blob_.size()) Refuse("it ends inside " + std::string(reading));
    return static_cast<unsigned char>(blob_[pos_++]);
  }

  std::uint64_t Varint(std::string_view reading) {
    std::uint64_t value = 0;
    // Needs no upper bound: at shift 63 a byte above 1 is refused, which includes any with the
    // continuation bit, so the tenth byte always ends the loop.
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = Byte(reading);
      // The tenth byte holds the 64th bit only; more would not fit.
      if (shift == 63 && byte > 1) Refuse(std::string(reading) + " does not fit 64 bits");
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
  }

  std::string_view Bytes(std::uint64_t count, std::string_view reading) {
    // Compared with what is left rather than by adding to pos_, since a damaged length near 2^64
    // would wrap the sum and pass.
    if (count > blob_.size() - pos_) Refuse("it ends inside " + std::string(reading));
    std::string_view bytes = blob_.substr(pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::size_t>(count);
    return bytes;
  }

  [[noreturn]] void Refuse(const std::string& why) const {
    throw StoreError(kCorrupt, std::string(what_) + " is damaged: " + why + " (byte " + std::to_string(pos_) +
                                   " of " + std::to_string(blob_.size()) + ")");
  }

 private:
  std::string_view blob_;
  std::string_view what_;
  std::size_t pos_ = 0;
};

}  // namespace

void AppendValues(const std::vector<FieldValue>& values, std::string& out) {
  for (const FieldValue& value : values) {
    switch (value.kind()) {
      case FieldValue::Kind::Null: out.push_back(static_cast<char>(kNull)); break;
      case FieldValue::Kind::Integer: {
        out.push_back(static_cast<char>(kInteger));
        // Doubling happens on the unsigned form, where the lost top bit is no overflow. For -3 the
        // doubled pattern is that of -6, and flipping its bits gives 5.
        const auto bits = static_cast<std::uint64_t>(value.integer());
        // Zigzag, so that small negative numbers stay short too.
        AppendVarint((bits << 1) ^ (value.integer() < 0 ? ~std::uint64_t{0} : 0), out);
        break;
      }
      case FieldValue::Kind::Real: {
        out.push_back(static_cast<char>(kReal));
        std::uint64_t bits = std::bit_cast<std::uint64_t>(value.real());
        // Shifting fixes the byte order whatever the machine's own is.
        for (int i = 0; i < 8; ++i, bits >>= 8) out.push_back(static_cast<char>(bits & 0xff));
        break;
      }
      case FieldValue::Kind::Text:
      case FieldValue::Kind::Blob:
        // Text and blob share one layout, so the tag alone keeps them apart.
        out.push_back(static_cast<char>(value.kind() == FieldValue::Kind::Blob ? kBlob : kText));
        AppendVarint(value.text().size(), out);
        out += value.text();
        break;
    }
  }
}

std::string EncodeValues(const std::vector<FieldValue>& values) {
  std::string out;
  AppendValues(values, out);
  return out;
}

std::vector<FieldValue> DecodeValues(std::string_view blob, std::string_view what) {
  Reader reader(blob, what);
  std::vector<FieldValue> values;
  // The end is looked for only between values, so bytes that stop inside one are refused, while an
  // empty blob gives an empty list.
  while (!reader.AtEnd()) {
    switch (reader.Byte("a tag")) {
      case kNull: values.emplace_back(); break;
      case kInteger: {
        const std::uint64_t zigzag = reader.Varint("an integer");
        // Undoes the zigzag: 5 halves to 2, its low bit becomes a mask of all ones, and the two
        // combine to -3.
        values.push_back(FieldValue::Integer(static_cast<std::int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1))));
        break;
      }
      case kReal: {
        const std::string_view bytes = reader.Bytes(8, "a real");
        std::uint64_t bits = 0;
        // Runs from the last byte down because the first one stored is the least significant.
        for (int i = 7; i >= 0; --i)
          bits = (bits << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        values.push_back(FieldValue::Real(std::bit_cast<double>(bits)));
        break;
      }
      case kText: {
        const std::uint64_t size = reader.Varint("a text's length");
        values.push_back(FieldValue::Text(std::string(reader.Bytes(size, "a text"))));
        break;
      }
      case kBlob: {
        const std::uint64_t size = reader.Varint("a blob's length");
        values.push_back(FieldValue::Blob(std::string(reader.Bytes(size, "a blob"))));
        break;
      }
      default: reader.Refuse("unknown tag");
    }
  }
  return values;
}

}  // namespace quellat::ledger
