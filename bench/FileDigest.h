#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quellat::bench {

// Every row of ar and armonthly of a pair of billing files, each as a 64-bit digest of its
// row identity and of every field's stored type and value, in row-identity order. Two
// runs that leave equal digests left the same rows, field by field, with the same types.
struct FilesDigest {
  std::vector<std::uint64_t> ar;
  std::vector<std::uint64_t> armonthly;
};

FilesDigest DigestFiles(const std::filesystem::path& dir);

// The rows of `after` that differ from the same row of `before` (the same tables, with
// the same rows): what a run changed.
std::int64_t RowsChanged(const FilesDigest& before, const FilesDigest& after);

// Empty when both are equal; otherwise which table and row first differ, and how many do.
std::string Differences(const FilesDigest& expected, const FilesDigest& actual);

}  // namespace quellat::bench
